#include "imaging/BgrConverter.h"

#include "imaging/PictureLimits.h"
#include "imaging/YuvToBgr.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace imaging {

static_assert(CBgrConverter::kDefaultFlags == SWS_BICUBIC);
static_assert(CBgrConverter::kAccurateFlags == (SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT));

bool PrepareImageSlot(platform::CImage& slot, int width, int height) {
  if (!slot.IsNull() && slot.GetWidth() == width && slot.GetHeight() == height && !slot.IsTopDown())
    return true;
  slot.Destroy();
  if (!IsAcceptedPictureSize(width, height)) return false;
  return slot.CreateForOverwrite(width, height, 24);
}

CBgrConverter::~CBgrConverter() {
  sws_freeContext(m_context);
  av_free(m_rows);
}

namespace {

bool IsFullRangeFormat(int format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
         format == AV_PIX_FMT_YUVJ411P;
}

// Widths for which the scaler writes whole pixel blocks that never pass the row's end; other
// widths go through a padded buffer of our own.
constexpr int kDirectWidthMultiple = 16;

}  // namespace

int CBgrConverter::SetUp(const AVFrame& frame, int width, int height) {
  if (!IsAcceptedPictureSize(width, height) || !IsAcceptedPictureSize(frame.width, frame.height) ||
      frame.data[0] == nullptr || frame.format < 0)
    return AVERROR(EINVAL);
  const Setup setup{frame.width, frame.height, frame.format, frame.colorspace, frame.color_range,
                    width, height};
  if (m_ready && setup == m_setup) return 0;
  sws_freeContext(m_context);
  m_context = nullptr;
  m_ready = false;
  m_setup = Setup{};
  av_freep(&m_rows);
  const bool sourceFullRange = frame.color_range != AVCOL_RANGE_UNSPECIFIED
                                   ? frame.color_range == AVCOL_RANGE_JPEG
                                   : IsFullRangeFormat(frame.format);
  // 4:2:0 at its own size with the default flags, where the scaler would take its vector
  // converter (an even height, a machine it has one for): the direct conversion, same bytes.
  m_direct = m_flags == kDefaultFlags && frame.width == width && frame.height == height &&
             height % 2 == 0 && HasDirectYuvToBgr() &&
             (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P);
  if (m_direct) {
    m_coefficients = YuvToBgrCoefficientsFor(frame.colorspace, sourceFullRange);
    m_setup = setup;
    m_ready = true;
    return 0;
  }
  // Rows with room for 32 more pixels than the width, 64-byte aligned, and slack after the
  // last row: the scaler's block writes stay inside. Made only for a width that needs them.
  m_stride = ((width + 32) * 3 + 63) & ~63;
  if (width % kDirectWidthMultiple != 0) {
    m_rows = static_cast<std::uint8_t*>(av_malloc(std::size_t(m_stride) * std::size_t(height) + 256));
    if (m_rows == nullptr) return AVERROR(ENOMEM);
  }
  m_context = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                             width, height, AV_PIX_FMT_BGR24, m_flags, nullptr, nullptr, nullptr);
  if (m_context == nullptr) return AVERROR(EINVAL);
  // The matrix of the frame's colour space on both sides (ffmpeg's scale filter with its
  // "auto" matrix), the source range from the frame when it signals one.
  int* inverse = nullptr;
  int* table = nullptr;
  int sourceFull = 0, destinationFull = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(m_context, &inverse, &sourceFull, &table, &destinationFull,
                               &brightness, &contrast, &saturation) >= 0) {
    const int* coefficients = sws_getCoefficients(frame.colorspace);
    if (frame.color_range != AVCOL_RANGE_UNSPECIFIED || IsFullRangeFormat(frame.format))
      sourceFull = sourceFullRange;
    sws_setColorspaceDetails(m_context, coefficients, sourceFull, coefficients, destinationFull,
                             brightness, contrast, saturation);
  }
  m_setup = setup;
  m_ready = true;
  return 0;
}

void CBgrConverter::ConvertDirect(const AVFrame& frame, std::uint8_t* destination, int pitch,
                                  bool streaming) const {
  const YuvPlanes planes{{frame.data[0], frame.data[1], frame.data[2]},
                         {frame.linesize[0], frame.linesize[1], frame.linesize[2]}};
  ConvertYuv420ToBgr(planes, frame.width, frame.height, destination, pitch, m_coefficients, streaming);
}

int CBgrConverter::Convert(const AVFrame& frame, int width, int height, platform::CImage& slot, bool readNext) {
  if (const int result = SetUp(frame, width, height)) return result;
  if (m_direct) {
    if (!PrepareImageSlot(slot, width, height)) return AVERROR(ENOMEM);
    ConvertDirect(frame, slot.GetBits(), slot.GetPitch(), !readNext);
    return 0;
  }
  if (width % kDirectWidthMultiple == 0) {
    // The scaler's block writes end exactly at the row's end: straight into the picture,
    // top row first (the picture's pitch is negative).
    if (!PrepareImageSlot(slot, width, height)) return AVERROR(ENOMEM);
    std::uint8_t* destination[4] = {slot.GetBits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {slot.GetPitch(), 0, 0, 0};
    return sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, destination,
                     destinationStride) == height
               ? 0
               : AVERROR(EINVAL);
  }
  std::uint8_t* destination[4] = {m_rows, nullptr, nullptr, nullptr};
  const int destinationStride[4] = {m_stride, 0, 0, 0};
  if (sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, destination,
                destinationStride) != height)
    return AVERROR(EINVAL);
  if (!PrepareImageSlot(slot, width, height)) return AVERROR(ENOMEM);
  const std::size_t row = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(slot.GetPixelAddress(0, y), m_rows + std::size_t(m_stride) * std::size_t(y), row);
  return 0;
}

int CBgrConverter::ConvertRows(const AVFrame& frame, std::vector<std::uint8_t>& bgr) {
  if (const int result = SetUp(frame, frame.width, frame.height)) return result;
  const std::size_t pitch = std::size_t(BgrStride(frame.width));
  // The scaler may write up to a few bytes past the last row's pixels.
  bgr.resize(pitch * std::size_t(frame.height) + 64);
  if (m_direct) {
    ConvertDirect(frame, bgr.data(), static_cast<int>(pitch), false);
    return 0;
  }
  std::uint8_t* destination[4] = {bgr.data(), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {static_cast<int>(pitch), 0, 0, 0};
  return sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, destination,
                   destinationStride) == frame.height
             ? 0
             : AVERROR(EINVAL);
}

}  // namespace imaging
