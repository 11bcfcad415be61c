/*
 * Opens a libavcodec AAC decoder from two configuration bytes and keeps its context, which is null
 * whenever no decoder is open.
 */
#include "AAC_audio_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace Mpeg4ToMjpeg {

AAC_audio_decoder::AAC_audio_decoder() = default;
AAC_audio_decoder::~AAC_audio_decoder() { Close(); }

bool AAC_audio_decoder::Init(const std::array<std::uint8_t, 2>& config) {
  Close();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  m_context = avcodec_alloc_context3(codec);
  if (!m_context) return false;
  m_context->thread_count = 1;
  // The context owns this block and frees it with av_free, so it must come from av_mallocz, with
  // the zeroed padding libavcodec requires.
  m_context->extradata =
      static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!m_context->extradata) return Close(), false;
  std::memcpy(m_context->extradata, config.data(), config.size());
  m_context->extradata_size = static_cast<int>(config.size());
  if (avcodec_open2(m_context, codec, nullptr) < 0) return Close(), false;
  return true;
}

// Also resets m_context to null, so a repeated call does nothing.
void AAC_audio_decoder::Close() { avcodec_free_context(&m_context); }

}  // namespace Mpeg4ToMjpeg
