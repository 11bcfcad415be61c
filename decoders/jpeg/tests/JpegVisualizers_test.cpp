// DecodeJpeg.so and DecodeRecorded.so through the test host: configuration checks, pictures
// against djpeg, the caller's picture in VisualizeInto, what each build throws, and the
// operations that need no decoding.
#include "testhost/TestHost.h"

#include "KestraLib/Decoder.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"
#include "jpeg/MotionVisualizer.h"
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace KestraLib;
using jpeg_test::Bytes;

// What differs between the two modules, as their callers see it.
struct ModuleCase {
  const wchar_t* library;
  bool recorded;
  const char* imageRevision;
  const char* motionRevision;
  int getMotionConfigLine, setMotionConfigLine, motionVisualizeLine;
  // VisualizeInto reports a different line depending on whether the caller passed a picture;
  // DecodeRecorded uses 151 for both.
  int intoPictureLine, intoNewLine;
};
// Expected throw sites, kept by hand in step with the tables behind DecodeJpegRules and
// DecodeRecordedRules: a line number changed there must change here too. The image visualizer's
// lines, 55, 67 and 82, are the same in both modules and appear as literals in the tests.
const ModuleCase kModules[] = {
    {L"DecodeJpeg", false, "$Rev: 1050 $", "$Rev: 1039 $", 60, 74, 101, 157, 173},
    {L"DecodeRecorded", true, "$Rev: 227 $", "$Rev: 650 $", 62, 76, 103, 151, 151},
};
void PrintTo(const ModuleCase& c, std::ostream* out) { *out << (c.recorded ? "DecodeRecorded" : "DecodeJpeg"); }

// Two distinct times, so a picture that kept the stamp of an earlier frame is noticed.
const CTimeStamp kTime(2024, 5, 6, 7, 8, 9, 123);
const CTimeStamp kLater(2024, 5, 6, 7, 8, 10, 456);

// The exception f throws as E (a failure when it throws none or another kind).
template <class E>
std::unique_ptr<CException> ThrownAs(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& error) {
    // The clone is owned by the caller and stays valid after the handler has ended; failures give
    // null, which callers test first.
    return error.Clone();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "unexpected exception: " << other.what();
    return nullptr;
  }
  ADD_FAILURE() << "no exception";
  return nullptr;
}

bool StartsWith(const wchar_t* text, const std::wstring& start) {
  return std::wstring(text).compare(0, start.size(), start) == 0;
}

Bytes PixelsOf(const CPicture& picture) {
  const platform::CImage& image = picture.GetImage();
  return Bytes(image.GetBuffer(), image.GetBuffer() + image.GetBufferSize());
}

// Runs each test once per module, with objects obtained through the test host by library name.
// Expected values come from the ModuleCase parameter, and tests branch on recorded where the
// modules differ in behaviour.
class JpegModuleTest : public ::testing::TestWithParam<ModuleCase> {
 protected:
  KestraTest::PluginPtr<IImageVisualizer> MakeImage() {
    auto object = host.Create<IImageVisualizer>(GetParam().library);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_NE(object, nullptr);
    return object;
  }
  // A motion visualizer configured for "MJpeg".
  KestraTest::PluginPtr<IMotionVisualizer> MakeMotion() {
    auto object = host.Create<IMotionVisualizer>(GetParam().library);
    EXPECT_NE(object, nullptr);
    // The format MJpeg passes in both modules; DecodeRecorded's Initialize would take others too.
    if (object) object->Initialize({}, CMotionConfig(L"MJpeg", L"HTTP"));
    return object;
  }
  static IMotionVisualizerEx& Ex(IMotionVisualizer& visualizer) {
    auto* ex = dynamic_cast<IMotionVisualizerEx*>(&visualizer);
    EXPECT_NE(ex, nullptr);
    return *ex;
  }
  // "decompressJpeg fail." from the motion visualizer, of the build's class.
  void ExpectDecompressFail(const std::function<void()>& f, const char* source, const char* revision, int line) {
    // Mirrors ThrowDecompressFail: DecodeRecorded throws a logic error, DecodeJpeg a camera error,
    // with the same text.
    std::unique_ptr<CException> error = GetParam().recorded ? ThrownAs<CException_LogicError>(f)
                                                            : ThrownAs<CException_CameraError>(f);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(StartsWith(error->GetWideMessage(), L"decompressJpeg fail.")) << error->what();
    EXPECT_STREQ(error->GetFile(), source);
    EXPECT_STREQ(error->GetRevision(), revision);
    EXPECT_EQ(error->GetLine(), line);
  }

  // As a fixture member the host outlives the objects a test creates, since the locals of the test
  // body are destroyed first.
  KestraTest::CTestHost host;
};

// Covers the getter before any configuration, an accepted configuration and refused ones. A
// refusal must leave the earlier configuration in force, which is why the getter is asked again
// after each.
TEST_P(JpegModuleTest, ImageConfigurationIsCheckedExactly) {
  const ModuleCase& m = GetParam();
  auto image = MakeImage();
  const auto missing = ThrownAs<CException_LogicError>([&] { image->GetImageConfig(); });
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(StartsWith(missing->GetWideMessage(), L"SetImageConfigを実行して初期化する必要があります。"));
  EXPECT_EQ(missing->GetLine(), 55);
  EXPECT_STREQ(missing->GetRevision(), m.imageRevision);

  const CImageConfig accepted(L"Jpeg", L"HTTP", 640, 480);
  image->Initialize({}, accepted);
  ASSERT_NE(image->GetImageConfig(), nullptr);
  EXPECT_EQ(*image->GetImageConfig(), accepted);

  // The comparison is exact, so other capitals, a trailing space and the motion format name are
  // refused, and so is an empty format.
  for (const wchar_t* format : {L"jpeg", L"JPEG", L"Jpeg ", L"MJpeg", L""}) {
    const auto refused = ThrownAs<CException_CameraDataError>([&] { image->SetImageConfig(CImageConfig(format, L"HTTP")); });
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused->GetWideMessage(), L"無効なImageConfigです。");
    EXPECT_STREQ(refused->GetFile(), "ImageVisualizer");
    EXPECT_STREQ(refused->GetRevision(), m.imageRevision);
    EXPECT_EQ(refused->GetLine(), 67);
    EXPECT_EQ(*image->GetImageConfig(), accepted) << "the old holder stays";
  }
  // Without Image.Format: the key-value list's missing-key error.
  EXPECT_NE(ThrownAs<CException_LogicError>([&] { image->SetImageConfig(CImageConfig()); }), nullptr);
  // The missing key throws a different class, but must likewise leave the accepted configuration
  // in place.
  EXPECT_EQ(*image->GetImageConfig(), accepted);
}

TEST_P(JpegModuleTest, MotionConfigurationIsCheckedExactly) {
  const ModuleCase& m = GetParam();
  auto motion = host.Create<IMotionVisualizer>(m.library);
  ASSERT_NE(motion, nullptr);
  const auto missing = ThrownAs<CException_LogicError>([&] { motion->GetMotionConfig(); });
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(StartsWith(missing->GetWideMessage(), L"SetMotionConfigを実行して初期化する必要があります。"));
  EXPECT_EQ(missing->GetLine(), m.getMotionConfigLine);
  EXPECT_STREQ(missing->GetRevision(), m.motionRevision);

  const CMotionConfig accepted(L"MJpeg", L"HTTP", L"10");
  motion->SetMotionConfig(accepted);
  EXPECT_EQ(*motion->GetMotionConfig(), accepted);
  // The empty configuration gives the same camera data error as a wrong format, because
  // SetMotionConfig tests IsValid before it reads the format; the image visualizer reports a
  // missing key instead.
  for (const CMotionConfig& config : {CMotionConfig(), CMotionConfig(L"mjpeg", L"HTTP"), CMotionConfig(L"MJPEG", L"HTTP"),
                                      CMotionConfig(L"MJpeg ", L"HTTP"), CMotionConfig(L"Jpeg", L"HTTP")}) {
    const auto refused = ThrownAs<CException_CameraDataError>([&] { motion->SetMotionConfig(config); });
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused->GetWideMessage(), L"受け入れられないmotionConfigが指定されました。");
    EXPECT_STREQ(refused->GetFile(), "MotionVisualizer");
    EXPECT_STREQ(refused->GetRevision(), m.motionRevision);
    EXPECT_EQ(refused->GetLine(), m.setMotionConfigLine);
    EXPECT_EQ(*motion->GetMotionConfig(), accepted) << "the old holder stays";
  }

  // Initialize checks the format in DecodeJpeg only.
  auto fresh = host.Create<IMotionVisualizer>(m.library);
  const CMotionConfig h264(L"H264", L"RTP");
  if (m.recorded) {
    // Here Initialize builds the holder without looking at the format, so H264 is stored and
    // returned as given.
    fresh->Initialize({}, h264);
    EXPECT_EQ(*fresh->GetMotionConfig(), h264);
  } else {
    EXPECT_NE(ThrownAs<CException_CameraDataError>([&] { fresh->Initialize({}, h264); }), nullptr);
  }
}

TEST_P(JpegModuleTest, PicturesEqualDjpegWithTheirTimeStamps) {
  // 642 pixels need 1926 bytes, padded to 1928, so the comparison covers rows with padding as
  // well.
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(642, 40), "-quality 85");
  int width = 0, height = 0;
  const Bytes expected = jpeg_test::DjpegBmpPixels(jpeg, width, height);

  auto image = MakeImage();
  image->Initialize({}, CImageConfig(L"Jpeg", L"HTTP"));
  const auto still = image->Visualize(KestraTest::MakeBlock(jpeg, kTime));
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->GetImage().GetPitch(), -1928);
  EXPECT_TRUE(PixelsOf(*still) == expected);
  EXPECT_EQ(still->GetTimeStamp(), kTime);

  auto motion = MakeMotion();
  const auto picture = motion->Visualize(KestraTest::MakeFrame(jpeg, kLater));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(PixelsOf(*picture) == expected);
  EXPECT_EQ(picture->GetTimeStamp(), kLater);

  // A null picture makes VisualizeInto create one, with the frame's time stamp.
  std::unique_ptr<CPicture> into;
  EXPECT_TRUE(Ex(*motion).VisualizeInto(into, KestraTest::MakeFrame(jpeg, kTime)));
  ASSERT_NE(into, nullptr);
  EXPECT_TRUE(PixelsOf(*into) == expected);
  EXPECT_EQ(into->GetTimeStamp(), kTime);
}

// Passes one picture through three frames, the first creating it, the second of the same size and
// the third larger. The CPicture object must stay the same throughout, while its image may be
// filled in place or replaced.
TEST_P(JpegModuleTest, VisualizeIntoAlwaysLeavesThisFramesPixels) {
  const Bytes first = jpeg_test::Cjpeg(jpeg_test::TestPpm(64, 32, 1), "-quality 85");
  const Bytes second = jpeg_test::Cjpeg(jpeg_test::TestPpm(64, 32, 9), "-quality 40");
  const Bytes larger = jpeg_test::Cjpeg(jpeg_test::TestPpm(80, 48), "-quality 85");
  int width = 0, height = 0;
  const Bytes secondPixels = jpeg_test::DjpegBmpPixels(second, width, height);
  const Bytes largerPixels = jpeg_test::DjpegBmpPixels(larger, width, height);

  auto motion = MakeMotion();
  std::unique_ptr<CPicture> picture;
  ASSERT_TRUE(Ex(*motion).VisualizeInto(picture, KestraTest::MakeFrame(first, kTime)));
  const CPicture* holder = picture.get();
  const std::uint8_t* bits = picture->GetImage().GetBuffer();

  // The same size: DecodeJpeg writes into the caller's image itself.
  ASSERT_TRUE(Ex(*motion).VisualizeInto(picture, KestraTest::MakeFrame(second, kLater)));
  EXPECT_EQ(picture.get(), holder);
  // DecodeRecorded decodes into its own picture and then assigns it to the caller's, so the buffer
  // address is not pinned there.
  if (!GetParam().recorded) {
    EXPECT_EQ(picture->GetImage().GetBuffer(), bits);
  }
  EXPECT_TRUE(PixelsOf(*picture) == secondPixels);
  EXPECT_EQ(picture->GetTimeStamp(), kLater);

  // Another size: the caller's picture gets the new picture.
  ASSERT_TRUE(Ex(*motion).VisualizeInto(picture, KestraTest::MakeFrame(larger, kTime)));
  EXPECT_EQ(picture.get(), holder);
  EXPECT_EQ(picture->GetImage().GetWidth(), 80);
  EXPECT_EQ(picture->GetImage().GetHeight(), 48);
  EXPECT_TRUE(PixelsOf(*picture) == largerPixels);
  EXPECT_EQ(picture->GetTimeStamp(), kTime);
}

// Pins class, text, source, revision and line of each failure. Empty input fails alike in both
// modules but for the class; bytes that are not a JPEG, or that follow one, are where they part.
TEST_P(JpegModuleTest, FailedDecodesThrowByBuild) {
  const ModuleCase& m = GetParam();
  const Bytes garbage = {0x12, 0xab, 0x00, 0x00};
  Bytes trailing = jpeg_test::Cjpeg(jpeg_test::TestPpm(32, 16), "-quality 85");
  // 64 bytes are well over the 4 trailing bytes that DecodeRecorded lets pass.
  trailing.insert(trailing.end(), 64, 0x00);
  auto motion = MakeMotion();
  auto image = MakeImage();
  image->Initialize({}, CImageConfig(L"Jpeg", L"HTTP"));

  // Empty frames and blocks: "decompressJpeg fail." at once.
  ExpectDecompressFail([&] { motion->Visualize(KestraTest::MakeFrame({}, kTime)); }, "MotionVisualizer",
                       m.motionRevision, m.motionVisualizeLine);
  ExpectDecompressFail([&] { image->Visualize(KestraTest::MakeBlock({}, kTime)); }, "ImageVisualizer",
                       m.imageRevision, 82);
  std::unique_ptr<CPicture> none;
  ExpectDecompressFail([&] { Ex(*motion).VisualizeInto(none, KestraTest::MakeFrame({}, kTime)); },
                       "MotionVisualizer", m.motionRevision, m.intoNewLine);
  // The throw comes before a picture is created, so the caller's pointer stays null.
  EXPECT_EQ(none, nullptr);
  std::unique_ptr<CPicture> some = CPicture::Create(platform::CImage(), kTime);
  ExpectDecompressFail([&] { Ex(*motion).VisualizeInto(some, KestraTest::MakeFrame({}, kLater)); },
                       "MotionVisualizer", m.motionRevision, m.intoPictureLine);
  // The stamp is set only after a successful decode, so the failed frame's kLater must not appear.
  EXPECT_EQ(some->GetTimeStamp(), kTime);

  if (m.recorded) {
    // libjpeg's errors and data after the picture make the decode fail.
    ExpectDecompressFail([&] { motion->Visualize(KestraTest::MakeFrame(garbage, kTime)); }, "MotionVisualizer",
                         m.motionRevision, m.motionVisualizeLine);
    ExpectDecompressFail([&] { motion->Visualize(KestraTest::MakeFrame(trailing, kTime)); }, "MotionVisualizer",
                         m.motionRevision, m.motionVisualizeLine);
    ExpectDecompressFail([&] { image->Visualize(KestraTest::MakeBlock(garbage, kTime)); }, "ImageVisualizer",
                         m.imageRevision, 82);
  } else {
    // libjpeg's own message, from its throw site.
    for (auto call : std::vector<std::function<void()>>{
             [&] { motion->Visualize(KestraTest::MakeFrame(garbage, kTime)); },
             [&] { image->Visualize(KestraTest::MakeBlock(garbage, kTime)); },
             [&] { Ex(*motion).VisualizeInto(some, KestraTest::MakeFrame(garbage, kTime)); }}) {
      // The visualizer lets libjpeg's exception through unchanged: file and line are those of the
      // libjpeg error, not of MotionVisualizer or ImageVisualizer.
      const auto error = ThrownAs<CException_CameraError>(call);
      ASSERT_NE(error, nullptr);
      EXPECT_STREQ(error->GetWideMessage(), L"Not a JPEG file: starts with 0x12 0xab");
      EXPECT_STREQ(error->GetFile(), "ext\\jpeg\\jpeg");
      EXPECT_EQ(error->GetLine(), 292);
    }
    // DecodeJpeg ignores what follows the end of the picture, so the same bytes decode here.
    EXPECT_NE(motion->Visualize(KestraTest::MakeFrame(trailing, kTime)), nullptr);
  }
  // The holders stay.
  EXPECT_NE(motion->GetMotionConfig(), nullptr);
  // A bad frame does not cost the configuration; decoding can go on with the next one.
  EXPECT_NE(image->GetImageConfig(), nullptr);
}

TEST_P(JpegModuleTest, FramesAreTheirOwnJpegAndKeyFrames) {
  auto motion = host.Create<IMotionVisualizer>(GetParam().library);
  ASSERT_NE(motion, nullptr);
  // None of these needs a configuration.
  EXPECT_TRUE(motion->IsEx());
  // Not a complete JPEG: neither the key frame test nor ToJpeg may depend on decoding it.
  const Bytes bytes = {0xFF, 0xD8, 0x01, 0x02, 0x03};
  auto frame = KestraTest::MakeFrame(bytes, kTime);
  EXPECT_TRUE(motion->IsKeyFrame(*frame));
  // Taken before the move, to show that ToJpeg returns the same object and not a copy.
  const CBinary* given = frame.get();
  const auto jpeg = motion->ToJpeg(std::move(frame));
  ASSERT_EQ(jpeg.get(), given);
  EXPECT_EQ(KestraTest::BytesOf(*jpeg), bytes);
  EXPECT_EQ(jpeg->GetTimeStamp(), kTime);
  motion->Reset();
  EXPECT_EQ(motion->ToJpeg(nullptr), nullptr);
}

TEST_P(JpegModuleTest, DecodingBeforeConfigurationIsALogicError) {
  auto motion = host.Create<IMotionVisualizer>(GetParam().library);
  auto image = host.Create<IImageVisualizer>(GetParam().library);
  // A valid picture leaves the missing configuration as the only reason to throw, since
  // DecodeRecorded uses the same class for failed decodes.
  const Bytes jpeg = jpeg_test::Cjpeg(jpeg_test::TestPpm(16, 16), "-quality 85");
  EXPECT_NE(ThrownAs<CException_LogicError>([&] { motion->Visualize(KestraTest::MakeFrame(jpeg, kTime)); }), nullptr);
  std::unique_ptr<CPicture> picture;
  EXPECT_NE(ThrownAs<CException_LogicError>([&] { Ex(*motion).VisualizeInto(picture, KestraTest::MakeFrame(jpeg, kTime)); }),
            nullptr);
  EXPECT_NE(ThrownAs<CException_LogicError>([&] { image->Visualize(KestraTest::MakeBlock(jpeg, kTime)); }), nullptr);
}

// ReleaseImage casts the pointer to CMotionConfig before deleting it, so the object must be one
// made with new of exactly that type. The second call passes the null left by the first, which
// deletes nothing.
TEST(JpegMotionVisualizer, ReleaseImageDestroysAMotionConfigurationOfThisLibrary) {
  MyCamera::CMotionVisualizer motion(MyCamera::DecodeJpegRules());
  void* image = new CMotionConfig(L"MJpeg", L"HTTP");
  motion.ReleaseImage(image);
  EXPECT_EQ(image, nullptr);
  motion.ReleaseImage(image);
  EXPECT_EQ(image, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, JpegModuleTest, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.recorded ? "DecodeRecorded" : "DecodeJpeg"); });

}  // namespace
