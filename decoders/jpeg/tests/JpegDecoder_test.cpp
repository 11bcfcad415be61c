// CJpegDecoder against djpeg's decode of cjpeg-made pictures (colour and grayscale, baseline,
// progressive, restart markers, odd sizes), into its own picture and into a caller's image;
// four-component JPEGs; libjpeg's messages; what each build does with failures.
#include "jpeg/JpegDecoder.h"

#include "KestraLib/Exception.h"
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace MyCamera {
namespace {

using jpeg_test::Bytes;

// Copies the buffer in memory order, row padding included, so a comparison of two results also
// covers the padding bytes.
Bytes PixelsOf(const platform::CImage& image) {
  return Bytes(image.GetBuffer(), image.GetBuffer() + image.GetBufferSize());
}

// One cjpeg fixture and its reference decode. The name becomes part of the test name, so
// GoogleTest needs it to be unique and made of letters, digits and underscores.
struct PeerCase {
  const char* name;
  int width, height;
  const char* cjpegOptions;
  bool gray;
};

// cjpeg options of each fixture; -sample 1x1 is 4:4:4, the default 4:2:0.
const PeerCase kPeerCases[] = {
    {"baseline_420", 64, 48, "-quality 85", false},
    {"baseline_444", 64, 48, "-quality 90 -sample 1x1", false},
    {"baseline_422_odd", 37, 23, "-quality 75 -sample 2x1", false},
    {"progressive", 96, 64, "-quality 85 -progressive", false},
    {"progressive_odd", 51, 29, "-quality 60 -progressive -sample 1x1", false},
    {"restart_every_row", 80, 48, "-quality 85 -restart 1", false},
    {"restart_every_block", 40, 24, "-quality 85 -restart 1B", false},
    {"optimized_huffman", 642, 16, "-quality 85 -optimize", false},
    {"gray_baseline", 64, 48, "-quality 85 -grayscale", true},
    {"gray_progressive_odd", 33, 17, "-quality 80 -grayscale -progressive", true},
    {"gray_restart", 48, 32, "-quality 85 -grayscale -restart 1B", true},
};

void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

class JpegPeerTest : public ::testing::TestWithParam<PeerCase> {};

// Decodes each fixture twice, once with no target image and once into a matching one; both paths
// must give djpeg's bytes exactly, with no tolerance.
TEST_P(JpegPeerTest, PicturesEqualDjpeg) {
  const PeerCase& c = GetParam();
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(c.width, c.height), c.cjpegOptions);
  int width = 0, height = 0;
  const Bytes expected = c.gray ? jpeg_test::DjpegGrayExpanded(jpeg, width, height)
                                : jpeg_test::DjpegBmpPixels(jpeg, width, height);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);

  // Into the decoder's own picture.
  CJpegDecoder decoder;
  ASSERT_TRUE(decoder.Decode(nullptr, jpeg.data(), jpeg.size()));
  EXPECT_TRUE(decoder.DecodedIntoOwnPicture());
  const platform::CImage& own = decoder.GetPicture();
  ASSERT_EQ(own.GetWidth(), c.width);
  ASSERT_EQ(own.GetHeight(), c.height);
  EXPECT_EQ(own.GetBPP(), 24);
  EXPECT_FALSE(own.IsTopDown());
  EXPECT_EQ(own.GetBufferSize(), expected.size());
  EXPECT_TRUE(PixelsOf(own) == expected) << c.name;

  // Into a caller's image of the same size, straight into its pixels.
  platform::CImage slot;
  ASSERT_TRUE(slot.Create(c.width, c.height, 24));
  std::memset(slot.GetBuffer(), 0, slot.GetBufferSize());
  // Kept to show that Decode fills this very buffer and does not swap in another allocation.
  const std::uint8_t* bits = slot.GetBuffer();
  CJpegDecoder second;
  ASSERT_TRUE(second.Decode(&slot, jpeg.data(), jpeg.size()));
  EXPECT_FALSE(second.DecodedIntoOwnPicture());
  EXPECT_FALSE(second.HoldsPicture());
  EXPECT_EQ(slot.GetBuffer(), bits);
  EXPECT_TRUE(PixelsOf(slot) == expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegPeerTest, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A row takes width * 3 bytes rounded up to a multiple of four: 642 pixels need 1926 bytes and get
// 1928, and 5 need 15 and get 16.
TEST(JpegDecoder, RowsArePaddedToFourBytes) {
  const struct {
    int width;
    int rowBytes;
  } cases[] = {{640, 1920}, {642, 1928}, {1, 4}, {5, 16}};
  for (const auto& c : cases) {
    const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(c.width, 8), "-quality 85");
    CJpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(nullptr, jpeg.data(), jpeg.size())) << c.width;
    // The pitch is negative because the rows are stored bottom-up: going one row down the picture
    // means going back rowBytes in memory.
    EXPECT_EQ(decoder.GetPicture().GetPitch(), -c.rowBytes) << c.width;
    EXPECT_EQ(decoder.GetPicture().GetBufferSize(), std::size_t(c.rowBytes) * 8) << c.width;
  }
}

// Pins the memory layout, bottom row first and bytes in B, G, R order, since a flipped or
// channel-swapped picture would still pass checks on size alone.
TEST(JpegDecoder, TopLeftPixelIsFirstPixelOfLastRow) {
  // Red top-left quadrant on blue.
  const std::uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  // With 1x1 sampling the quadrant edge at pixel 16 falls on an 8 x 8 block boundary, so no block
  // mixes red and blue; the tolerance of 2 covers the remaining rounding.
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::FlatPpm(32, 32, blue, red), "-quality 95 -sample 1x1");
  CJpegDecoder decoder;
  ASSERT_TRUE(decoder.Decode(nullptr, jpeg.data(), jpeg.size()));
  const platform::CImage& image = decoder.GetPicture();
  // RowBytes(32) is 96, so row 31 in memory starts at byte 96 * 31 = 2976, and being last in
  // memory it is the top row of the picture.
  const std::uint8_t* lastRow = image.GetBuffer() + std::size_t(image.RowBytes(32)) * 31;
  EXPECT_EQ(lastRow, image.GetPixelAddress(0, 0));
  EXPECT_NEAR(lastRow[0], 0x00, 2);
  EXPECT_NEAR(lastRow[1], 0x00, 2);
  EXPECT_NEAR(lastRow[2], 0xFF, 2);
  const std::uint8_t* firstRow = image.GetBuffer();  // bottom-left: blue
  EXPECT_NEAR(firstRow[0], 0xFF, 2);
  EXPECT_NEAR(firstRow[1], 0x00, 2);
  EXPECT_NEAR(firstRow[2], 0x00, 2);
}

// A caller's image that differs in size or row order cannot take the rows in place. Decode still
// succeeds, uses its own picture and must not touch the caller's image.
TEST(JpegDecoder, CallerImageOfAnotherSizeOrTopDownIsLeftAlone) {
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(32, 16), "-quality 85");
  platform::CImage other;
  ASSERT_TRUE(other.Create(16, 16, 24));
  platform::CImage topDown;
  // A negative height asks CImage for a top-down image, so the size matches and only the row order
  // differs.
  ASSERT_TRUE(topDown.Create(32, -16, 24));
  for (platform::CImage* slot : {&other, &topDown}) {
    std::memset(slot->GetBuffer(), 0x5A, slot->GetBufferSize());
    CJpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(slot, jpeg.data(), jpeg.size()));
    EXPECT_TRUE(decoder.DecodedIntoOwnPicture());
    EXPECT_EQ(decoder.GetPicture().GetWidth(), 32);
    EXPECT_EQ(decoder.GetPicture().GetHeight(), 16);
    EXPECT_EQ(Bytes(slot->GetBufferSize(), 0x5A), PixelsOf(*slot));
  }
}

TEST(JpegDecoder, OwnPictureOfTheSameSizeIsReused) {
  const Bytes first = jpeg_test::Cjpeg(jpeg_test::TestPpm(24, 24, 1), "-quality 85");
  const Bytes second = jpeg_test::Cjpeg(jpeg_test::TestPpm(24, 24, 7), "-quality 50");
  const Bytes larger = jpeg_test::Cjpeg(jpeg_test::TestPpm(40, 24), "-quality 85");
  CJpegDecoder decoder;
  ASSERT_TRUE(decoder.Decode(nullptr, first.data(), first.size()));
  // The same address after the second decode means that the buffer was written again and not
  // replaced.
  const std::uint8_t* bits = decoder.GetPicture().GetBuffer();
  ASSERT_TRUE(decoder.Decode(nullptr, second.data(), second.size()));
  EXPECT_EQ(decoder.GetPicture().GetBuffer(), bits);
  ASSERT_TRUE(decoder.Decode(nullptr, larger.data(), larger.size()));
  EXPECT_EQ(decoder.GetPicture().GetWidth(), 40);
  const platform::CImage taken = decoder.TakePicture();
  EXPECT_FALSE(decoder.HoldsPicture());
  EXPECT_EQ(taken.GetWidth(), 40);
}

// Inks as stored in the file for one colour, for the codings that store them plainly and
// inverted, and the BGR that should come out.
struct InkPatch {
  std::uint8_t plain[4];  // C M Y K, 255 = full ink
  std::uint8_t bgr[3];
};
// Each channel is (255 - ink) * (255 - black) / 255, with cyan acting on red, magenta on green and
// yellow on blue. Half cyan on half black gives red 127 * 127 / 255 = 63, or 0x3F, while green and
// blue stay at 127, or 0x7F.
const InkPatch kPatches[] = {
    {{0, 255, 255, 0}, {0x00, 0x00, 0xFF}},    // red
    {{0, 0, 255, 0}, {0x00, 0xFF, 0xFF}},      // yellow
    {{255, 255, 0, 0}, {0xFF, 0x00, 0x00}},    // blue
    {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF}},        // paper
    {{0, 0, 0, 255}, {0x00, 0x00, 0x00}},      // black
    {{0, 0, 0, 128}, {0x7F, 0x7F, 0x7F}},      // half black
    {{128, 0, 0, 128}, {0x7F, 0x7F, 0x3F}},    // half cyan on half black
};

class FourComponentTest : public ::testing::TestWithParam<jpeg_test::InkCoding> {};

TEST_P(FourComponentTest, ConvertedToBgrInsideThePicture) {
  // Patches of 16 x 16 pixels side by side; an odd total width leaves row padding to watch.
  constexpr int kPatch = 16;
  const int count = static_cast<int>(std::size(kPatches));
  // Seven patches and 3 extra columns give 115 pixels: 345 bytes of pixels in a row of 348, which
  // leaves 3 padding bytes.
  const int width = count * kPatch + 3, height = kPatch;
  // The two Adobe codings store inks inverted, 0 for full ink, so the samples are turned round for
  // them and the expected colours stay the same.
  const bool inverted = GetParam() != jpeg_test::InkCoding::kPlainCmyk;
  Bytes samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The extra columns, x = 112 to 114, would give index 7; the clamp lets them continue the
      // last patch, index 6.
      const InkPatch& patch = kPatches[std::min(x / kPatch, count - 1)];
      for (std::uint8_t ink : patch.plain) samples.push_back(inverted ? 255 - ink : ink);
    }
  const Bytes jpeg = jpeg_test::FourComponentJpeg(width, height, samples, GetParam());

  platform::CImage sameSize;
  ASSERT_TRUE(sameSize.Create(width, height, 24));
  for (platform::CImage* slot : {static_cast<platform::CImage*>(nullptr), &sameSize}) {
    CJpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(slot, jpeg.data(), jpeg.size()));
    const platform::CImage& image = slot ? *slot : decoder.GetPicture();
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetBPP(), 24);
    for (int i = 0; i < count; ++i) {
      // Sampled at the patch centre, x = 40 and y = 8 for patch 2, away from the edges where JPEG
      // loss mixes neighbouring colours.
      const std::uint8_t* pixel = image.GetPixelAddress(i * kPatch + kPatch / 2, kPatch / 2);
      for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(pixel[channel], kPatches[i].bgr[channel], 3) << "patch " << i << " channel " << channel;
    }
    // The row padding stays zero.
    const int rowBytes = platform::CImage::RowBytes(width);
    for (int y = 0; y < height; ++y)
      for (int pad = width * 3; pad < rowBytes; ++pad)
        EXPECT_EQ(image.GetBuffer()[std::size_t(y) * std::size_t(rowBytes) + std::size_t(pad)], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, FourComponentTest,
                         ::testing::Values(jpeg_test::InkCoding::kAdobeCmyk, jpeg_test::InkCoding::kAdobeYcck,
                                           jpeg_test::InkCoding::kPlainCmyk),
                         [](const auto& info) {
                           // Test names come from this switch, so each coding needs its own
                           // string; a coding added to Values without a case here would repeat
                           // plain_cmyk.
                           switch (info.param) {
                             case jpeg_test::InkCoding::kAdobeCmyk: return std::string("adobe_cmyk");
                             case jpeg_test::InkCoding::kAdobeYcck: return std::string("adobe_ycck");
                             default: return std::string("plain_cmyk");
                           }
                         });

// The camera error that Decode throws for the data.
KestraLib::CException_CameraError FatalErrorOf(const Bytes& data) {
  CJpegDecoder decoder;
  try {
    decoder.Decode(nullptr, data.data(), data.size());
  } catch (const KestraLib::CException_CameraError& error) {
    return error;
  }
  // Reached when Decode returns at all, with true or false; an exception of an unrelated type
  // leaves this function uncaught.
  ADD_FAILURE() << "no camera error";
  return KestraLib::CException_CameraError(nullptr, "", 0, L"");
}

Bytes ZeroPadded(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0x00);
  return bytes;
}

// The expected texts show that input runs on from the last byte to the first. A lone 0x47 is
// reported as 0x47 0x47, and a picture cut short meets its own opening FF D8 again, hence the two
// SOI markers.
TEST(JpegDecoder, LibjpegMessagesComeOutExactly) {
  const Bytes baseline = jpeg_test::Cjpeg(jpeg_test::TestPpm(64, 64), "-quality 85");
  const struct {
    const char* name;
    // In marker_skipping_onto_itself the length field sits at offset 4 and counts its own bytes: 4
    // + 98 = 102, which in a frame of 100 bytes is offset 2, the same marker. Such a loop must end
    // in an error, not go on for ever.
    Bytes data;
    const wchar_t* message;
  } cases[] = {
      {"not_jpeg", {0x12, 0xab, 0xff, 0xd8, 0x00, 0x00}, L"Not a JPEG file: starts with 0x12 0xab"},
      {"single_byte", {0x47}, L"Not a JPEG file: starts with 0x47 0x47"},
      {"cut_in_scan_data", Bytes(baseline.begin(), baseline.begin() + baseline.size() * 2 / 3),
       L"Invalid JPEG file structure: two SOI markers"},
      {"cut_before_eoi", Bytes(baseline.begin(), baseline.end() - 2),
       L"Invalid JPEG file structure: two SOI markers"},
      {"cut_in_header", Bytes(baseline.begin(), baseline.begin() + 30),
       L"Invalid JPEG file structure: two SOI markers"},
      // An APP0 whose length skips round the 100-byte frame back onto itself.
      {"marker_skipping_onto_itself", ZeroPadded({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 98}, 100),
       L"Premature end of input file"},
      {"marker_longer_than_frame", ZeroPadded({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF}, 20),
       L"Premature end of input file"},
  };
  for (const auto& c : cases) {
    const KestraLib::CException_CameraError error = FatalErrorOf(c.data);
    EXPECT_STREQ(error.GetWideMessage(), c.message) << c.name;
    EXPECT_STREQ(error.GetFile(), "ext\\jpeg\\jpeg") << c.name;
    EXPECT_STREQ(error.GetRevision(), "$Rev$") << c.name;
    EXPECT_EQ(error.GetLine(), 292) << c.name;
  }
}

TEST(JpegDecoder, UnsupportedComponentCountIsACameraError) {
  // A two-component JPEG has no colour space libjpeg can turn into BGR.
  Bytes samples(16 * 16 * 4, 128);
  Bytes jpeg = jpeg_test::FourComponentJpeg(16, 16, samples, jpeg_test::InkCoding::kPlainCmyk);
  // Patch the frame header's component count (SOF0: FF C0 len(2) P(1) Y(2) X(2) Nf(1)).
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 9] = 2;
      break;
    }
  const KestraLib::CException_CameraError error = FatalErrorOf(jpeg);
  EXPECT_STREQ(error.GetFile(), "ext\\jpeg\\jpeg");
}

// Peak resident memory of this process since ResetPeakMemory, in MiB.
long PeakMemoryMiB() {
  // VmHWM is the kernel's high-water mark of resident memory in kB, so dividing by 1024 gives MiB.
  // The number follows the six characters of the label.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
// Writing 5 to clear_refs resets the high-water mark to the current resident size. The temporary
// stream closes at the end of the statement, so the reset is done before the next decode.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The JPEG with its frame header (the first SOF0/SOF1/SOF2 marker) turned into marker sof
// declaring width x height.
Bytes WithFrameHeader(Bytes jpeg, std::uint8_t sof, int width, int height) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
      jpeg[i + 1] = sof;
      // Height comes before width, each with the high byte first: 30000 is 0x7530 and becomes
      // 0x75, 0x30. The compressed data stays that of the small picture.
      jpeg[i + 5] = std::uint8_t(height >> 8);
      jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8);
      jpeg[i + 8] = std::uint8_t(width);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A few bytes may declare any picture size. Sizes beyond the limits are refused as soon as
// libjpeg has read the frame header, and libjpeg's own memory for a frame within them is
// bounded: the process never grows by the declared size.
TEST(JpegDecoder, DeclaredSizesBeyondTheLimitsAreRefusedBeforeAllocating) {
  const Bytes picture = jpeg_test::TestPpm(64, 48);
  const Bytes baseline = jpeg_test::Cjpeg(picture, "-quality 85");
  const Bytes progressive = jpeg_test::Cjpeg(picture, "-quality 85 -progressive");
  // Without subsampling all three components keep full size, and progressive decoding must buffer
  // every coefficient: 8192 * 8192 * 3 values of 2 bytes are 384 MiB.
  const Bytes progressive444 = jpeg_test::Cjpeg(picture, "-quality 85 -progressive -sample 1x1");
  const Bytes cmyk = jpeg_test::FourComponentJpeg(16, 16, Bytes(16 * 16 * 4, 100), jpeg_test::InkCoding::kPlainCmyk);
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"baseline_23000x30000", WithFrameHeader(baseline, 0xC0, 23000, 30000)},
      {"baseline_26000x26000", WithFrameHeader(baseline, 0xC0, 26000, 26000)},
      {"baseline_16000x16000_pixels_beyond", WithFrameHeader(baseline, 0xC0, 16000, 16000)},
      {"arithmetic_progressive_cmyk_64495x54288", WithFrameHeader(cmyk, 0xCA, 64495, 54288)},
      {"progressive_65500x65500", WithFrameHeader(progressive, 0xC2, 65500, 65500)},
      // Within the size limits, beyond libjpeg's budget for coefficient buffers.
      {"progressive_444_8192x8192", WithFrameHeader(progressive444, 0xC2, 8192, 8192)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The high-water mark never falls by itself, so without a reset one case would carry over into
    // the next.
    ResetPeakMemory();
    const KestraLib::CException_CameraError error = FatalErrorOf(c.data);
    EXPECT_STREQ(error.GetFile(), "ext\\jpeg\\jpeg");
    CJpegDecoder recorded(JpegBuild::kRecorded);
    EXPECT_FALSE(recorded.Decode(nullptr, c.data.data(), c.data.size()));
    EXPECT_FALSE(recorded.HoldsPicture());
    // Even the smallest declared size, 8192 x 8192 at 3 bytes a pixel, would take 192 MiB, so
    // staying under 100 shows that no declared picture was filled in.
    EXPECT_LT(PeakMemoryMiB(), 100);
  }
}

// Zero bytes give false in both builds, even in the one that throws for libjpeg errors; the size
// decides, whether or not the pointer is null.
TEST(JpegDecoder, EmptyDataIsRefusedAtOnce) {
  const std::uint8_t byte = 0xFF;
  for (JpegBuild build : {JpegBuild::kJpeg, JpegBuild::kRecorded}) {
    CJpegDecoder decoder(build);
    EXPECT_FALSE(decoder.Decode(nullptr, &byte, 0));
    EXPECT_FALSE(decoder.Decode(nullptr, nullptr, 0));
    EXPECT_FALSE(decoder.HoldsPicture());
  }
}

TEST(JpegDecoder, RecordedBuildAnswersFalseForFatalErrorsAndTrailingData) {
  const Bytes baseline = jpeg_test::Cjpeg(jpeg_test::TestPpm(48, 32), "-quality 85");
  auto withTail = [&](std::size_t extra) {
    Bytes data = baseline;
    data.insert(data.end(), extra, 0x00);
    return data;
  };
  const struct {
    const char* name;
    Bytes data;
    bool recorded;  // what DecodeRecorded answers
  } cases[] = {
      {"whole", baseline, true},
      {"one_trailing_byte", withTail(1), true},
      // libjpeg has read the end-of-image marker with the last row: what is left unread is
      // the trailing bytes. Up to 4 pass; 5 are data of something else.
      {"four_trailing_bytes", withTail(4), true},
      {"five_trailing_bytes", withTail(5), false},
      {"many_trailing_bytes", withTail(64), false},
      {"not_jpeg", {0x00, 0x01, 0x02}, false},
      {"cut_short", Bytes(baseline.begin(), baseline.begin() + baseline.size() / 2), false},
  };
  for (const auto& c : cases) {
    CJpegDecoder recorded(JpegBuild::kRecorded);
    bool answer = false;
    // EXPECT_NO_THROW is needed as well as the answer: after an exception answer would still be
    // false, which is what the failing cases expect.
    EXPECT_NO_THROW(answer = recorded.Decode(nullptr, c.data.data(), c.data.size())) << c.name;
    EXPECT_EQ(answer, c.recorded) << c.name;
  }
  // DecodeJpeg does not look at what follows the picture.
  CJpegDecoder current;
  const Bytes tail = withTail(64);
  EXPECT_TRUE(current.Decode(nullptr, tail.data(), tail.size()));
}

// The slot has the size and row order that the default build would fill in place, so its being
// ignored is due to the build alone.
TEST(JpegDecoder, RecordedBuildAlwaysDecodesIntoItsOwnPicture) {
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(32, 16), "-quality 85");
  platform::CImage slot;
  ASSERT_TRUE(slot.Create(32, 16, 24));
  CJpegDecoder decoder(JpegBuild::kRecorded);
  ASSERT_TRUE(decoder.Decode(&slot, jpeg.data(), jpeg.size()));
  EXPECT_TRUE(decoder.DecodedIntoOwnPicture());
  EXPECT_EQ(Bytes(slot.GetBufferSize(), 0), PixelsOf(slot));
  int width = 0, height = 0;
  EXPECT_TRUE(PixelsOf(decoder.GetPicture()) == jpeg_test::DjpegBmpPixels(jpeg, width, height));
}

}  // namespace
}  // namespace MyCamera
