// The direct 4:2:0 to BGR conversion: the vector path against the scalar one, the converter
// against libswscale's bytes, and the bytes it may write.
#include "imaging/BgrConverter.h"
#include "imaging/YuvToBgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three planes of a width x height 4:2:0 picture, each row padded, filled with noise mixed
// with the values where clamping and rounding turn (0, 16, 128, 235, 255).
struct Planes {
  int width, height;
  Bytes plane[3];
  int linesize[3];
  Planes(int w, int h, std::uint32_t seed) : width(w), height(h) {
    const std::uint8_t edges[] = {0, 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 254, 255};
    for (int p = 0; p < 3; ++p) {
      const int pw = p == 0 ? w : (w + 1) / 2, ph = p == 0 ? h : (h + 1) / 2;
      linesize[p] = pw + 40;  // reads past the plane's width would see the 0xEE filler
      plane[p].assign(std::size_t(linesize[p]) * std::size_t(ph) + 64, 0xEE);
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          seed = seed * 1103515245u + 12345u;
          const std::uint8_t noise = std::uint8_t(seed >> 24);
          plane[p][std::size_t(y) * linesize[p] + x] = (seed >> 8) % 3 == 0 ? edges[noise % 13] : noise;
        }
    }
  }
  imaging::YuvPlanes Get() const {
    return {{plane[0].data(), plane[1].data(), plane[2].data()}, {linesize[0], linesize[1], linesize[2]}};
  }
};

// Rows of width * 3 bytes, pitch apart (negative: the first row at the end), in a buffer
// whose other bytes stay 0x5A; offset shifts it from 16-byte alignment.
struct Output {
  Bytes buffer;
  std::uint8_t* top;
  int pitch;
  Output(int width, int height, bool bottomUp, int offset) {
    const int stride = imaging::BgrStride(width) + 16;
    buffer.assign(std::size_t(stride) * std::size_t(height) + 64 + 16, 0x5A);
    std::uint8_t* base = buffer.data() + 32;
    base += (16 - reinterpret_cast<std::uintptr_t>(base) % 16) % 16 + offset;
    top = bottomUp ? base + std::ptrdiff_t(stride) * (height - 1) : base;
    pitch = bottomUp ? -stride : stride;
  }
};

TEST(YuvToBgr, VectorPathGivesTheScalarBytesAndWritesOnlyThePixels) {
  const struct {
    int colorspace;
    bool full;
  } matrices[] = {{2, false}, {1, false}, {5, true}, {9, false}, {1, true}};
  const int widths[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 100, 130};
  const int heights[] = {1, 2, 3, 5};
  std::uint32_t seed = 7;
  for (const auto& m : matrices) {
    const imaging::YuvToBgrCoefficients k = imaging::YuvToBgrCoefficientsFor(m.colorspace, m.full);
    for (const int width : widths)
      for (const int height : heights)
        for (const bool bottomUp : {false, true})
          for (const int offset : {0, 4}) {
            const Planes yuv(width, height, seed++);
            Output scalar(width, height, bottomUp, offset);
            imaging::ConvertYuv420ToBgrScalar(yuv.Get(), width, height, scalar.top, scalar.pitch, k);
            for (const bool streaming : {false, true}) {
              Output vector(width, height, bottomUp, offset);
              imaging::ConvertYuv420ToBgr(yuv.Get(), width, height, vector.top, vector.pitch, k, streaming);
              ASSERT_EQ(vector.buffer, scalar.buffer)
                  << width << "x" << height << " matrix " << m.colorspace << (bottomUp ? " bottom-up" : "")
                  << " offset " << offset << (streaming ? " streaming" : "");
            }
            // Nothing outside the rows' pixels was touched.
            std::size_t written = 0;
            for (const std::uint8_t b : scalar.buffer) written += b != 0x5A;
            EXPECT_LE(written, std::size_t(width) * 3 * std::size_t(height));
            for (int y = 0; y < height; ++y) {
              const std::uint8_t* row = scalar.top + std::ptrdiff_t(y) * scalar.pitch;
              EXPECT_EQ(row[-1], 0x5A);
              EXPECT_EQ(row[width * 3], 0x5A);
            }
          }
  }
}

// The converter's direct path and the scaler's own conversion (the default flags, as ffmpeg's
// bgr24 output) give the same bytes: every Y, U and V under each matrix and range, and noise
// at widths that are no multiple of the vector blocks.
TEST(YuvToBgr, ConverterGivesTheScalersBytes) {
  if (!imaging::HasDirectYuvToBgr()) GTEST_SKIP() << "the scaler has no vector converter here";
  const struct {
    int colorspace, range, format;
  } signals[] = {
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P},
      {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P},
      {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUVJ420P},
      {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P},
      {AVCOL_SPC_SMPTE240M, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P},
      {AVCOL_SPC_FCC, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P},
  };
  const auto same = [](const AVFrame& frame, const char* what) {
    const int w = frame.width, h = frame.height;
    SwsContext* scaler = sws_getContext(w, h, static_cast<AVPixelFormat>(frame.format), w, h,
                                        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return ::testing::AssertionFailure() << "no scaler";
    int *inverse, *table, sourceFull, destinationFull, brightness, contrast, saturation;
    sws_getColorspaceDetails(scaler, &inverse, &sourceFull, &table, &destinationFull, &brightness, &contrast,
                             &saturation);
    const int* matrix = sws_getCoefficients(frame.colorspace);
    if (frame.color_range != AVCOL_RANGE_UNSPECIFIED) sourceFull = frame.color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(scaler, matrix, sourceFull, matrix, destinationFull, brightness, contrast,
                             saturation);
    // Rows with room for the scaler's block writes past the row's end.
    const int stride = (w + 32) * 3;
    Bytes theirs(std::size_t(stride) * std::size_t(h) + 256);
    std::uint8_t* destination[4] = {theirs.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, h, destination, strides);
    sws_freeContext(scaler);
    if (rows != h) return ::testing::AssertionFailure() << "scaler failed";
    imaging::CBgrConverter converter;
    platform::CImage slot;
    if (converter.Convert(frame, w, h, slot) != 0) return ::testing::AssertionFailure() << "converter failed";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x)
        if (slot.GetPixelAddress(0, y)[x] != theirs[std::size_t(y) * stride + x])
          return ::testing::AssertionFailure()
                 << what << ": byte " << x << " of row " << y << ": " << int(slot.GetPixelAddress(0, y)[x])
                 << " against " << int(theirs[std::size_t(y) * stride + x]);
    return ::testing::AssertionSuccess();
  };
  // Each 2 x 2 block of a 512 x 512 frame has its own U and V; 64 frames give its four luma
  // samples every value.
  AVFrame* frame = av_frame_alloc();
  frame->width = 512;
  frame->height = 512;
  frame->format = AV_PIX_FMT_YUV420P;
  ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
  for (const auto& s : signals) {
    frame->format = s.format;
    frame->colorspace = static_cast<AVColorSpace>(s.colorspace);
    frame->color_range = static_cast<AVColorRange>(s.range);
    for (int luma = 0; luma < 256; luma += 4) {
      for (int by = 0; by < 256; ++by)
        for (int bx = 0; bx < 256; ++bx) {
          frame->data[1][by * frame->linesize[1] + bx] = std::uint8_t(bx);
          frame->data[2][by * frame->linesize[2] + bx] = std::uint8_t(by);
          for (int j = 0; j < 4; ++j)
            frame->data[0][(2 * by + j / 2) * frame->linesize[0] + 2 * bx + j % 2] = std::uint8_t(luma + j);
        }
      ASSERT_TRUE(same(*frame, "grid")) << "luma " << luma << " colour space " << s.colorspace << " range " << s.range;
    }
  }
  av_frame_free(&frame);

  const int sizes[][2] = {{2, 2}, {6, 4}, {18, 2}, {34, 6}, {200, 16}, {1918, 8}};
  std::uint32_t seed = 99;
  for (const auto& size : sizes) {
    AVFrame* noise = av_frame_alloc();
    noise->width = size[0];
    noise->height = size[1];
    noise->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(noise, 32), 0);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p ? (size[1] + 1) / 2 : size[1]); ++y)
        for (int x = 0; x < (p ? (size[0] + 1) / 2 : size[0]); ++x)
          noise->data[p][y * noise->linesize[p] + x] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    EXPECT_TRUE(same(*noise, "noise")) << size[0] << "x" << size[1];
    av_frame_free(&noise);
  }
}

}  // namespace
