/*
 * Checks the pixel layout of platform::CImage: pitch, padding, row order, depth limits and
 * ownership. The tests build small pictures through Create or CreateForOverwrite, then compare
 * GetPitch, GetBits and GetBuffer with offsets worked out by hand. A positive height stores rows
 * bottom-up, so the pitch is negative and GetBits points at the last row in memory; a negative
 * height reverses both.
 */
#include "platform/image.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Image, RowsArePaddedToFourBytes) {
  // A row is width x 3 bytes rounded up to a multiple of 4: width 5 needs 15 bytes and takes 16,
  // width 641 needs 1923 and takes 1924.
  struct Case {
    int width;
    int rowBytes;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}, {641, 1924}};
  for (const auto& c : cases) {
    platform::CImage image;
    ASSERT_TRUE(image.Create(c.width, 3, 24)) << c.width;
    EXPECT_EQ(image.GetPitch(), -c.rowBytes) << c.width;
    EXPECT_EQ(image.GetBufferSize(), std::size_t(c.rowBytes) * 3) << c.width;
  }
}

// A picture made for overwriting has the same layout, and its row padding is zero from the
// start (whoever writes the pixels never writes the padding).
TEST(Image, ForOverwriteKeepsTheLayoutAndZeroesThePadding) {
  for (const int width : {1, 2, 5, 641}) {
    platform::CImage image;
    ASSERT_TRUE(image.CreateForOverwrite(width, 3, 24)) << width;
    platform::CImage reference;
    ASSERT_TRUE(reference.Create(width, 3, 24));
    ASSERT_EQ(image.GetPitch(), reference.GetPitch());
    ASSERT_EQ(image.GetBufferSize(), reference.GetBufferSize());
    const std::size_t row = std::size_t(width) * 3, stride = std::size_t(-image.GetPitch());
    // Width 1 uses 3 of its 4 bytes, so just byte 3 of each row is checked; pixel bytes are left
    // out because their contents are not promised.
    for (int y = 0; y < 3; ++y)
      for (std::size_t b = row; b < stride; ++b) EXPECT_EQ(image.GetBuffer()[stride * y + b], 0) << width;
  }
  EXPECT_FALSE(platform::CImage().CreateForOverwrite(4, 4, 32));
}

TEST(Image, BottomUpPutsTheTopRowLastInMemory) {
  platform::CImage image;
  ASSERT_TRUE(image.Create(2, 3, 24));
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 3);
  EXPECT_EQ(image.GetBPP(), 24);
  EXPECT_FALSE(image.IsTopDown());
  // Two pixels take 6 bytes, padded to 8, so the top row starts after two lower rows, at byte 16.
  EXPECT_EQ(image.GetBits(), image.GetBuffer() + 2 * 8);
  image.SetPixel(1, 0, platform::RGB(0x11, 0x22, 0x33));  // top row, second pixel
  image.SetPixel(0, 2, platform::RGB(0xAA, 0xBB, 0xCC));  // bottom row, first pixel
  const std::uint8_t* buffer = image.GetBuffer();
  // The bottom row comes first, pixels in B, G, R order.
  EXPECT_EQ(buffer[0], 0xCC);
  EXPECT_EQ(buffer[1], 0xBB);
  EXPECT_EQ(buffer[2], 0xAA);
  // Pixel 1 of the top row starts 3 bytes into the row at 16.
  EXPECT_EQ(buffer[16 + 3], 0x33);
  EXPECT_EQ(buffer[16 + 4], 0x22);
  EXPECT_EQ(buffer[16 + 5], 0x11);
  EXPECT_EQ(image.GetPixel(1, 0), platform::RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(image.GetPixelAddress(0, 2), image.GetBits() + 2 * image.GetPitch());
}

TEST(Image, NegativeHeightIsTopDown) {
  platform::CImage image;
  ASSERT_TRUE(image.Create(3, -2, 24));
  EXPECT_TRUE(image.IsTopDown());
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetPitch(), 12);
  EXPECT_EQ(image.GetBits(), image.GetBuffer());
}

TEST(Image, RefusesOtherDepthsAndEmptyOrHugeSizes) {
  struct Case {
    int width, height, bpp;
  } cases[] = {{0, 10, 24}, {10, 0, 24}, {-1, 10, 24}, {10, 10, 32}, {10, 10, 8},
               {1 << 30, 1, 24}, {1 << 16, 1 << 16, 24}};
  // The last two sizes overflow 32-bit arithmetic: 2^30 pixels need 3221225472 bytes, and 65536 x
  // 65536 is 2^32 pixels. A refused Create must leave the image null.
  for (const auto& c : cases) {
    platform::CImage image;
    EXPECT_FALSE(image.Create(c.width, c.height, c.bpp)) << c.width << "x" << c.height;
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.GetBits(), nullptr);
  }
}

TEST(Image, MovesItsPixelsAndStaysInBoundsOutside) {
  platform::CImage image;
  ASSERT_TRUE(image.Create(4, 4, 24));
  // Kept from before the move, to show that the same buffer changes hands instead of being copied.
  const std::uint8_t* bits = image.GetBits();
  platform::CImage moved(std::move(image));
  EXPECT_TRUE(image.IsNull());
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(moved.GetBits(), bits);
  EXPECT_EQ(moved.GetPixelAddress(4, 0), nullptr);
  EXPECT_EQ(moved.GetPixelAddress(0, -1), nullptr);
  moved.SetPixel(-1, 0, 0xFFFFFF);  // ignored
  EXPECT_EQ(moved.GetPixel(9, 9), 0u);
}

}  // namespace
