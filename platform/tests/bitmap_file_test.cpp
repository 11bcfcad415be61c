// Bitmap files: what we write ImageMagick reads back pixel for pixel, what ImageMagick writes
// we read, and files whose sizes or kind do not fit are refused with the picture untouched.
#include "platform/bitmap_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// HOME must be set. Both ImageMagick tests share this folder but use different file names, and
// each run overwrites the files of the last.
fs::path Folder() {
  const fs::path dir = fs::path(std::getenv("HOME")) / "bmp";
  fs::create_directories(dir);
  return dir;
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A picture whose every pixel differs: B = x * 7, G = y * 11, R = x + y.
platform::CImage Pattern(int width, int height, bool topDown) {
  platform::CImage image;
  // A negative height asks for rows stored top first. SetPixel and GetPixel count y from the top
  // in both layouts, so the same loop fills either one.
  EXPECT_TRUE(image.Create(width, topDown ? -height : height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetPixel(x, y, platform::RGB(std::uint8_t(x + y), std::uint8_t(y * 11), std::uint8_t(x * 7)));
  return image;
}

// Packed RGB rows, top first, as ImageMagick's "rgb:" gives them.
Bytes Rgb(const platform::CImage& image) {
  Bytes rgb;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const platform::COLORREF c = image.GetPixel(x, y);
      // A COLORREF keeps red in its lowest byte, then green, then blue. Pixel (1, 2) of the
      // pattern has R = 3, G = 22, B = 7, so it is 0x071603 and gives the bytes 3, 22, 7.
      rgb.insert(rgb.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
    }
  return rgb;
}

TEST(BitmapFile, ImageMagickReadsWhatWeWrite) {
  for (const bool topDown : {false, true}) {
    // Rows in the file are padded to a multiple of 4 bytes. These widths take 3, 9, 24 and 99
    // bytes, so they need 1, 3, 0 and 1 bytes of padding.
    for (const int width : {1, 3, 8, 33}) {
      SCOPED_TRACE(std::to_string(width) + (topDown ? " top-down" : " bottom-up"));
      const platform::CImage image = Pattern(width, 5, topDown);
      Bytes file;
      ASSERT_TRUE(platform::SaveBitmapFile(image, file));
      const fs::path bmp = Folder() / "ours.bmp", rgb = Folder() / "ours.rgb";
      // The temporary stream closes at the end of this statement, so the file is complete before
      // convert opens it.
      std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      // A missing convert program also gives a nonzero status and fails the test here.
      ASSERT_EQ(std::system(("convert '" + bmp.string() + "' -depth 8 'rgb:" + rgb.string() + "'").c_str()), 0);
      EXPECT_EQ(ReadAll(rgb), Rgb(image));
      platform::CImage back;
      ASSERT_TRUE(platform::LoadBitmapFile(file.data(), file.size(), back));
      EXPECT_EQ(back.IsTopDown(), topDown);
      EXPECT_EQ(Rgb(back), Rgb(image));
    }
  }
}

TEST(BitmapFile, WeReadWhatImageMagickWrites) {
  // Seven pixels make 21 bytes, so each row read back has 3 bytes of padding to skip. The raw file
  // has no header, which is why convert is told the size and depth.
  const platform::CImage image = Pattern(7, 4, false);
  const Bytes rgb = Rgb(image);
  const fs::path raw = Folder() / "theirs.rgb", bmp = Folder() / "theirs.bmp";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  // bmp3: the 40-byte information header; -type truecolor keeps 24 bits.
  ASSERT_EQ(std::system(("convert -size 7x4 -depth 8 'rgb:" + raw.string() + "' -type truecolor 'bmp3:" +
                         bmp.string() + "'").c_str()), 0);
  const Bytes file = ReadAll(bmp);
  platform::CImage back;
  ASSERT_TRUE(platform::LoadBitmapFile(file.data(), file.size(), back));
  EXPECT_EQ(back.GetWidth(), 7);
  EXPECT_EQ(back.GetHeight(), 4);
  EXPECT_EQ(Rgb(back), rgb);
}

TEST(BitmapFile, FilesThatDoNotFitAreRefused) {
  Bytes good;
  ASSERT_TRUE(platform::SaveBitmapFile(Pattern(5, 3, false), good));
  // Copies the good file and overwrites bytes from offset `at`; the patch must lie inside the
  // file, as nothing grows it.
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes f = good;
    for (std::size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  // Each case breaks one thing. The offsets are those of the little-endian headers: 10 pixel
  // start, 14 information header size, 18 width, 22 height, 28 bits per pixel, 30 compression. The
  // good picture takes 16 bytes a row, 48 in all, after 54 bytes of headers, so a pixel start of
  // 0xF0 = 240 is past its end.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not BM", with(0, {'B', 'A'})},
      {"headers only", Bytes(good.begin(), good.begin() + 54)},
      {"last row cut", Bytes(good.begin(), good.end() - 1)},
      {"8 bits per pixel", with(28, {8, 0})},
      {"compressed", with(30, {1, 0, 0, 0})},
      {"zero width", with(18, {0, 0, 0, 0})},
      {"negative width", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"zero height", with(22, {0, 0, 0, 0})},
      {"huge height", with(22, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"pixels beyond the end", with(10, {0xF0, 0, 0, 0})},
      {"pixels inside the header", with(10, {20, 0, 0, 0})},
      {"information header of 12 bytes", with(14, {12, 0, 0, 0})},
      {"information header past the end", with(14, {0, 0, 1, 0})},
  };
  platform::CImage kept = Pattern(2, 2, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::LoadBitmapFile(c.file.data(), c.file.size(), kept));
    // The broken files stem from a picture 5 wide, so a load that changed `kept` before failing
    // would show here.
    EXPECT_EQ(kept.GetWidth(), 2);
  }
  // A picture that was never created has nothing to save.
  platform::CImage none;
  Bytes file;
  EXPECT_FALSE(platform::SaveBitmapFile(none, file));
}

}  // namespace
