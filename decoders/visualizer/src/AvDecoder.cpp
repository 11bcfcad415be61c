/*
 * Pads compressed input and pushes it through one libavcodec context, draining the output so that
 * the newest picture remains. Open allocates the context, the packet and two frames as a set and
 * Close frees them as a set, so an open context means the others exist too. Decode, ReceivePending
 * and Flush use these pointers unchecked and need a successful Open first.
 */
#include "visualizer/AvDecoder.h"

#include "imaging/PictureLimits.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

static_assert(kAvInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

std::size_t BuildPaddedInput(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>* prefix,
                             const std::uint8_t* bytes, std::size_t length) {
  const std::size_t head = prefix != nullptr ? prefix->size() : 0;
  const std::size_t size = head + length;
  // The vector may be reused from call to call. A prefix of 30 bytes and an input of 100 give a
  // buffer of 194 bytes and the answer 130.
  input.resize(size + kAvInputPadding);
  if (head > 0) std::memcpy(input.data(), prefix->data(), head);
  if (length > 0) std::memcpy(input.data() + head, bytes, length);
  // Written explicitly because resize zeroes only elements it adds; a reused vector would
  // otherwise show old input bytes in the padding.
  std::fill(input.begin() + static_cast<std::ptrdiff_t>(size), input.end(), std::uint8_t{0});
  return size;
}

CAvDecoder::~CAvDecoder() { Close(); }

// The libav free functions accept null and set the pointer to null, so this also serves a
// half-finished Open and repeated calls.
void CAvDecoder::Close() {
  avcodec_free_context(&m_context);
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_frame_free(&m_later);
}

bool CAvDecoder::Open(AVCodecID id, int width, int height) {
  Close();
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return false;
  m_context = avcodec_alloc_context3(codec);
  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  m_later = av_frame_alloc();
  if (!m_context || !m_packet || !m_frame || !m_later) {
    Close();
    return false;
  }
  // These fields must be set before avcodec_open2, which reads them while it sets the decoder up.
  m_context->thread_count = 1;
  m_context->thread_type = 0;
  m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  m_context->flags2 &= ~AV_CODEC_FLAG2_FAST;
  m_context->width = width;
  m_context->height = height;
  // A parameter set may declare any size: libavcodec refuses a picture beyond the limit
  // before allocating it.
  m_context->max_pixels = imaging::kMaxPicturePixels;
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Close();
    return false;
  }
  return true;
}

int CAvDecoder::Decode(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AVERROR(ENOMEM);
  m_packet->data = const_cast<std::uint8_t*>(data);
  m_packet->size = static_cast<int>(size);
  int result = avcodec_send_packet(m_context, m_packet);
  if (result == AVERROR(EAGAIN)) {
    // EAGAIN means that output must be taken before new input fits, so the waiting pictures are
    // read and overwritten, then the same packet is sent once more.
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
    }
    result = avcodec_send_packet(m_context, m_packet);
  }
  // The packet only borrows the caller's bytes; clearing it leaves no pointer to them after the
  // call.
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (result < 0) return result;
  result = avcodec_receive_frame(m_context, m_frame);
  if (result == 0) {
    // Keep the newest picture should the input have given more than one.
    while (avcodec_receive_frame(m_context, m_later) == 0) std::swap(m_frame, m_later);
  }
  return result;
}

// The receive call releases the content of m_frame first, so Picture() loses its earlier picture
// even when nothing new comes out.
int CAvDecoder::ReceivePending() { return avcodec_receive_frame(m_context, m_frame); }

void CAvDecoder::Flush() {
  avcodec_flush_buffers(m_context);
  av_frame_unref(m_frame);
}

}  // namespace MyCamera
