// What one motion-visualizer library plugs into the shared frame (MotionVisualizer.h): its
// decoder state and the library's own rules (format word, throw sites, key-frame test, the
// step that builds a decoder state from a configuration).
#pragma once

#include "KestraLib/Decoder.h"
#include "platform/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KestraLib {
class CMotionConfig;
}

namespace MyCamera {

// The codec work of one library (CDecoderH264, CDecoderMpeg4).
class IDecoderState {
 public:
  IDecoderState() = default;
  IDecoderState(const IDecoderState&) = delete;
  IDecoderState& operator=(const IDecoderState&) = delete;
  virtual ~IDecoderState() = default;

  // Decodes one frame. True when a picture was written into the slot by the write rule
  // (PictureWriter.h); false when the frame was not used because decoding has not started
  // yet. Failures throw (KestraLib::CException_UserDataError). The bytes are only read.
  virtual bool Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) = 0;
  // As Decode, but a state that can leaves the colour conversion to conversion (reused or
  // made there, IMotionVisualizerEx::VisualizeDeferred): after a true answer with conversion
  // holding an object, the slot is written only by its ConvertInto. The default decodes into
  // the slot and empties conversion.
  virtual bool DecodeDeferred(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot,
                              KestraLib::PictureConversionPtr& conversion) {
    conversion.reset();
    return Decode(bytes, length, slot);
  }
};

// The library-specific part of MyCamera::CMotionVisualizer. One constant object per library.
struct CVisualizerRules {
  // Motion.Format must equal this word exactly ("H264", "Mpeg4").
  const wchar_t* formatWord;
  // Revision text and lines of the frame's throw sites (source "MotionVisualizer").
  const char* revision;
  int badMotionConfigLine;
  int visualizeResolutionLine;
  int visualizeIntoResolutionLine;
  // Visualize hands the decoder a copy of the frame followed by this many zero bytes (the
  // length passed stays the frame's size); 0 hands it the frame's own bytes.
  std::size_t visualizePadding;
  // The one library-specific step of CDecoderHolder::Rebuild: a new decoder state for the
  // configuration when its decode parameters suffice, else null (the holder then keeps the
  // state it had). May throw; the exception reaches the caller of SetMotionConfig or Reset.
  std::unique_ptr<IDecoderState> (*makeDecoderState)(const KestraLib::CMotionConfig& config);
  // IsKeyFrame: reads the frame only.
  bool (*isKeyFrame)(const std::uint8_t* bytes, std::size_t length);
  // Where the library writes "CMotionVisualizer::CMotionVisualizer\n" at creation and
  // "CMotionVisualizer::~CMotionVisualizer\n" at destruction; null for libraries that write none.
  void (*debugOutput)(const char* text) = nullptr;
};

}  // namespace MyCamera
