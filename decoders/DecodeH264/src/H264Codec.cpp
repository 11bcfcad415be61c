#include "DecodeH264/H264Codec.h"

#include "DecodeH264/H264Status.h"

#include <climits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

static_assert(kH264InputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

CAvH264Codec::~CAvH264Codec() { Close(); }

void CAvH264Codec::Close() {
  avcodec_free_context(&m_context);
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_frame_free(&m_later);
}

int CAvH264Codec::Init(const std::uint8_t* data, std::size_t size) {
  Close();
  m_width = m_height = 0;
  if (data == nullptr) return kH264ErrNullPtr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return kH264ErrInit;
  m_context = avcodec_alloc_context3(codec);
  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  m_later = av_frame_alloc();
  if (!m_context || !m_packet || !m_frame || !m_later) {
    Close();
    return kH264ErrInit;
  }
  m_context->thread_count = 1;
  m_context->thread_type = 0;
  m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  m_context->flags2 &= ~AV_CODEC_FLAG2_FAST;
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Close();
    return kH264ErrInit;
  }
  // Decode the first input once to learn the size, then forget it: the caller hands the
  // same unit to GetFrame next, which decodes it afresh.
  const int status = Decode(data, size);
  if (status != kH264Ok) {
    Close();
    return status;
  }
  m_width = m_frame->width;
  m_height = m_frame->height;
  avcodec_flush_buffers(m_context);
  av_frame_unref(m_frame);
  return kH264Ok;
}

void CAvH264Codec::GetInfo(int& width, int& height) const {
  width = m_width;
  height = m_height;
}

int CAvH264Codec::GetFrame(const std::uint8_t* data, std::size_t size) {
  if (m_context == nullptr) return kH264ErrNotInitialized;
  if (data == nullptr) return StatusFromAvResult(avcodec_receive_frame(m_context, m_frame));
  return Decode(data, size);
}

const AVFrame& CAvH264Codec::Picture() const { return *m_frame; }

int CAvH264Codec::Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return kH264ErrNotEnoughData;
  if (size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return StatusFromAvResult(AVERROR(ENOMEM));
  m_packet->data = const_cast<std::uint8_t*>(data);
  m_packet->size = static_cast<int>(size);
  int result = avcodec_send_packet(m_context, m_packet);
  if (result == AVERROR(EAGAIN)) {
    // A picture of an earlier unit is still waiting: drop it and hand the unit in again.
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
    }
    result = avcodec_send_packet(m_context, m_packet);
  }
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (result < 0) return StatusFromAvResult(result);
  result = avcodec_receive_frame(m_context, m_frame);
  if (result == 0) {
    // Keep the newest picture should the unit have given more than one.
    while (avcodec_receive_frame(m_context, m_later) == 0) std::swap(m_frame, m_later);
  }
  return StatusFromAvResult(result);
}

}  // namespace MyCamera
