/*
 * Flips a decoded top-down BGR buffer in place and copies it to the image slot; the caller's
 * buffer stays flipped afterwards.
 */
#include "visualizer/PictureWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace MyCamera {

bool WriteDecodedPicture(std::uint8_t* buffer, int width, int height, platform::CImage& slot) {
  if (buffer == nullptr || width <= 0 || height <= 0) return false;
  const std::size_t stride = static_cast<std::size_t>(BgrStride(width));
  std::vector<std::uint8_t> row(stride);
  // Rows are swapped from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and row
  // 2 stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = buffer + stride * static_cast<std::size_t>(top);
    std::uint8_t* b = buffer + stride * static_cast<std::size_t>(bottom);
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  if (!PrepareImageSlot(slot, width, height)) return false;
  // One copy suffices because the buffer now has the image's row order and both use the same
  // stride.
  std::memcpy(slot.GetBuffer(), buffer, stride * static_cast<std::size_t>(height));
  return true;
}

}  // namespace MyCamera
