/*
 * Converts a decoded picture to padded 24-bit BGR rows without scaling, keeping one swscale
 * context between calls so that pictures of equal size and format share it.
 */
#include "BgrConverter.h"

#include "SdpDescription.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace Mpeg4ToMjpeg {

CBgrConverter::~CBgrConverter() { sws_freeContext(context_); }

bool CBgrConverter::Convert(const AVFrame& picture, std::vector<std::uint8_t>& bgr) {
  const int w = picture.width, h = picture.height;
  if (w <= 0 || h <= 0 || static_cast<unsigned>(w) > kMaxPictureSide ||
      static_cast<unsigned>(h) > kMaxPictureSide || picture.format < 0)
    return false;
  // Frees the old context and makes a new one when size or format changed; storing the result,
  // even null, keeps the destructor from freeing a stale pointer.
  context_ = sws_getCachedContext(context_, w, h, static_cast<AVPixelFormat>(picture.format), w, h,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                  nullptr, nullptr, nullptr);
  if (!context_) return false;
  // A width of 5 needs 15 bytes, padded to a pitch of 16.
  const std::size_t pitch = BgrPitch(static_cast<unsigned>(w));
  // swscale may write up to a few bytes past the last row's pixels.
  bgr.resize(pitch * static_cast<std::size_t>(h) + 64);
  std::uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(pitch), 0, 0, 0};
  return sws_scale(context_, picture.data, picture.linesize, 0, h, dst, dstStride) == h;
}

}  // namespace Mpeg4ToMjpeg
