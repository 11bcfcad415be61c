/*
 * Holds a 24-bit image in one owned buffer whose rows run top-down or bottom-up in memory.
 * Coordinates count from the top in both cases: GetBits gives the top row and GetPitch the signed
 * step to the next, and GetPixelAddress combines them for the pixel accessors.
 */
#include "platform/image.h"

#include <cstring>

#include <limits>
#include <new>
#include <utility>

namespace platform {

CImage::CImage(CImage&& other) noexcept
    : m_buffer(std::move(other.m_buffer)), m_width(other.m_width), m_height(other.m_height),
      m_topDown(other.m_topDown) {
  // Moving the buffer leaves the source's sizes behind; this resets them so that it does not claim
  // pixels it no longer has.
  other.Destroy();
}

CImage& CImage::operator=(CImage&& other) noexcept {
  if (this != &other) {
    m_buffer = std::move(other.m_buffer);
    m_width = other.m_width;
    m_height = other.m_height;
    m_topDown = other.m_topDown;
    other.Destroy();
  }
  return *this;
}

bool CImage::Create(int width, int height, int bitsPerPixel) { return Allocate(width, height, bitsPerPixel, true); }

// Pixels start out indeterminate, so the caller must write each one before reading it; only the
// padding at the end of each row is cleared here.
bool CImage::CreateForOverwrite(int width, int height, int bitsPerPixel) {
  if (!Allocate(width, height, bitsPerPixel, false)) return false;
  const std::size_t row = std::size_t(width) * 3, stride = std::size_t(RowBytes(width));
  if (stride > row)
    for (int y = 0; y < m_height; ++y) std::memset(m_buffer.get() + stride * std::size_t(y) + row, 0, stride - row);
  return true;
}

// The old image goes first, so a failure leaves an empty one. The sign of height picks the row
// order: -2 makes two rows, top-down.
bool CImage::Allocate(int width, int height, int bitsPerPixel, bool zeroed) {
  Destroy();
  // The smallest int is refused because negating it would overflow.
  if (bitsPerPixel != 24 || width <= 0 || height == 0 ||
      height == std::numeric_limits<int>::min())
    return false;
  const int rows = height < 0 ? -height : height;
  // Keep every offset within int: the pitch and row arithmetic of callers is int.
  if (width > (std::numeric_limits<int>::max() - 3) / 3 ||
      RowBytes(width) > std::numeric_limits<int>::max() / rows)
    return false;
  const std::size_t size = std::size_t(RowBytes(width)) * std::size_t(rows);
  m_buffer.reset(zeroed ? new (std::nothrow) std::uint8_t[size]() : new (std::nothrow) std::uint8_t[size]);
  if (!m_buffer) return false;
  m_width = width;
  m_height = rows;
  m_topDown = height < 0;
  return true;
}

void CImage::Destroy() {
  m_buffer.reset();
  m_width = 0;
  m_height = 0;
  m_topDown = false;
}

int CImage::GetPitch() const {
  if (!m_buffer) return 0;
  return m_topDown ? RowBytes(m_width) : -RowBytes(m_width);
}

std::uint8_t* CImage::GetBits() {
  return const_cast<std::uint8_t*>(std::as_const(*this).GetBits());
}

const std::uint8_t* CImage::GetBits() const {
  if (!m_buffer) return nullptr;
  if (m_topDown) return m_buffer.get();
  // Bottom-up storage keeps the top row last: with three rows it starts two rows in, and the
  // negative pitch walks back to the buffer's start.
  return m_buffer.get() + std::size_t(RowBytes(m_width)) * std::size_t(m_height - 1);
}

std::uint8_t* CImage::GetPixelAddress(int x, int y) {
  return const_cast<std::uint8_t*>(std::as_const(*this).GetPixelAddress(x, y));
}

const std::uint8_t* CImage::GetPixelAddress(int x, int y) const {
  if (!m_buffer || x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
  return GetBits() + std::ptrdiff_t(y) * GetPitch() + std::ptrdiff_t(x) * 3;
}

COLORREF CImage::GetPixel(int x, int y) const {
  const std::uint8_t* p = GetPixelAddress(x, y);
  if (!p) return 0;
  // Memory order is blue, green, red, while a COLORREF has red in its lowest byte.
  return RGB(p[2], p[1], p[0]);
}

void CImage::SetPixel(int x, int y, COLORREF colour) {
  std::uint8_t* p = GetPixelAddress(x, y);
  if (!p) return;
  p[0] = std::uint8_t(colour >> 16);
  p[1] = std::uint8_t(colour >> 8);
  p[2] = std::uint8_t(colour);
}

}  // namespace platform
