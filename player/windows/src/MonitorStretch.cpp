#include "MonitorStretch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace monitorstretch {

static_assert(std::endian::native == std::endian::little, "the sampler reads pixels as little-endian words");

namespace {

bool Integral(const QRectF& r) {
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
  return whole(r.left()) && whole(r.top()) && whole(r.width()) && whole(r.height());
}

// The source index of device coordinate d for a target of origin o and length n over a source
// of length size, within 0 .. size - 1.
int SourceIndex(int d, double o, double n, int size, bool integral) {
  std::int64_t index;
  if (integral)
    index = (std::int64_t(d) - std::int64_t(std::llround(o))) * size / std::int64_t(std::llround(n));
  else
    index = std::int64_t(std::floor((d - o) * size / n));
  return int(std::clamp<std::int64_t>(index, 0, size - 1));
}

}  // namespace

void SampleNearest(const platform::CImage& source, const QRectF& target, const QRect& visible, QImage& out,
                   std::vector<int>& columns) {
  const int w = visible.width(), h = visible.height();
  const int sw = source.GetWidth(), sh = source.GetHeight();
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || target.width() <= 0 || target.height() <= 0) {
    out = QImage();
    return;
  }
  if (out.width() != w || out.height() != h || out.format() != QImage::Format_RGB32)
    out = QImage(w, h, QImage::Format_RGB32);
  const bool integral = Integral(target);
  columns.resize(std::size_t(w));
  for (int x = 0; x < w; ++x)
    columns[std::size_t(x)] = 3 * SourceIndex(visible.left() + x, target.left(), target.width(), sw, integral);
  const int* column = columns.data();
  const std::uint8_t* end = source.GetBuffer() + source.GetBufferSize();
  int lastRow = -1;
  for (int y = 0; y < h; ++y) {
    const int sy = SourceIndex(visible.top() + y, target.top(), target.height(), sh, integral);
    auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    if (sy == lastRow) {  // an enlarged row: the same pixels as the line above
      std::memcpy(line, out.constScanLine(y - 1), std::size_t(w) * 4);
      continue;
    }
    lastRow = sy;
    const std::uint8_t* row = source.GetPixelAddress(0, sy);
    // Four bytes at a time (B, G, R and the next pixel's B): little-endian, that is 0x??RRGGBB.
    // Where the fourth byte would lie past the buffer (the last pixels of the row that lies
    // last in memory, when it has no padding) the three bytes are read alone.
    const std::ptrdiff_t left = end - row;
    int words = w;
    while (words > 0 && column[words - 1] + 4 > left) --words;
    for (int x = 0; x < words; ++x) {
      std::uint32_t bgrx;
      std::memcpy(&bgrx, row + column[x], 4);
      line[x] = 0xFF000000u | bgrx;
    }
    for (int x = words; x < w; ++x) {
      const std::uint8_t* p = row + column[x];
      line[x] = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
  }
}

QImage ToQImage(const platform::CImage& source) {
  QImage image(source.GetWidth(), source.GetHeight(), QImage::Format_BGR888);
  const std::size_t bytes = std::size_t(source.GetWidth()) * 3;
  for (int y = 0; y < source.GetHeight(); ++y) std::memcpy(image.scanLine(y), source.GetPixelAddress(0, y), bytes);
  return image;
}

}  // namespace monitorstretch
