// libavcodec's video decoder set up so that each input (an access unit or a frame) gives its
// picture at once: one thread (no frame threading), low delay, no non-conforming shortcuts,
// fed whole inputs through send/receive without a parser. Answers are libavcodec results
// (0, or a negative AVERROR); each codec maps them to its own status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace MyCamera {

// Inputs handed to the decoder are followed by this many readable zero bytes (libavcodec's
// bitstream readers read ahead).
inline constexpr std::size_t kAvInputPadding = 64;

// Fills input with the prefix (when given), then the bytes, then kAvInputPadding zero bytes;
// answers the size in front of the padding.
std::size_t BuildPaddedInput(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>* prefix,
                             const std::uint8_t* bytes, std::size_t length);

class CAvDecoder {
 public:
  CAvDecoder() = default;
  CAvDecoder(const CAvDecoder&) = delete;
  CAvDecoder& operator=(const CAvDecoder&) = delete;
  ~CAvDecoder();

  // Opens the decoder of the codec; width and height of 0 leave the size to the stream.
  // False when the decoder is missing, memory runs out or libavcodec refuses it.
  bool Open(AVCodecID codec, int width = 0, int height = 0);
  void Close();
  bool IsOpen() const { return m_context != nullptr; }

  // Decodes one input; 0 leaves the newest picture it gave in Picture(). A picture of an
  // earlier input that is still waiting is dropped so that the decoder takes this one.
  int Decode(const std::uint8_t* data, std::size_t size);
  // Takes a picture the decoder still holds, without new input.
  int ReceivePending();
  // Forgets every input and picture (the decoder stays open).
  void Flush();

  const AVFrame& Picture() const { return *m_frame; }

 private:
  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  AVFrame* m_later = nullptr;
};

}  // namespace MyCamera
