// AAC decoder over libavcodec, opened with the two AudioSpecificConfig bytes of the side
// file. The conversion opens it for an AAC recording but writes no AAC audio.
#pragma once

#include <array>
#include <cstdint>

struct AVCodecContext;

namespace Mpeg4ToMjpeg {

class AAC_audio_decoder {
 public:
  AAC_audio_decoder();
  ~AAC_audio_decoder();
  AAC_audio_decoder(const AAC_audio_decoder&) = delete;
  AAC_audio_decoder& operator=(const AAC_audio_decoder&) = delete;

  bool Init(const std::array<std::uint8_t, 2>& config);
  bool IsOpen() const { return m_context != nullptr; }
  void Close();

 private:
  AVCodecContext* m_context = nullptr;
};

}  // namespace Mpeg4ToMjpeg
