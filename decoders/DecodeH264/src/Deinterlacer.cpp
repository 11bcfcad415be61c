/*
 * Blends field-coded pictures through libpostproc into one output frame that is kept between
 * calls. Process passes unsupported layouts straight through; otherwise Prepare makes sure that
 * context, mode and output frame fit the picture, rebuilding them when its size or format changes.
 * Release returns the object to its empty state, from which Prepare can start again.
 */
#include "DecodeH264/Deinterlacer.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libpostproc/postprocess.h>
}

namespace MyCamera {

namespace {

// libpostproc's chroma layout of an 8-bit planar format; 0 when it has none.
int PostFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return PP_FORMAT_420;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      return PP_FORMAT_422;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      return PP_FORMAT_444;
    default:
      return 0;
  }
}

// Rounds up to a multiple of 8: 90 becomes 96, while 88 stays 88.
int AlignTo8(int value) { return (value + 7) & ~7; }

}  // namespace

CDeinterlacer::~CDeinterlacer() { Release(); }

void CDeinterlacer::Release() {
  if (m_context) pp_free_context(m_context);
  if (m_mode) pp_free_mode(static_cast<pp_mode*>(m_mode));
  // av_frame_free also nulls m_out, so together with the resets below a second Release finds
  // nothing left to free.
  av_frame_free(&m_out);
  m_context = nullptr;
  m_mode = nullptr;
  m_width = m_height = 0;
  m_format = -1;
}

bool CDeinterlacer::Prepare(const AVFrame& frame, int postFormat) {
  // On reuse m_out carries the unrounded size set by Process, but its buffer keeps the rounded
  // room it was allocated with.
  if (m_out && frame.width == m_width && frame.height == m_height && frame.format == m_format)
    return true;
  Release();
  m_context = pp_get_context(frame.width, frame.height, postFormat | PP_CPU_CAPS_AUTO);
  m_mode = pp_get_mode_by_name_and_quality("lb", PP_QUALITY_MAX);
  m_out = av_frame_alloc();
  if (!m_context || !m_mode || !m_out) {
    Release();
    return false;
  }
  // The blend works on whole 8x8 blocks: room for widths and heights rounded up to 8.
  m_out->format = frame.format;
  m_out->width = AlignTo8(frame.width);
  m_out->height = AlignTo8(frame.height);
  if (av_frame_get_buffer(m_out, 32) < 0) {
    Release();
    return false;
  }
  m_width = frame.width;
  m_height = frame.height;
  m_format = frame.format;
  return true;
}

const AVFrame* CDeinterlacer::Process(const AVFrame& frame) {
  const int postFormat = PostFormat(frame.format);
  if (postFormat == 0 || frame.width <= 0 || frame.height <= 0) return &frame;
  if (!Prepare(frame, postFormat)) return nullptr;
  pp_postprocess(const_cast<const std::uint8_t**>(frame.data), frame.linesize, m_out->data,
                 m_out->linesize, AlignTo8(frame.width), frame.height, nullptr, 0,
                 static_cast<pp_mode*>(m_mode), m_context, frame.pict_type);
  // What the colour conversion reads of the picture besides its planes.
  m_out->width = frame.width;
  // Back to the true size, so the rows and columns added by rounding stay out of the converted
  // picture.
  m_out->height = frame.height;
  m_out->colorspace = frame.colorspace;
  m_out->color_range = frame.color_range;
  m_out->pict_type = frame.pict_type;
  return m_out;
}

}  // namespace MyCamera
