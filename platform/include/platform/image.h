// A 24-bit picture laid out as a device-independent bitmap: BGR pixels, every row padded to a
// multiple of 4 bytes. Made with a positive height it is bottom-up: GetBits points at the top
// row, which lies last in memory, and GetPitch is negative. A negative height makes a top-down
// picture with a positive pitch. Pictures move; they are never copied implicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// 0x00BBGGRR, as GetPixel and SetPixel take and give colours.
using COLORREF = std::uint32_t;
constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

class CImage {
 public:
  CImage() = default;
  CImage(CImage&& other) noexcept;
  CImage& operator=(CImage&& other) noexcept;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;
  ~CImage() = default;

  // Makes a zeroed picture; only 24 bits per pixel are supported. False (and a null picture)
  // for a zero or too large size or another depth. Replaces any earlier picture.
  bool Create(int width, int height, int bitsPerPixel);
  // The same, for a caller that writes every pixel at once: only the row padding is zeroed.
  bool CreateForOverwrite(int width, int height, int bitsPerPixel);
  void Destroy();
  bool IsNull() const { return !m_buffer; }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetBPP() const { return m_buffer ? 24 : 0; }
  bool IsTopDown() const { return m_topDown; }
  // Bytes from one row to the next one down the picture: negative for bottom-up pictures.
  int GetPitch() const;
  // The first byte of the top row.
  std::uint8_t* GetBits();
  const std::uint8_t* GetBits() const;
  // The first byte of pixel (x, y), y counted from the top.
  std::uint8_t* GetPixelAddress(int x, int y);
  const std::uint8_t* GetPixelAddress(int x, int y) const;
  COLORREF GetPixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF colour);

  // Row stride in bytes (the absolute pitch), and the whole pixel buffer as it lies in memory.
  static int RowBytes(int width) { return (width * 3 + 3) & ~3; }
  std::size_t GetBufferSize() const { return std::size_t(RowBytes(m_width)) * std::size_t(m_height); }
  std::uint8_t* GetBuffer() { return m_buffer.get(); }
  const std::uint8_t* GetBuffer() const { return m_buffer.get(); }

 private:
  bool Allocate(int width, int height, int bitsPerPixel, bool zeroed);

  std::unique_ptr<std::uint8_t[]> m_buffer;
  int m_width = 0;
  int m_height = 0;  // always positive
  bool m_topDown = false;
};

}  // namespace platform
