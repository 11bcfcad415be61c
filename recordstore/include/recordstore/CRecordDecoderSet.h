// The plug-ins of one decode run: the camera factory of the recording's model, its motion
// visualizer (through IMotionVisualizerEx when the plug-in has it) and, when audio is
// wanted, its audio wavelizer. Frames go in as bytes; pictures and PCM blocks come out.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KestraLib {
class CCameraFactory;
}

class CRecordDecoderSet {
 public:
  // libraryFolder: the core-library folder (the plug-ins' folder); modelFolder: its "model"
  // sub-folder; config: the recording's configuration block; modelXmlName: the model file's
  // name without ".xml".
  CRecordDecoderSet(std::wstring libraryFolder, std::wstring modelFolder,
                    KestraLib::TextMap config, std::wstring modelXmlName);
  CRecordDecoderSet(const CRecordDecoderSet&) = delete;
  CRecordDecoderSet& operator=(const CRecordDecoderSet&) = delete;
  ~CRecordDecoderSet();

  // Creates the factory and the plug-ins; false (and nothing kept) on any failure.
  bool Create(bool withAudio);

  // Decodes one stored video frame. key: what the visualizer says of the frame. Without
  // iFrame, or for a key frame, the frame is decoded and produced tells whether a picture
  // came out into picture (the Ex route reuses the picture held there); otherwise nothing
  // is decoded. False when there are no bytes or the plug-in failed on the frame.
  bool DecodeFrame(std::unique_ptr<KestraLib::CPicture>& picture, bool& produced, bool& key,
                   const std::uint8_t* bytes, std::uint32_t size, bool iFrame);
  // The Ex route; with conversion, the plug-in may leave the colour conversion there
  // (IMotionVisualizerEx::VisualizeDeferred): a produced picture is complete only once a
  // conversion it leaves has run.
  bool DecodeFrameEx(std::unique_ptr<KestraLib::CPicture>& picture, bool& produced, bool& key,
                     const std::uint8_t* bytes, std::uint32_t size, bool iFrame,
                     KestraLib::PictureConversionPtr* conversion = nullptr);
  // The wavelizer's PCM for one stored audio frame; false without a wavelizer, without
  // bytes, or when the plug-in failed on the frame.
  bool DecodeAudioBlock(std::unique_ptr<KestraLib::CBlockHandle>& block, const std::uint8_t* bytes,
                        std::uint32_t size);
  // The format word of the wavelizer's audio configuration ("G711", "AAC"...); empty
  // without a wavelizer.
  std::wstring GetAudioFormat() const;
  bool IsEx() const { return m_ex != nullptr; }
  // What the visualizer says of a stored frame (false without bytes or when it fails).
  bool IsKeyFrame(const std::uint8_t* bytes, std::uint32_t size);
  // Rebuilds the visualizer's decoder state, so that it decodes as a new one; false when the
  // plug-in failed.
  bool Reset();

 private:
  bool Decode(bool ex, std::unique_ptr<KestraLib::CPicture>& picture, bool& produced, bool& key,
              const std::uint8_t* bytes, std::uint32_t size, bool iFrame,
              KestraLib::PictureConversionPtr* conversion);

  std::wstring m_libraryFolder;
  std::wstring m_modelFolder;
  std::wstring m_modelXmlName;
  KestraLib::TextMap m_config;
  std::unique_ptr<KestraLib::CCameraFactory> m_factory;
  std::shared_ptr<KestraLib::IMotionVisualizer> m_visualizer;
  KestraLib::IMotionVisualizerEx* m_ex = nullptr;
  std::shared_ptr<KestraLib::IAudioWavelizer> m_wavelizer;
};
