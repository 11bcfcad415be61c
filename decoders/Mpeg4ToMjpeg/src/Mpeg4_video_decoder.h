// MPEG-4 Part 2 video decoder over libavcodec: one packet in, its picture out (single
// thread, so no frame-threading delay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace Mpeg4ToMjpeg {

class Mpeg4_video_decoder {
 public:
  // Bytes the decoder may read past the end of a packet; a packet's buffer must have
  // this many zero bytes after its data.
  static const std::size_t kInputPadding;

  Mpeg4_video_decoder();
  ~Mpeg4_video_decoder();
  Mpeg4_video_decoder(const Mpeg4_video_decoder&) = delete;
  Mpeg4_video_decoder& operator=(const Mpeg4_video_decoder&) = delete;

  // Opens the decoder with the picture size of the side file (0 x 0: the stream's own)
  // and its visual configuration (may be empty; the stream's headers then serve).
  bool Init(unsigned width, unsigned height, const std::vector<std::uint8_t>& config);

  // Hands one packet (followed by kInputPadding zero bytes) to the decoder; false when the
  // decoder fails on it. Take every picture with ReceivePicture before the next packet.
  bool Send(const std::uint8_t* data, std::size_t size);

  // After the last packet: lets the decoder give out the pictures it still holds.
  void Flush();

  // True while a picture comes out (Picture() then holds it).
  bool ReceivePicture();

  // The latest picture, valid until the next call; its own width, height and format.
  const AVFrame* Picture() const;

  void Close();

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  bool m_flushed = false;
};

}  // namespace Mpeg4ToMjpeg
