// The picture limits, the JPEG encoder's buffer rules and the libjpeg error manager.
#include "imaging/BgrConverter.h"
#include "imaging/JpegEncoder.h"
#include "imaging/LibjpegErrors.h"
#include "imaging/PictureLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PictureLimits, SidesAndPixelCount) {
  const struct {
    std::int64_t width, height;
    bool accepted;
  } cases[] = {
      {1, 1, true},         {8192, 8192, true},   {16384, 4096, true}, {16385, 16, false},
      {16, 16385, false},   {8193, 8192, false},  {16000, 16000, false}, {0, 10, false},
      {10, -1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imaging::IsAcceptedPictureSize(c.width, c.height), c.accepted) << c.width << "x" << c.height;
}

// Noise compresses badly, so its JPEG outgrows small buffers.
Bytes Noise(int width, int height) {
  Bytes bgr(std::size_t(imaging::BgrStride(width)) * std::size_t(height));
  std::uint32_t x = 12345;
  for (auto& b : bgr) b = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
  return bgr;
}

// The caller's buffer is never written past its capacity, whether the JPEG fits or not, and
// a JPEG that fits is the one the growing buffer gets.
TEST(JpegEncoder, FixedBufferIsNeverOverrunAndGivesTheSameJpeg) {
  constexpr int kWidth = 96, kHeight = 64;
  const Bytes bgr = Noise(kWidth, kHeight);
  const imaging::CBgrRows rows{bgr.data(), kWidth, kHeight, imaging::BgrStride(kWidth), true};
  for (const auto chroma : {imaging::EChroma::k444, imaging::EChroma::k420}) {
    const imaging::CJpegSettings settings{90, chroma};
    Bytes whole;
    ASSERT_TRUE(imaging::EncodeJpeg(rows, settings, whole));
    ASSERT_LT(whole.size(), imaging::JpegBufferSize(kWidth, kHeight, chroma));
    for (const std::size_t capacity : {whole.size() - 1, whole.size(), whole.size() + 1, std::size_t(100)}) {
      SCOPED_TRACE(capacity);
      Bytes buffer(capacity + 64, 0xA5);
      const std::uint32_t size = imaging::EncodeJpeg(rows, settings, buffer.data(), std::uint32_t(capacity));
      if (capacity >= whole.size()) {
        ASSERT_EQ(size, whole.size());
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), buffer.begin()));
      } else {
        EXPECT_EQ(size, 0u);
      }
      for (std::size_t k = capacity; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xA5) << k;
    }
  }
  EXPECT_EQ(imaging::EncodeJpeg(imaging::CBgrRows{}, {}, nullptr, 0), 0u);
}

// A fatal libjpeg error comes back as an exception of our own frame with libjpeg's text, and
// the object can still be destroyed.
TEST(LibjpegErrors, FatalErrorsBecomeExceptionsWithTheLibrarysText) {
  const std::uint8_t garbage[] = {0x12, 0xAB, 0xFF, 0xD8, 0x00, 0x00};
  jpeg_decompress_struct cinfo{};
  imaging::CLibjpegErrors errors;
  cinfo.err = errors.Manager();
  bool created = false;
  try {
    errors.Run([&] {
      jpeg_create_decompress(&cinfo);
      created = true;
      jpeg_mem_src(&cinfo, garbage, sizeof garbage);
      jpeg_read_header(&cinfo, TRUE);
    });
    ADD_FAILURE() << "no error";
  } catch (const imaging::CLibjpegError& error) {
    EXPECT_STREQ(error.what(), "Not a JPEG file: starts with 0x12 0xab");
  }
  ASSERT_TRUE(created);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace
