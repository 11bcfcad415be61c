// CDecoderMpeg4: the decoder state of the MPEG-4 visualizers. One MPEG-4 Part 2 elementary-
// stream frame in, one 24-bit picture of the configured size out. The stream headers may come
// out of band as the "sequence_header" and "gov_header" texts; they are put in front of the
// first intra frame when it carries no headers of its own.
#pragma once

#include "DecodeMpeg4PanasonicBB/Mpeg4Codec.h"
#include "visualizer/DecoderState.h"
#include "visualizer/PictureWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MyCamera {

class CDecoderMpeg4 final : public IDecoderState {
 public:
  using CodecFactory = std::function<std::unique_ptr<IMpeg4Codec>()>;

  // An empty state (size 0 x 0, no headers); Configure fills it. The factory makes the codec
  // when decoding starts (libavcodec's when none is given).
  explicit CDecoderMpeg4(CodecFactory factory = {});
  ~CDecoderMpeg4() override;

  // Stores the size and the headers; decoding starts on the first frame that allows it.
  void Configure(int width, int height, const std::string& sequenceHeader, const std::string& govHeader);
  // The header prefix: the Base64-decoded sequence header, then the decoded GOV header (either
  // may be empty; characters outside the Base64 alphabet are skipped).
  void SetHeaders(const std::string& sequenceHeader, const std::string& govHeader);

  // Before the start, only a frame that begins with its headers, or (when a prefix exists) an
  // intra frame, which gets the prefix in front, starts decoding; other frames answer false.
  // A failed start throws and drops the codec, so that the next such frame tries again. Once
  // started, every frame goes to the codec as it is. Failures throw
  // KestraLib::CException_UserDataError (Mpeg4Status.h).
  bool Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) override;
  bool DecodeDeferred(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot,
                      KestraLib::PictureConversionPtr& conversion) override;

  bool IsStarted() const { return m_codec != nullptr; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  const std::vector<std::uint8_t>& GetHeaderPrefix() const { return m_prefix; }

 private:
  // Copies [prefix] + bytes into the input buffer, zero padding after it; answers its size.
  std::size_t BuildInput(bool withPrefix, const std::uint8_t* bytes, std::size_t length);

  CodecFactory m_factory;
  std::unique_ptr<IMpeg4Codec> m_codec;  // present once started
  std::vector<std::uint8_t> m_input;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_prefix;
  CBgrConverter m_converter;
  // Set while DecodeDeferred runs: where Decode leaves the conversion.
  KestraLib::PictureConversionPtr* m_defer = nullptr;
};

}  // namespace MyCamera
