// Output checks of the video benchmarks, outside their timed parts: a decoded picture against
// the peer's (ffmpeg's bgr24 decode of the same frame) within the tests' PSNR rule, and the
// start-up time of a peer command, measured on one frame and taken off its run.
#pragma once

#include "platform/image.h"

#include "BenchSupport.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace bench {

// ffmpeg's bgr24 picture of frame index of the input (top row first, no padding).
inline std::vector<std::uint8_t> FfmpegPicture(const fs::path& input, int index, const fs::path& out) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + Quoted(input) +
                              " -vf 'select=eq(n\\," + std::to_string(index) + ")' -vsync 0 -frames:v 1 "
                              "-f rawvideo -pix_fmt bgr24 " + Quoted(out);
  if (!Run(command)) return {};
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PSNR of a 24-bit picture (either orientation) against top-down bgr24 rows; -1 when the sizes
// differ, infinity when equal.
inline double Psnr(const platform::CImage& image, const std::vector<std::uint8_t>& rows) {
  const int width = image.GetWidth(), height = image.GetHeight();
  if (image.IsNull() || rows.size() != std::size_t(width) * std::size_t(height) * 3) return -1;
  double error = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* a = image.GetPixelAddress(0, y);
    const std::uint8_t* b = rows.data() + std::size_t(y) * std::size_t(width) * 3;
    for (int x = 0; x < width * 3; ++x) {
      const double d = double(a[x]) - double(b[x]);
      error += d * d;
    }
  }
  if (error == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (error / (double(width) * height * 3)));
}

// The tests' rule for a decoded picture against ffmpeg's.
inline constexpr double kMinimumPsnr = 35.0;

}  // namespace bench
