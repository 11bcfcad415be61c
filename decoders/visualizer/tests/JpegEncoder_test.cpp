// ToJpeg's encoder: baseline JPEG of the picture, upright, within 35 dB.
#include "visualizer/JpegEncoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <vector>

namespace MyCamera {
namespace {

// A picture with a red top half over a blue bottom half and a fine ramp across.
platform::CImage Chart(int width, int height, bool topDown) {
  platform::CImage image;
  // A negative height asks for a top-down image; GetPixelAddress still counts y from the visible
  // top.
  image.Create(width, topDown ? -height : height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.GetPixelAddress(x, y);
      // Runs from 0 at the left edge to 255 at the right; at width 64, x = 1 gives 4 and x = 63
      // gives 255. The width must be at least 2, or the divisor is zero.
      const auto ramp = static_cast<std::uint8_t>(x * 255 / (width - 1));
      if (y < height / 2) {
        // Bytes are in blue, green, red order, so 230 in p[2] makes the top half red and 230 in
        // p[0] makes the bottom half blue.
        p[0] = ramp / 4, p[1] = ramp / 2, p[2] = 230;
      } else {
        p[0] = 230, p[1] = ramp / 2, p[2] = ramp / 4;
      }
    }
  return image;
}

// Decodes to top-down BGR rows without padding.
std::vector<std::uint8_t> Decompress(const std::vector<std::uint8_t>& jpeg, int& width, int& height) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  // The header gives the size that the output buffer below is allocated from.
  tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace);
  std::vector<std::uint8_t> bgr(std::size_t(width) * height * 3);
  tjDecompress2(handle, jpeg.data(), jpeg.size(), bgr.data(), width, width * 3, height, TJPF_BGR, 0);
  tjDestroy(handle);
  return bgr;
}

// Peak signal-to-noise ratio in dB over all colour bytes: 255 squared divided by the mean squared
// error. The 35 dB limit allows a mean squared error of about 20.6. The floor under the sum avoids
// a division by zero for identical pictures.
double Psnr(const platform::CImage& image, const std::vector<std::uint8_t>& bgr) {
  double sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth() * 3; ++x) {
      // Here x counts bytes, three per pixel. The image row is addressed through its first pixel,
      // so its direction and padding do not matter, while the decoded rows are packed.
      const double d = double(image.GetPixelAddress(0, y)[x]) - bgr[(std::size_t(y) * image.GetWidth()) * 3 + x];
      sum += d * d;
    }
  return 10 * std::log10(255.0 * 255.0 * image.GetWidth() * image.GetHeight() * 3 / std::max(sum, 1e-9));
}

TEST(EncodeJpeg, bottom_up_and_top_down_pictures_come_out_upright) {
  for (const bool topDown : {false, true}) {
    const platform::CImage image = Chart(64, 48, topDown);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(image, jpeg));
    ASSERT_GE(jpeg.size(), 4u);
    // A JPEG stream begins with the marker FF D8 and ends with FF D9.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> bgr = Decompress(jpeg, width, height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    // Index 2 is the red byte of the top left pixel; 47 * 64 * 3 = 9024 is the blue byte of the
    // first pixel in the last row. An upside-down result would fail both checks.
    EXPECT_GT(bgr[2], 200);                          // red at the top
    EXPECT_GT(bgr[(47 * 64) * 3], 200);              // blue at the bottom
    EXPECT_GE(Psnr(image, bgr), 35.0) << topDown;
  }
}

TEST(EncodeJpeg, a_null_picture_gives_nothing) {
  // Filled beforehand so that the test sees the failed call empty the vector.
  std::vector<std::uint8_t> jpeg = {1, 2, 3};
  EXPECT_FALSE(EncodeJpeg(platform::CImage(), jpeg));
  EXPECT_TRUE(jpeg.empty());
  EXPECT_EQ(PictureToJpegFrame(platform::CImage(), KestraLib::CTimeStamp(1700000000, 5)), nullptr);
}

TEST(PictureToJpegFrame, block_and_holder_carry_the_time_stamp) {
  const KestraLib::CTimeStamp time(1700000000, 250);
  const platform::CImage image = Chart(32, 16, false);
  const std::unique_ptr<KestraLib::CBinary> frame = PictureToJpegFrame(image, time);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->GetTimeStamp() == time);
  EXPECT_TRUE(frame->GetBlock().GetTimeStamp() == time);
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(image, jpeg));
  // The picture is encoded a second time for comparison; equal bytes also show that the spare byte
  // is not part of the size.
  EXPECT_EQ(std::vector<std::uint8_t>(frame->GetData(), frame->GetData() + frame->GetSize()), jpeg);
  EXPECT_EQ(frame->GetData()[frame->GetSize()], 0);  // the spare byte after the data
}

}  // namespace
}  // namespace MyCamera
