// CDecoderH264: the decoder state of the two H.264 visualizers. One H.264 access unit (Annex
// B byte stream) in, one 24-bit picture out. The parameter sets come out of band as the
// "sprop-parameter-sets" text and are put, as Annex-B NAL units, in front of key frames (in
// the Sx build, of key frames that carry no access unit delimiter).
#pragma once

#include "DecodeH264/H264Codec.h"
#include "DecodeH264/H264Status.h"
#include "visualizer/DecoderState.h"
#include "visualizer/PictureWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MyCamera {

class CDeinterlacer;

// The bytes begin with 00 00 01 and a NAL header of an IDR slice (type 5). Reads 4 bytes.
bool IsIdrStart(const std::uint8_t* bytes);

class CDecoderH264 final : public IDecoderState {
 public:
  using CodecFactory = std::function<std::unique_ptr<IH264Codec>()>;

  // An empty state (not started, no codec, size 0 x 0) of one build; Configure fills it. The
  // factory makes the codec (libavcodec's when none is given).
  explicit CDecoderH264(H264Build build, CodecFactory factory = {});
  ~CDecoderH264() override;

  // Stores the configured size, fills the prefix from the sprop text, makes a fresh codec and
  // drops any post-processing stage. The state waits for its first key frame.
  void Configure(int width, int height, const std::string& sprop);
  // Sets the prefix to 00 00 01 SPS 00 00 01 PPS from the base64 parts before and after the
  // first comma. Without a comma answers false and leaves the prefix as it was.
  bool SetParameterSets(const std::string& sprop);

  bool Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) override;
  // Defers the conversion except behind the deinterlacing stage (whose picture is its own).
  bool DecodeDeferred(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot,
                      KestraLib::PictureConversionPtr& conversion) override;

  H264Build GetBuild() const { return m_build; }
  bool IsStarted() const { return m_started; }
  // The configured size until the first key frame, then the size the codec found.
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  const std::vector<std::uint8_t>& GetParameterSetPrefix() const { return m_prefix; }
  // A deinterlacing stage is in place (Sx build, field-coded stream).
  bool IsDeinterlacing() const { return m_postProcessing != nullptr; }

 private:
  bool DecodeSx(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot);
  bool DecodeGeneric(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot);
  // Copies [prefix] + bytes into the input buffer, zero padding after it; answers its size.
  std::size_t BuildInput(bool withPrefix, const std::uint8_t* bytes, std::size_t length);
  void Start(std::size_t inputSize);
  bool DecodeLoop(std::size_t inputSize, bool retries, platform::CImage& slot);
  void WritePicture(platform::CImage& slot);

  H264Build m_build;
  CodecFactory m_factory;
  bool m_started = false;
  std::unique_ptr<IH264Codec> m_codec;
  std::vector<std::uint8_t> m_input;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_prefix;
  std::unique_ptr<CDeinterlacer> m_postProcessing;
  CBgrConverter m_converter;
  // Set while DecodeDeferred runs: where WritePicture leaves the conversion.
  KestraLib::PictureConversionPtr* m_defer = nullptr;
};

}  // namespace MyCamera
