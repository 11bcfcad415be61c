// The H.264 codec behind CDecoderH264, speaking the codec status codes of H264Status.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "visualizer/AvDecoder.h"

struct AVFrame;

namespace MyCamera {

// Inputs handed to a codec are followed by this many readable zero bytes.
inline constexpr std::size_t kH264InputPadding = kAvInputPadding;

class IH264Codec {
 public:
  IH264Codec() = default;
  IH264Codec(const IH264Codec&) = delete;
  IH264Codec& operator=(const IH264Codec&) = delete;
  virtual ~IH264Codec() = default;

  // Prepares the decoder from its first input (parameter sets and the first picture) and
  // learns the picture size. Any earlier preparation is dropped first.
  virtual int Init(const std::uint8_t* data, std::size_t size) = 0;
  // The picture size found by the last successful Init.
  virtual void GetInfo(int& width, int& height) const = 0;
  // Decodes one access unit; null data asks for a picture the decoder still holds. kH264Ok
  // leaves the picture in Picture() until the next call.
  virtual int GetFrame(const std::uint8_t* data, std::size_t size) = 0;
  virtual const AVFrame& Picture() const = 0;
};

// libavcodec's H.264 decoder, each access unit giving its picture at once (CAvDecoder).
class CAvH264Codec final : public IH264Codec {
 public:

  int Init(const std::uint8_t* data, std::size_t size) override;
  void GetInfo(int& width, int& height) const override;
  int GetFrame(const std::uint8_t* data, std::size_t size) override;
  const AVFrame& Picture() const override;

 private:
  int Decode(const std::uint8_t* data, std::size_t size);

  CAvDecoder m_decoder;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace MyCamera
