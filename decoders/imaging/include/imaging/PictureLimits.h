// The largest pictures any decoder of the tree accepts, checked before a picture is allocated.
#pragma once

#include <cstdint>

namespace imaging {

// Neither side may exceed this (beyond every H.264 and MPEG-4 level).
inline constexpr int kMaxPictureSide = 16384;
// Nor the picture this many pixels (8192 x 8192, beyond any camera the system serves).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;

constexpr bool IsAcceptedPictureSize(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

}  // namespace imaging
