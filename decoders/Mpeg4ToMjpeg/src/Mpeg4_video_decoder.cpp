/*
 * Wraps one libavcodec MPEG-4 context with a reusable frame and packet. Init opens it, then each
 * Send is followed by ReceivePicture until that answers false; Flush and a last round of
 * ReceivePicture end the stream. After Flush, packets are refused until Init opens a new context.
 */
#include "Mpeg4_video_decoder.h"

#include "imaging/PictureLimits.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace Mpeg4ToMjpeg {

const std::size_t Mpeg4_video_decoder::kInputPadding = AV_INPUT_BUFFER_PADDING_SIZE;

Mpeg4_video_decoder::Mpeg4_video_decoder() = default;
Mpeg4_video_decoder::~Mpeg4_video_decoder() { Close(); }

bool Mpeg4_video_decoder::Init(unsigned width, unsigned height,
                               const std::vector<std::uint8_t>& config) {
  Close();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  if (!codec) return false;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  // Close copes with a partly built decoder, so each failure below can leave through it.
  if (!m_context || !m_frame || !m_packet) return Close(), false;
  m_context->thread_count = 1;
  // Refused by libavcodec before allocation: a picture beyond the tree's limit.
  m_context->max_pixels = imaging::kMaxPicturePixels;
  m_context->width = m_context->coded_width = static_cast<int>(width);
  m_context->height = m_context->coded_height = static_cast<int>(height);
  if (!config.empty()) {
    // Zeroed allocation supplies the padding after the configuration. The context owns this memory
    // and frees it with itself, so it must come from libavutil's allocator.
    m_context->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + kInputPadding));
    if (!m_context->extradata) return Close(), false;
    std::memcpy(m_context->extradata, config.data(), config.size());
    m_context->extradata_size = static_cast<int>(config.size());
  }
  if (avcodec_open2(m_context, codec, nullptr) < 0) return Close(), false;
  m_flushed = false;
  return true;
}

bool Mpeg4_video_decoder::Send(const std::uint8_t* data, std::size_t size) {
  if (!m_context || m_flushed || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return false;
  // The packet only borrows the caller's bytes; the pointer is cleared after sending so that it
  // cannot outlive them.
  m_packet->data = const_cast<std::uint8_t*>(data);
  m_packet->size = static_cast<int>(size);
  const int sent = avcodec_send_packet(m_context, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  return sent >= 0;
}

void Mpeg4_video_decoder::Flush() {
  if (!m_context || m_flushed) return;
  m_flushed = true;
  // A null packet switches libavcodec to draining.
  avcodec_send_packet(m_context, nullptr);
}

bool Mpeg4_video_decoder::ReceivePicture() {
  if (!m_context) return false;
  av_frame_unref(m_frame);
  // Needing more input, end of stream and a decoding error all answer false alike.
  return avcodec_receive_frame(m_context, m_frame) == 0;
}

const AVFrame* Mpeg4_video_decoder::Picture() const { return m_frame; }

void Mpeg4_video_decoder::Close() {
  // The free functions take null and reset the pointers, so Close may be repeated.
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_flushed = false;
}

}  // namespace Mpeg4ToMjpeg
