// The H.264 codec behind CDecoderH264, speaking the codec status codes of H264Status.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace MyCamera {

// Inputs handed to a codec are followed by this many readable zero bytes (libavcodec's
// bitstream readers read ahead).
inline constexpr std::size_t kH264InputPadding = 64;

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

// libavcodec's H.264 decoder set up so that each access unit gives its picture at once: one
// thread (no frame threading), low delay, no fast (non-conforming) shortcuts, fed with whole
// access units through send/receive without a parser.
class CAvH264Codec final : public IH264Codec {
 public:
  CAvH264Codec() = default;
  ~CAvH264Codec() override;

  int Init(const std::uint8_t* data, std::size_t size) override;
  void GetInfo(int& width, int& height) const override;
  int GetFrame(const std::uint8_t* data, std::size_t size) override;
  const AVFrame& Picture() const override;

 private:
  int Decode(const std::uint8_t* data, std::size_t size);
  void Close();

  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  AVFrame* m_later = nullptr;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace MyCamera
