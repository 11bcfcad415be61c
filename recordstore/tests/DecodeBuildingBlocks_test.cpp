// The building blocks of the decoding that stand alone: JPEG encoding into a fixed buffer, the encoding
// pipeline, the decode index map and the configuration block.
#include "recordfixture/RecordFileFixture.h"
#include "recordings/Recordings.h"
#include "recordstore/CDecodeIndexBuilder.h"
#include "recordstore/CJpegEncodePipeline.h"
#include "recordstore/CKesJPEGEncoder.h"
#include "recordstore/ConfigurationBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using recordings::Bytes;

// A picture with smooth gradients and a few sharp coloured edges.
platform::CImage TestImage(int width, int height, bool topDown = false) {
  platform::CImage image;
  // A negative height makes the rows run top-down. SetPixel goes by coordinates, so both layouts
  // hold the same picture.
  EXPECT_TRUE(image.Create(width, topDown ? -height : height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Bars 16 pixels wide: x from 0 to 15 gets blue 200, 16 to 31 gets 40, and so on.
      const bool bar = (x / 16) % 2 == 0;
      image.SetPixel(x, y, platform::RGB(std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height),
                                         bar ? 200 : 40));
    }
  return image;
}

// The picture's pixels as packed BGR rows, top first.
Bytes Packed(const platform::CImage& image) {
  Bytes bgr;
  for (int y = 0; y < image.GetHeight(); ++y) {
    // The address is asked for each row, so neither row direction nor padding matters: at width
    // 161 exactly 483 bytes are copied.
    const std::uint8_t* row = image.GetPixelAddress(0, y);
    bgr.insert(bgr.end(), row, row + image.GetWidth() * 3);
  }
  return bgr;
}

// size goes in as the room in the buffer and comes out as the length of the JPEG. A failed
// encoding gives an empty result.
Bytes Encode(const platform::CImage& image, std::uint32_t capacity, bool* ok = nullptr) {
  Bytes buffer(capacity);
  std::uint32_t size = capacity;
  const bool encoded = CKesJPEGEncoder().Encode(buffer.data(), size, image);
  if (ok) *ok = encoded;
  buffer.resize(encoded ? size : 0);
  return buffer;
}

TEST(JpegEncoder, BottomUpAndTopDownPicturesGiveTheSameFaithfulJpeg) {
  // Odd width: rows carry padding bytes that must not reach the JPEG.
  const platform::CImage bottomUp = TestImage(161, 97);
  const platform::CImage topDown = TestImage(161, 97, true);
  bool ok = false;
  const Bytes a = Encode(bottomUp, 1 << 20, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Encode(topDown, 1 << 20), a);
  ASSERT_GE(a.size(), 4u);
  // A JPEG starts with the marker FF D8 and ends with FF D9. Finding the end marker in the last
  // two bytes also shows that the returned size is exact.
  EXPECT_EQ(a[0], 0xFF);
  EXPECT_EQ(a[1], 0xD8);
  EXPECT_EQ(a[a.size() - 2], 0xFF);
  EXPECT_EQ(a.back(), 0xD9);
  recordings::CBgrPicture decoded;
  ASSERT_TRUE(recordings::DecodeJpeg(a, decoded));
  ASSERT_EQ(decoded.width, 161);
  ASSERT_EQ(decoded.height, 97);
  const Bytes expected = Packed(bottomUp);
  // JPEG is lossy, so the pixels are compared by signal-to-noise ratio and not byte by byte.
  EXPECT_GE(recordings::Psnr(decoded.bgr.data(), expected.data(), expected.size()), 35.0);
}

TEST(JpegEncoder, RefusesWhatCannotBeEncodedIntoTheBuffer) {
  const platform::CImage image = TestImage(64, 48);
  // Encoded with ample room first, to learn the exact size that the capacities below are built
  // from.
  const Bytes whole = Encode(image, 1 << 20);
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* name;
    std::uint32_t capacity;
    bool expected;
  } cases[] = {
      {"exactly_the_jpeg", std::uint32_t(whole.size()), true},
      {"one_byte_short", std::uint32_t(whole.size() - 1), false},
      {"header_only_room", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to the wrong answer, so that the check cannot pass on a value nobody wrote.
    bool ok = !c.expected;
    const Bytes jpeg = Encode(image, c.capacity, &ok);
    EXPECT_EQ(ok, c.expected);
    if (c.expected) {
      EXPECT_EQ(jpeg, whole);
    }
  }
  std::uint8_t byte = 0;
  std::uint32_t size = 0;
  EXPECT_FALSE(CKesJPEGEncoder().Encode(&byte, size, image));
  size = 1 << 20;
  EXPECT_FALSE(CKesJPEGEncoder().Encode(nullptr, size, image));
  Bytes buffer(1 << 20);
  size = std::uint32_t(buffer.size());
  EXPECT_FALSE(CKesJPEGEncoder().Encode(buffer.data(), size, platform::CImage()));
  EXPECT_EQ(size, buffer.size());  // untouched on failure
}

// --- Encoding pipeline -------------------------------------------------------------------

std::unique_ptr<KestraLib::CPicture> NumberedPicture(int n) {
  // The width runs from 32 to 38 and the corner pixel carries n, so neighbouring pictures differ
  // in size and a swapped order shows: picture 3 is 35 wide, picture 7 is 32 again.
  platform::CImage image = TestImage(32 + n % 7, 24);
  image.SetPixel(0, 0, platform::RGB(std::uint8_t(n), 0, 0));
  return KestraLib::CPicture::Create(std::move(image), KestraLib::CTimeStamp());
}

TEST(JpegEncodePipeline, HandsJpegsBackInSubmissionOrderWithAnyNumberOfWorkers) {
  constexpr int kPictures = 40;
  std::vector<Bytes> expected;
  // The reference comes from the encoder alone, one picture after the other, without the pipeline.
  for (int n = 0; n < kPictures; ++n) expected.push_back(Encode(NumberedPicture(n)->GetImage(), 1 << 20));
  for (unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(workers);
    CJpegEncodePipeline pipeline(workers, 1 << 20);
    std::vector<Bytes> got;
    const auto sink = [&](const std::uint8_t* jpeg, std::uint32_t size) {
      got.emplace_back(jpeg, jpeg + size);
      return true;
    };
    for (int n = 0; n < kPictures; ++n) {
      auto recycled = pipeline.TakeFreePicture();  // pictures come back once encoded
      if (recycled) {
        EXPECT_FALSE(recycled->GetImage().IsNull());
      }
      // With 3 workers the tenth call (n = 9) must leave at least 10 - 3 - 1 = 6 JPEGs with the
      // sink; with none, 9.
      ASSERT_TRUE(pipeline.Submit(NumberedPicture(n), sink));
      // Never more in flight than the workers and one more.
      EXPECT_GE(int(got.size()), n + 1 - int(workers) - 1);
    }
    // Finish hands over what is still in flight; only after it can all 40 JPEGs be expected.
    ASSERT_TRUE(pipeline.Finish(sink));
    EXPECT_EQ(got, expected);
  }
}

TEST(JpegEncodePipeline, APictureTooLargeForTheBufferOrARefusedJpegStopsIt) {
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    {
      CJpegEncodePipeline pipeline(workers, 600);  // a 32x24 picture needs more
      const auto sink = [](const std::uint8_t*, std::uint32_t) { return true; };
      // With workers the failure may show in a later Submit or only in Finish, so the calls are
      // chained and just one of them has to fail.
      bool ok = pipeline.Submit(NumberedPicture(1), sink);
      ok = ok && pipeline.Submit(NumberedPicture(2), sink);
      EXPECT_FALSE(ok && pipeline.Finish(sink));
      EXPECT_FALSE(pipeline.Submit(NumberedPicture(3), sink));  // stays failed
    }
    {
      CJpegEncodePipeline pipeline(workers, 1 << 20);
      int taken = 0;
      // Accepts two JPEGs and refuses the third. The count must then stay at 3: after a refusal
      // the sink is not called again.
      const auto sink = [&](const std::uint8_t*, std::uint32_t) { return ++taken < 3; };
      bool ok = true;
      for (int n = 0; n < 10 && ok; ++n) ok = pipeline.Submit(NumberedPicture(n), sink);
      EXPECT_FALSE(ok && pipeline.Finish(sink));
      EXPECT_EQ(taken, 3);
    }
  }
}

// A conversion a decoder left: writes picture n into the image (or fails) and notes the thread.
class CNumberedConversion final : public KestraLib::IPictureConversion {
 public:
  CNumberedConversion(int n, bool fails) : m_n(n), m_fails(fails) {}
  bool ConvertInto(platform::CImage& image) override {
    // Noted before the possible failure, so the thread is known in both cases.
    thread = std::this_thread::get_id();
    if (m_fails) return false;
    image = std::move(NumberedPicture(m_n)->GetImage());
    return true;
  }
  // The object deletes itself, so it has to be made with new.
  void Destroy() noexcept override { delete this; }
  int m_n;
  bool m_fails;
  std::thread::id thread;
};

// Pictures that come with their decoder's conversion are converted by the workers, off the
// caller's thread, before they are encoded; the conversion comes back with its picture, and a
// failed conversion stops the pipeline as a failed encoding does.
TEST(JpegEncodePipeline, ConversionsRunOnTheWorkersBeforeEncoding) {
  constexpr int kPictures = 12;
  std::vector<Bytes> expected;
  for (int n = 0; n < kPictures; ++n) expected.push_back(Encode(NumberedPicture(n)->GetImage(), 1 << 20));
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    CJpegEncodePipeline pipeline(workers, 1 << 20);
    std::vector<Bytes> got;
    const auto sink = [&](const std::uint8_t* jpeg, std::uint32_t size) {
      got.emplace_back(jpeg, jpeg + size);
      return true;
    };
    for (int n = 0; n < kPictures; ++n) {
      KestraLib::PictureConversionPtr conversion;
      auto picture = pipeline.TakeFreePicture(conversion);
      if (picture) {
        ASSERT_NE(conversion, nullptr);
        auto* ours = static_cast<CNumberedConversion*>(conversion.get());
        // Without workers the conversion runs inside the caller's own calls, so the thread is the
        // same; with workers it must be another.
        EXPECT_EQ(ours->thread == std::this_thread::get_id(), workers == 0);
        // A recycled conversion still has the number of its earlier picture and would write that
        // one again.
        ours->m_n = n;
      } else {
        // The image starts empty and the encoder refuses an empty image, so a picture that skipped
        // its conversion could not pass.
        picture = KestraLib::CPicture::Create(platform::CImage(), KestraLib::CTimeStamp());
        conversion.reset(new CNumberedConversion(n, false));
      }
      ASSERT_TRUE(pipeline.Submit(std::move(picture), std::move(conversion), sink));
    }
    ASSERT_TRUE(pipeline.Finish(sink));
    EXPECT_EQ(got, expected);

    // This sink accepts everything, so a refused JPEG cannot be what stops the pipeline here.
    const auto nothing = [](const std::uint8_t*, std::uint32_t) { return true; };
    KestraLib::PictureConversionPtr failing(new CNumberedConversion(0, true));
    bool ok = pipeline.Submit(KestraLib::CPicture::Create(platform::CImage(), KestraLib::CTimeStamp()),
                              std::move(failing), nothing);
    EXPECT_FALSE(ok && pipeline.Finish(nothing));
  }
}

// Finish is left out on purpose: the destructor meets the work at the end of the scope. Four
// pictures are the three workers' share and one more, the most that may be in flight.
TEST(JpegEncodePipeline, DestroyedWithPicturesInFlightStopsCleanly) {
  CJpegEncodePipeline pipeline(3, 1 << 20);
  const auto sink = [](const std::uint8_t*, std::uint32_t) { return true; };
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(pipeline.Submit(NumberedPicture(n), sink));
}

// --- Decode index map ----------------------------------------------------------------------

TEST(DecodeIndexMap, EveryFrameMapsToThePictureItGaveOrTheLastOneBefore) {
  using Map = CDecodeIndexBuilder::Map;
  struct Case {
    const char* name;
    std::vector<bool> appended;
    // An entry holds the source frame, then the index of its picture and the source frame that
    // gave it: {3, {1, 3}} says that frame 3 shows picture 1, made from frame 3 itself.
    Map expected;
  } cases[] = {
      {"every_frame_a_picture", {true, true, true}, {{0, {0, 0}}, {1, {1, 1}}, {2, {2, 2}}}},
      // P frames before the first IDR give no picture: they map to the first one, and the
      // later frames are not shifted.
      {"no_picture_before_the_first_key_frame",
       {false, false, true, true, true},
       {{0, {0, 2}}, {1, {0, 2}}, {2, {0, 2}}, {3, {1, 3}}, {4, {2, 4}}}},
      // Key-frame sampling: only key frames are decoded; the others show the last key frame.
      {"key_frames_only",
       {true, false, false, true, false},
       {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}, {3, {1, 3}}, {4, {1, 3}}}},
      {"a_key_frame_without_picture", {true, false, false, true}, {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}, {3, {1, 3}}}},
      {"no_picture_at_all", {false, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDecodeIndexBuilder builder;
    // Frames are added in order, with or without a picture. For true, false, false, true the
    // frames 1 and 2 fall back to picture 0, and frame 3 opens picture 1. If no frame gives a
    // picture, the map stays empty.
    for (std::uint32_t i = 0; i < c.appended.size(); ++i) builder.Add(i, c.appended[i]);
    EXPECT_EQ(builder.Take(), c.expected);
  }
}

// --- Configuration block -------------------------------------------------------------------

TEST(ConfigurationBlock, ReadsThePairsAndKeepsTheFirstValueOfAKey) {
  const Bytes block = recordfixture::ConfigBlock(
      {{u"Format", u"H264"}, {u"Resolution", u"640*480"}, {u"Format", u"MPEG4"}, {u"Name", u"\u30AB"}});
  // The map is not empty beforehand: the reader must add to it and leave Fps alone.
  KestraLib::TextMap map{{L"Fps", L"5"}};
  ASSERT_TRUE(ReadConfigurationBlock(block.data(), std::uint32_t(block.size()), map));
  const KestraLib::TextMap expected{
      {L"Format", L"H264"}, {L"Resolution", L"640*480"}, {L"Fps", L"5"}, {L"Name", L"\u30AB"}};
  EXPECT_EQ(map, expected);
}

TEST(ConfigurationBlock, RecordsThatAreNoBlockAndPairsOutsideTheRecord) {
  const Bytes good = recordfixture::ConfigBlock({{u"Format", u"H264"}, {u"Transport", u"RTP"}});
  // Three bytes less cut into the last value, "RTP", so that pair is dropped and Format stays.
  const auto cut = [&](std::size_t bytes) { return Bytes(good.begin(), good.end() - std::ptrdiff_t(bytes)); };
  // Overwrites one little-endian word: at 8 the pair count, at 12 the length of the first key, and
  // at 12 + 4 + 12 = 28, behind the 12 bytes of "Format", the length of its value.
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int k = 0; k < 4; ++k) b[at + k] = std::uint8_t(value >> (8 * k));
    return b;
  };
  Bytes noMagic = good;
  noMagic[0] = 'X';
  struct Case {
    const char* name;
    Bytes record;
    bool isBlock;
    std::size_t pairs;
  } const cases[] = {
      {"whole", good, true, 2},
      {"no_magic", noMagic, false, 0},
      {"shorter_than_20_bytes", Bytes(good.begin(), good.begin() + 19), false, 0},
      // The record must hold its length word less 4 bytes; a pair cut off is dropped.
      {"cut_within_the_allowance", cut(3), true, 1},
      {"cut_beyond_the_allowance", cut(5), false, 0},
      {"count_beyond_the_pairs", patched(8, 0x7FFFFFFF), true, 2},
      {"key_length_beyond_the_record", patched(12, 0xFFFFFFF0), true, 0},
      {"value_length_beyond_the_record", patched(12 + 4 + 12, 0x10000), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestraLib::TextMap map;
    EXPECT_EQ(ReadConfigurationBlock(c.record.data(), std::uint32_t(c.record.size()), map), c.isBlock);
    // Checked apart from the result, since a block whose first text does not fit is still a block,
    // with 0 pairs.
    EXPECT_EQ(map.size(), c.pairs);
  }
}

}  // namespace
