#include "DecodeMpeg4PanasonicBB/Mpeg4Codec.h"

#include "DecodeH264/H264Status.h"

#include <climits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

static_assert(kMpeg4InputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

CAvMpeg4Codec::~CAvMpeg4Codec() { Close(); }

void CAvMpeg4Codec::Close() {
  avcodec_free_context(&m_context);
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_frame_free(&m_later);
}

int CAvMpeg4Codec::Init(const std::uint8_t* data, std::size_t size, int width, int height) {
  Close();
  if (data == nullptr) return kH264ErrNullPtr;
  if (width <= 0 || height <= 0) return kH264ErrInit;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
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
  m_context->width = width;
  m_context->height = height;
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Close();
    return kH264ErrInit;
  }
  // The headers must be usable: decode the first input once, then forget its picture (the
  // caller hands the same input to GetFrame next).
  const int status = Decode(data, size);
  if (status != kH264Ok) {
    Close();
    return status;
  }
  avcodec_flush_buffers(m_context);
  av_frame_unref(m_frame);
  return kH264Ok;
}

int CAvMpeg4Codec::GetFrame(const std::uint8_t* data, std::size_t size) {
  if (m_context == nullptr) return kH264ErrNotInitialized;
  if (data == nullptr) return kH264ErrNullPtr;
  return Decode(data, size);
}

const AVFrame& CAvMpeg4Codec::Picture() const { return *m_frame; }

int CAvMpeg4Codec::Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return kH264ErrNotEnoughData;
  if (size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return StatusFromAvResult(AVERROR(ENOMEM));
  m_packet->data = const_cast<std::uint8_t*>(data);
  m_packet->size = static_cast<int>(size);
  // Every picture is taken out after each frame, so the decoder always takes the next one.
  int result = avcodec_send_packet(m_context, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (result < 0) return StatusFromAvResult(result);
  result = avcodec_receive_frame(m_context, m_frame);
  if (result == 0) {
    while (avcodec_receive_frame(m_context, m_later) == 0) std::swap(m_frame, m_later);
  }
  return StatusFromAvResult(result);
}

}  // namespace MyCamera
