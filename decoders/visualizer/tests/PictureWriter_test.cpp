// The picture write rule and the conversion of decoded YUV frames into it.
#include "visualizer/PictureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace MyCamera {
namespace {

TEST(WriteDecodedPicture, flips_the_buffer_and_shows_it_upright) {
  const int width = 3, height = 3, stride = BgrStride(width);
  // Rows are rounded up to a multiple of 4 bytes: 3 pixels take 9 bytes and the stride becomes 12.
  ASSERT_EQ(stride, 12);
  std::vector<std::uint8_t> buffer(stride * height, 0);
  // Gives each pixel byte its own value, so a swapped row or a shifted column is caught: row 0
  // holds 1 to 9, row 1 holds 11 to 19 and row 2 holds 21 to 29. The 3 padding bytes stay 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) buffer[y * stride + x] = static_cast<std::uint8_t>(10 * y + x + 1);
  // The call reverses the rows of its input buffer, so the original order has to be saved first.
  const std::vector<std::uint8_t> topFirst = buffer;

  platform::CImage slot;
  ASSERT_TRUE(WriteDecodedPicture(buffer.data(), width, height, slot));
  ASSERT_EQ(slot.GetWidth(), width);
  ASSERT_EQ(slot.GetHeight(), height);
  EXPECT_FALSE(slot.IsTopDown());
  for (int y = 0; y < height; ++y) {
    // The picture's row y is the codec's row y; in memory the bottom row comes first.
    EXPECT_EQ(0, std::memcmp(slot.GetPixelAddress(0, y), &topFirst[y * stride], width * 3)) << y;
    // Compares the full stride, so the padding bytes are covered too.
    EXPECT_EQ(0, std::memcmp(slot.GetBuffer() + y * stride, &topFirst[(height - 1 - y) * stride], stride));
    // The buffer itself was flipped in place.
    EXPECT_EQ(0, std::memcmp(&buffer[y * stride], &topFirst[(height - 1 - y) * stride], stride));
  }
}

TEST(WriteDecodedPicture, keeps_an_image_of_the_same_size_and_replaces_another) {
  // Every byte is 7, so the buffer can be passed again and again although each successful call
  // flips it.
  std::vector<std::uint8_t> buffer(BgrStride(4) * 2, 7);
  platform::CImage slot;
  ASSERT_TRUE(slot.Create(4, 2, 24));
  const std::uint8_t* kept = slot.GetBuffer();
  ASSERT_TRUE(WriteDecodedPicture(buffer.data(), 4, 2, slot));
  EXPECT_EQ(slot.GetBuffer(), kept);
  EXPECT_EQ(slot.GetBuffer()[0], 7);

  platform::CImage other;
  ASSERT_TRUE(other.Create(5, 2, 24));
  ASSERT_TRUE(WriteDecodedPicture(buffer.data(), 4, 2, other));
  EXPECT_EQ(other.GetWidth(), 4);
  platform::CImage topDown;
  // A negative height creates a top-down image. Its size matches, but its row order does not, so
  // it has to be replaced by a bottom-up one.
  ASSERT_TRUE(topDown.Create(4, -2, 24));
  ASSERT_TRUE(WriteDecodedPicture(buffer.data(), 4, 2, topDown));
  EXPECT_FALSE(topDown.IsTopDown());
  EXPECT_FALSE(WriteDecodedPicture(nullptr, 4, 2, slot));
  EXPECT_FALSE(WriteDecodedPicture(buffer.data(), 0, 2, slot));
}

// A 4:2:0 frame whose top half has luma top and bottom half luma bottom, neutral chroma
// unless given.
struct Yuv {
  AVFrame* frame = av_frame_alloc();
  // The chroma planes are half as wide and half as high as the luma plane, so width and height
  // should be even. A 6 by 4 frame gets 3 by 2 chroma samples.
  Yuv(int width, int height, int format, int top, int bottom, int u = 128, int v = 128) {
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // Allocates the planes from the width, height and format set above, so those must come first.
    // The alignment can make linesize larger than the width, which is why rows are addressed
    // through linesize.
    av_frame_get_buffer(frame, 32);
    for (int y = 0; y < height; ++y)
      std::memset(frame->data[0] + y * frame->linesize[0], y < height / 2 ? top : bottom, width);
    for (int y = 0; y < height / 2; ++y) {
      std::memset(frame->data[1] + y * frame->linesize[1], u, width / 2);
      std::memset(frame->data[2] + y * frame->linesize[2], v, width / 2);
    }
  }
  // av_frame_free releases the frame together with the plane buffers it references.
  ~Yuv() { av_frame_free(&frame); }
};

// Packs the blue, green and red bytes into 0xRRGGBB, so pure red reads as 0xFF0000.
std::uint32_t Pixel(const platform::CImage& image, int x, int y) {
  const std::uint8_t* p = image.GetPixelAddress(x, y);
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

TEST(CBgrConverter, writes_bottom_up_upright_and_pads_rows) {
  Yuv yuv(6, 4, AV_PIX_FMT_YUV420P, 235, 16);
  CBgrConverter converter;
  platform::CImage slot;
  // Convert answers 0 on success and a negative value on failure, so the result must not be tested
  // like a bool.
  ASSERT_EQ(converter.Convert(*yuv.frame, 6, 4, slot), 0);
  ASSERT_EQ(slot.GetWidth(), 6);
  EXPECT_EQ(Pixel(slot, 0, 0), 0xFFFFFFu);  // limited-range white at the top
  EXPECT_EQ(Pixel(slot, 5, 3), 0u);         // black at the bottom
  // The lowest address holds the bottom row; the 2 padding bytes of each row stay zero.
  EXPECT_EQ(slot.GetBuffer()[0], 0);
  // Six pixels take 18 bytes and the stride is 20, so the padding sits at offsets 18 and 19 of
  // each row.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(slot.GetBuffer()[row * 20 + 18], 0);
    EXPECT_EQ(slot.GetBuffer()[row * 20 + 19], 0);
  }
  // Same size again: the image is overwritten in place.
  const std::uint8_t* kept = slot.GetBuffer();
  Yuv dark(6, 4, AV_PIX_FMT_YUV420P, 16, 16);
  ASSERT_EQ(converter.Convert(*dark.frame, 6, 4, slot), 0);
  EXPECT_EQ(slot.GetBuffer(), kept);
  EXPECT_EQ(Pixel(slot, 0, 0), 0u);
}

// One converter handles all these frames at the same size, so settings kept from an earlier frame
// would give a wrong colour in a later one.
TEST(CBgrConverter, follows_the_range_and_matrix_the_frame_signals) {
  CBgrConverter converter;
  platform::CImage slot;
  Yuv limited(8, 8, AV_PIX_FMT_YUV420P, 16, 16);
  ASSERT_EQ(converter.Convert(*limited.frame, 8, 8, slot), 0);
  EXPECT_EQ(Pixel(slot, 0, 0), 0u);

  Yuv full(8, 8, AV_PIX_FMT_YUV420P, 16, 16);
  // In full range luma 16 is a dark grey of about 16, whereas in limited range it is black. The
  // tolerance of 1 below allows for rounding.
  full.frame->color_range = AVCOL_RANGE_JPEG;
  ASSERT_EQ(converter.Convert(*full.frame, 8, 8, slot), 0);
  EXPECT_NEAR(slot.GetPixelAddress(0, 0)[1], 16, 1);

  // This pixel format implies full range by itself, without color_range being set.
  Yuv jpegFormat(8, 8, AV_PIX_FMT_YUVJ420P, 16, 16);
  ASSERT_EQ(converter.Convert(*jpegFormat.frame, 8, 8, slot), 0);
  EXPECT_NEAR(slot.GetPixelAddress(0, 0)[1], 16, 1);

  // A saturated colour comes out differently under BT.601 and BT.709.
  Yuv bt601(8, 8, AV_PIX_FMT_YUV420P, 81, 81, 90, 240);
  ASSERT_EQ(converter.Convert(*bt601.frame, 8, 8, slot), 0);
  const std::uint32_t as601 = Pixel(slot, 0, 0);
  Yuv bt709(8, 8, AV_PIX_FMT_YUV420P, 81, 81, 90, 240);
  bt709.frame->colorspace = AVCOL_SPC_BT709;
  ASSERT_EQ(converter.Convert(*bt709.frame, 8, 8, slot), 0);
  EXPECT_NE(Pixel(slot, 0, 0), as601);
  EXPECT_GT(slot.GetPixelAddress(0, 0)[2], 200);  // red either way
}

TEST(CBgrConverter, scales_a_frame_of_another_size_to_the_output) {
  Yuv small(16, 8, AV_PIX_FMT_YUV420P, 235, 16);
  CBgrConverter converter;
  platform::CImage slot;
  ASSERT_EQ(converter.Convert(*small.frame, 32, 16, slot), 0);
  EXPECT_EQ(slot.GetWidth(), 32);
  EXPECT_EQ(slot.GetHeight(), 16);
  // The source changes from white to black at row 4 of 8, which is row 8 of 16 after scaling. Rows
  // 1 and 14 lie well away from that edge, and the loose limits leave room for interpolation.
  EXPECT_GT(slot.GetPixelAddress(10, 1)[0], 200);
  EXPECT_LT(slot.GetPixelAddress(10, 14)[0], 50);
}

TEST(CBgrConverter, refuses_empty_frames_and_sizes) {
  CBgrConverter converter;
  platform::CImage slot;
  AVFrame* empty = av_frame_alloc();
  // A newly allocated frame has no size and no planes, so it must be refused before any plane is
  // read.
  EXPECT_LT(converter.Convert(*empty, 8, 8, slot), 0);
  av_frame_free(&empty);
  Yuv yuv(8, 8, AV_PIX_FMT_YUV420P, 16, 16);
  EXPECT_LT(converter.Convert(*yuv.frame, 0, 8, slot), 0);
  // Neither refusal may leave an image behind, so the arguments are checked before the slot is
  // touched.
  EXPECT_TRUE(slot.IsNull());
}

}  // namespace
}  // namespace MyCamera
