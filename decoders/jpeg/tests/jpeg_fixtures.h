// Fixtures of the JPEG visualizer tests, made at test time: test pictures as PPM, JPEGs made
// from them by cjpeg, the pixels djpeg decodes from those JPEGs, and CMYK/YCCK JPEGs written
// with libjpeg's own compressor (cjpeg reads no CMYK input).
#pragma once

#include "imaging/LibjpegErrors.h"
#include "platform/bytes.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpeg_test {

using Bytes = std::vector<std::uint8_t>;

// A binary PPM of width x height: smooth gradients, hard-edged blocks and some noise, so that
// every coding path (DC, AC, chroma) is exercised.
inline Bytes TestPpm(int width, int height, std::uint32_t seed = 1) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      const bool block = ((x / 8) ^ (y / 8)) & 1;
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      ppm.push_back(clamp(x * 255 / (width > 1 ? width - 1 : 1) + noise));
      ppm.push_back(clamp(y * 255 / (height > 1 ? height - 1 : 1) - noise));
      ppm.push_back(clamp(block ? 220 : 40 + noise));
    }
  return ppm;
}

// A PPM of one colour, with an optional top-left quadrant of another.
inline Bytes FlatPpm(int width, int height, const std::uint8_t rgb[3], const std::uint8_t* corner = nullptr) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* c = (corner && x < width / 2 && y < height / 2) ? corner : rgb;
      ppm.insert(ppm.end(), c, c + 3);
    }
  return ppm;
}

// cjpeg <options> of the picture (PPM or PGM).
inline Bytes Cjpeg(const Bytes& picture, const std::string& options) {
  media_test::TempDir dir;
  media_test::WriteFile(dir.File("in.pnm"), picture);
  media_test::RunOrFail("cjpeg " + options + " -outfile " + dir.File("out.jpg") + " " + dir.File("in.pnm"));
  return media_test::ReadFile(dir.File("out.jpg"));
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) { return platform::LoadLe32(&b.at(at + 3) - 3); }

// The pixel array of `djpeg -bmp` of the JPEG: 24-bit BGR rows, bottom-up, padded to 4 bytes.
inline Bytes DjpegBmpPixels(const Bytes& jpeg, int& width, int& height) {
  media_test::TempDir dir;
  media_test::WriteFile(dir.File("in.jpg"), jpeg);
  media_test::RunOrFail("djpeg -bmp -outfile " + dir.File("out.bmp") + " " + dir.File("in.jpg"));
  const Bytes bmp = media_test::ReadFile(dir.File("out.bmp"));
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
    ADD_FAILURE() << "djpeg wrote no BMP";
    return {};
  }
  width = static_cast<int>(Le32(bmp, 18));
  height = static_cast<int>(Le32(bmp, 22));
  EXPECT_EQ(bmp[28], 24) << "djpeg's BMP is not 24-bit";
  const std::size_t offset = Le32(bmp, 10);
  return Bytes(bmp.begin() + static_cast<std::ptrdiff_t>(offset), bmp.end());
}

// djpeg's 8-bit output (PGM) of a grayscale JPEG, expanded to three equal bytes a pixel and laid
// out as a 24-bit bottom-up picture.
inline Bytes DjpegGrayExpanded(const Bytes& jpeg, int& width, int& height) {
  media_test::TempDir dir;
  media_test::WriteFile(dir.File("in.jpg"), jpeg);
  media_test::RunOrFail("djpeg -pnm -outfile " + dir.File("out.pgm") + " " + dir.File("in.jpg"));
  const Bytes pgm = media_test::ReadFile(dir.File("out.pgm"));
  int maxValue = 0, consumed = 0;
  if (std::sscanf(reinterpret_cast<const char*>(pgm.data()), "P5 %d %d %d%n", &width, &height,
                  &maxValue, &consumed) != 3 || maxValue != 255) {
    ADD_FAILURE() << "djpeg wrote no 8-bit PGM";
    return {};
  }
  const std::uint8_t* gray = pgm.data() + consumed + 1;
  const std::size_t stride = std::size_t(width * 3 + 3) & ~std::size_t(3);
  Bytes out(stride * std::size_t(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &out[stride * std::size_t(height - 1 - y) + std::size_t(x) * 3];
      p[0] = p[1] = p[2] = gray[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
  return out;
}

// How a four-component JPEG is written.
enum class InkCoding {
  kAdobeCmyk,  // CMYK with an Adobe marker: inks stored inverted (as ImageMagick writes them)
  kAdobeYcck,  // YCCK with an Adobe marker (transform 2), inverted inks
  kPlainCmyk,  // CMYK without an Adobe marker: inks stored as they are
};

// A width x height four-component JPEG of the given stored samples (4 a pixel, top row first),
// written with libjpeg at quality 95 without subsampling.
inline Bytes FourComponentJpeg(int width, int height, const Bytes& samples, InkCoding coding) {
  jpeg_compress_struct cinfo{};
  imaging::CLibjpegErrors errors;
  cinfo.err = errors.Manager();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Bytes jpeg;
  errors.Run([&] {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, coding == InkCoding::kAdobeYcck ? JCS_YCCK : JCS_CMYK);
    if (coding == InkCoding::kPlainCmyk) cinfo.write_Adobe_marker = FALSE;
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPLE*>(&samples[std::size_t(cinfo.next_scanline) * std::size_t(width) * 4]);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  });
  jpeg.assign(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return jpeg;
}

}  // namespace jpeg_test
