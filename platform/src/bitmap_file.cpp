/*
 * Converts pictures to and from the bytes of an uncompressed 24-bit BMP file held in memory.
 * Saving writes a 54-byte header and then the pixel buffer as it lies; loading checks each header
 * field it relies on before copying the rows back. Numbers go through the Put and Get helpers byte
 * by byte, low byte first, so host byte order and alignment do not matter.
 */
#include "platform/bitmap_file.h"

#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

}  // namespace

bool SaveBitmapFile(const CImage& image, std::vector<std::uint8_t>& file) {
  if (image.IsNull()) return false;
  const std::size_t pixels = image.GetBufferSize();
  const std::size_t offset = kFileHeader + kInfoHeader;
  // The header holds the file size in 32 bits, so pixels plus 54 must fit.
  if (pixels > std::numeric_limits<std::uint32_t>::max() - offset) return false;
  // The zero fill also supplies the fields not written below, among them compression 0 (none).
  file.assign(offset + pixels, 0);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, std::uint32_t(file.size()));
  Put32(h + 10, std::uint32_t(offset));
  std::uint8_t* info = h + kFileHeader;
  Put32(info, kInfoHeader);
  Put32(info + 4, std::uint32_t(image.GetWidth()));
  // A negative height marks rows stored top first: a top-down picture of 100 rows stores -100.
  const std::int32_t height = image.IsTopDown() ? -image.GetHeight() : image.GetHeight();
  Put32(info + 8, std::uint32_t(height));
  Put16(info + 12, 1);   // planes
  Put16(info + 14, 24);  // bits per pixel
  Put32(info + 20, std::uint32_t(pixels));
  Put32(info + 24, 2835);  // 72 dpi
  Put32(info + 28, 2835);
  // Bottom-up pictures keep their bottom row first in memory, exactly as the file wants them.
  std::memcpy(h + offset, image.GetBuffer(), pixels);
  return true;
}

bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, CImage& image) {
  if (!data || size < kFileHeader + kInfoHeader) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t offset = Get32(data + 10);
  const std::uint8_t* info = data + kFileHeader;
  const std::uint32_t infoSize = Get32(info);
  // Longer info headers are accepted, but just their first 40 bytes are read.
  if (infoSize < kInfoHeader || infoSize > size - kFileHeader) return false;
  const std::int32_t width = std::int32_t(Get32(info + 4));
  const std::int32_t height = std::int32_t(Get32(info + 8));
  const std::uint32_t planes = Get16(info + 12), bits = Get16(info + 14), compression = Get32(info + 16);
  if (planes != 1 || bits != 24 || compression != 0) return false;
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return false;
  const std::size_t rows = std::size_t(height < 0 ? -std::int64_t(height) : height);
  if (std::size_t(width) > std::size_t(std::numeric_limits<int>::max() / 3)) return false;
  const std::size_t stride = std::size_t(CImage::RowBytes(width));
  if (offset < kFileHeader + infoSize || offset > size) return false;
  // Dividing avoids an overflowing product: with a stride of 8 and 20 bytes left, 2 rows fit and 3
  // are refused.
  if (rows > (size - offset) / stride) return false;
  // Built aside, so that image keeps its old picture when loading fails.
  CImage picture;
  if (!picture.CreateForOverwrite(width, height, 24)) return false;
  std::memcpy(picture.GetBuffer(), data + offset, stride * rows);
  image = std::move(picture);
  return true;
}

}  // namespace platform
