// The MPEG-4 Part 2 codec behind CDecoderMpeg4, speaking the codec status codes of
// visualizer/CodecStatus.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "visualizer/AvDecoder.h"

struct AVFrame;

namespace MyCamera {

// Inputs handed to a codec are followed by this many readable zero bytes.
inline constexpr std::size_t kMpeg4InputPadding = kAvInputPadding;

class IMpeg4Codec {
 public:
  IMpeg4Codec() = default;
  IMpeg4Codec(const IMpeg4Codec&) = delete;
  IMpeg4Codec& operator=(const IMpeg4Codec&) = delete;
  virtual ~IMpeg4Codec() = default;

  // Prepares the decoder for a stream of width x height from its first input, which begins
  // with the stream headers and holds the first (intra) VOP.
  virtual int Init(const std::uint8_t* data, std::size_t size, int width, int height) = 0;
  // Decodes one frame; kCodecOk leaves its picture in Picture() until the next call.
  virtual int GetFrame(const std::uint8_t* data, std::size_t size) = 0;
  virtual const AVFrame& Picture() const = 0;
};

// libavcodec's MPEG-4 Part 2 decoder, each frame giving its picture at once (CAvDecoder).
class CAvMpeg4Codec final : public IMpeg4Codec {
 public:

  int Init(const std::uint8_t* data, std::size_t size, int width, int height) override;
  int GetFrame(const std::uint8_t* data, std::size_t size) override;
  const AVFrame& Picture() const override;

 private:
  int Decode(const std::uint8_t* data, std::size_t size);

  CAvDecoder m_decoder;
};

}  // namespace MyCamera
