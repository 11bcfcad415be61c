/*
 * Reads back a motion-JPEG file and measures how close its pictures are to a reference.
 * ParseMotionJpeg turns the file's bytes into separate JPEG frames, DecodeWithDjpeg turns one
 * frame into BGR rows by running an external program, and the two PSNR functions compare such
 * rows. Nothing is shared between calls except the two working files that DecodeWithDjpeg keeps in
 * its folder.
 */
#include "MotionJpegCheck.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mjpegcheck {
namespace {

// Asking at() for the last of the four bytes checks the whole range, so a read past the end throws
// instead of returning stray data.
std::uint32_t Le32(const Bytes& b, std::size_t at) { return platform::LoadLe32(&b.at(at + 3) - 3); }

}  // namespace

// A file that cannot be opened gives an empty result, which ParseMotionJpeg then reports as
// shorter than the header.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CMotionJpeg ParseMotionJpeg(const Bytes& f) {
  CMotionJpeg m;
  // The result keeps wellFormed false, along with the frames collected before the problem.
  auto fail = [&](const std::string& why) {
    m.problem = why;
    return m;
  };
  if (f.size() < 272) return fail("shorter than the header");
  if (std::memcmp(f.data(), "JPEG\x02\0\0\0", 8) != 0) return fail("bad codec tag or version");
  for (std::size_t i = 8; i < 268; ++i)
    if (f[i] != 0) return fail("header byte " + std::to_string(i) + " not zero");
  m.count = Le32(f, 268);
  // The product is taken in 64 bits because a count of 0x20000000 times 8 would wrap to 0 in 32
  // bits and pass.
  if (static_cast<std::uint64_t>(m.count) * 8 > f.size() - 272) return fail("count too large");
  // The table is found from the end of the file. With two frames of 100 and 50 bytes, the offsets
  // must be 272 and 372 and the table must start at 422.
  const std::size_t table = f.size() - 8 * static_cast<std::size_t>(m.count);
  std::size_t expected = 272;
  for (std::uint32_t i = 0; i < m.count; ++i) {
    const std::uint32_t offset = Le32(f, table + 8 * i), size = Le32(f, table + 8 * i + 4);
    if (offset != expected) return fail("frame " + std::to_string(i) + " not where expected");
    if (size == 0 || offset + static_cast<std::uint64_t>(size) > table)
      return fail("frame " + std::to_string(i) + " size out of range");
    m.frames.emplace_back(f.begin() + offset, f.begin() + offset + size);
    expected = offset + size;
  }
  // With a count of 0 this demands a file of exactly 272 bytes.
  if (expected != table) return fail("bytes between the frames and the table");
  m.wellFormed = true;
  return m;
}

// The working files have fixed names, so calls that run at the same time need different folders.
// The folder's name is put between single quotes in the command and must not contain one.
bool DecodeWithDjpeg(const Bytes& jpeg, const std::string& folder, CPicture& out) {
  const std::string in = folder + "/djpeg-in.jpg", picture = folder + "/djpeg-out.ppm";
  {
    std::ofstream file(in, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    if (!file) return false;
  }
  // A picture left by an earlier call must not pass for the result of this one.
  std::remove(picture.c_str());
  // Any warning (exit status 2) counts as a failure too.
  const std::string command = "djpeg -ppm -outfile '" + picture + "' '" + in + "'";
  if (std::system(command.c_str()) != 0) return false;
  const Bytes ppm = ReadFile(picture);
  // "P6", width, height, maximum value, one white-space byte, then RGB rows top first.
  std::istringstream header(std::string(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 64)));
  std::string magic;
  int w = 0, h = 0, maximum = 0;
  if (!(header >> magic >> w >> h >> maximum) || magic != "P6" || maximum != 255 || w <= 0 || h <= 0)
    return false;
  // The read position is just after the maximum value, and one more byte skips the white space.
  // For "P6\n352 288\n255\n" the position is 14 and the pixels start at 15.
  const std::size_t data = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
  if (ppm.size() != data + bytes) return false;
  out.width = w;
  out.height = h;
  out.bgr.resize(bytes);
  for (std::size_t i = 0; i < bytes; i += 3) {
    out.bgr[i] = ppm[data + i + 2];
    out.bgr[i + 1] = ppm[data + i + 1];
    out.bgr[i + 2] = ppm[data + i];
  }
  return true;
}

// Identical ranges would divide by zero, so they give 99 dB instead. If all bytes differ by 1, the
// result is about 48.1 dB.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

double LumaPsnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = a + 3 * i;
    const std::uint8_t* q = b + 3 * i;
    // Luma is linear, so weighting the differences equals differencing the two lumas. The order is
    // blue, green, red: a blue difference of 10 alone counts as 1.14.
    const double d = 0.114 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.299 * (p[2] - q[2]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(pixels)));
}

}  // namespace mjpegcheck
