// Colour conversion of a decoded picture to 24-bit BGR, top row first, rows padded to a
// multiple of 4 bytes (libswscale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace Mpeg4ToMjpeg {

// Bytes of one 24-bit row padded to a multiple of 4.
inline std::size_t BgrPitch(unsigned width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

class CBgrConverter {
 public:
  CBgrConverter() = default;
  ~CBgrConverter();
  CBgrConverter(const CBgrConverter&) = delete;
  CBgrConverter& operator=(const CBgrConverter&) = delete;

  // Converts the picture at its own size into `bgr`, grown to fit; false when the
  // picture has no usable size or format.
  bool Convert(const AVFrame& picture, std::vector<std::uint8_t>& bgr);

 private:
  SwsContext* context_ = nullptr;
};

}  // namespace Mpeg4ToMjpeg
