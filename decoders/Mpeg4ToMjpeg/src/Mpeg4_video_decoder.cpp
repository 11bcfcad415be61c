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
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !frame_ || !packet_) return Close(), false;
  context_->thread_count = 1;
  // Refused by libavcodec before allocation: a picture beyond the tree's limit.
  context_->max_pixels = imaging::kMaxPicturePixels;
  context_->width = context_->coded_width = static_cast<int>(width);
  context_->height = context_->coded_height = static_cast<int>(height);
  if (!config.empty()) {
    context_->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + kInputPadding));
    if (!context_->extradata) return Close(), false;
    std::memcpy(context_->extradata, config.data(), config.size());
    context_->extradata_size = static_cast<int>(config.size());
  }
  if (avcodec_open2(context_, codec, nullptr) < 0) return Close(), false;
  flushed_ = false;
  return true;
}

bool Mpeg4_video_decoder::Send(const std::uint8_t* data, std::size_t size) {
  if (!context_ || flushed_ || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return false;
  packet_->data = const_cast<std::uint8_t*>(data);
  packet_->size = static_cast<int>(size);
  const int sent = avcodec_send_packet(context_, packet_);
  packet_->data = nullptr;
  packet_->size = 0;
  return sent >= 0;
}

void Mpeg4_video_decoder::Flush() {
  if (!context_ || flushed_) return;
  flushed_ = true;
  avcodec_send_packet(context_, nullptr);
}

bool Mpeg4_video_decoder::ReceivePicture() {
  if (!context_) return false;
  av_frame_unref(frame_);
  return avcodec_receive_frame(context_, frame_) == 0;
}

const AVFrame* Mpeg4_video_decoder::Picture() const { return frame_; }

void Mpeg4_video_decoder::Close() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  flushed_ = false;
}

}  // namespace Mpeg4ToMjpeg
