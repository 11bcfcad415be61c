// DecodeMpeg4PanasonicBB.so and DecodeMpeg4.so through the test host, on MPEG-4 Part 2 streams
// made by ffmpeg at test time: pictures against ffmpeg's own decode, headers in the frames or
// out of band, the start rules, the visualizer frame's failures and a failed start.
#include "testhost/TestHost.h"

#include "KestraLib/Decoder.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"
#include "media/base64.h"
#include "platform/text.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace KestraLib;
using Bytes = std::vector<std::uint8_t>;

const CTimeStamp kTime(2024, 2, 3, 4, 5, 6, 700);

// An MPEG-4 Part 2 elementary stream cut into frames, and ffmpeg's decode of it (bgr24, top
// row first, rows of width x 3 bytes).
struct Clip {
  int width = 0, height = 0;
  std::vector<Bytes> frames;
  std::vector<Bytes> pictures;
};

// Start codes of the stream: each frame runs from the first start code after the previous
// frame's VOP up to the next such start code.
std::vector<Bytes> SplitFrames(const Bytes& stream) {
  // For the start codes VOS, GOV, VOP, VOP the result is two frames: the first opens at the VOS
  // because vopSeen begins as true, the GOV and the first VOP belong to it, and the second VOP
  // opens the next. Bytes before the first start code are dropped.
  std::vector<std::size_t> starts;
  bool vopSeen = true;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    if (vopSeen) starts.push_back(i);
    vopSeen = stream[i + 3] == 0xB6;
    // Together with the loop's own step this moves past all four bytes of the start code.
    i += 3;
  }
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    frames.emplace_back(stream.begin() + std::ptrdiff_t(starts[k]), stream.begin() + std::ptrdiff_t(end));
  }
  return frames;
}

// ffmpeg -f lavfi -i testsrc2=size=WxH:rate=10 -frames:v N -c:v mpeg4 -bf 0 -g G -qscale:v 3 -f m4v
// and ffmpeg -i that -pix_fmt bgr24 -f rawvideo
Clip MakeClip(int width, int height, int frames, int gop) {
  // Without B frames (-bf 0) the coded order is the display order, so frames[k] and pictures[k]
  // belong together.
  media_test::TempDir dir;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=10 -frames:v " +
                        std::to_string(frames) + " -c:v mpeg4 -bf 0 -g " + std::to_string(gop) +
                        " -qscale:v 3 -f m4v " + dir.File("clip.m4v"));
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -i " + dir.File("clip.m4v") +
                        " -pix_fmt bgr24 -f rawvideo " + dir.File("clip.bgr"));
  Clip clip;
  clip.width = width;
  clip.height = height;
  clip.frames = SplitFrames(media_test::ReadFile(dir.File("clip.m4v")));
  const Bytes raw = media_test::ReadFile(dir.File("clip.bgr"));
  const std::size_t pictureSize = std::size_t(width) * std::size_t(height) * 3;
  // Takes whole pictures only, so a cut-off last one shows as a wrong count below.
  for (std::size_t at = 0; at + pictureSize <= raw.size(); at += pictureSize)
    clip.pictures.emplace_back(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + pictureSize));
  EXPECT_EQ(clip.frames.size(), std::size_t(frames));
  EXPECT_EQ(clip.pictures.size(), std::size_t(frames));
  return clip;
}

const Clip& SmallClip() {
  // 178 pixels: 534-byte rows padded to 536.
  static const Clip clip = MakeClip(178, 100, 12, 5);
  return clip;
}

// PSNR of the picture against ffmpeg's top-down unpadded rows; infinity when equal.
double Psnr(const CPicture& picture, const Bytes& expected, int width, int height) {
  const platform::CImage& image = picture.GetImage();
  // A wrong size scores 0, which fails the 45 dB minimum, and keeps the loop from reading past
  // either buffer.
  if (image.GetWidth() != width || image.GetHeight() != height) return 0;
  double squares = 0;
  for (int y = 0; y < height; ++y) {
    // The address is asked for on each row because the image's pitch can be negative and includes
    // padding, whereas the expected rows are packed.
    const std::uint8_t* row = image.GetPixelAddress(0, y);
    const std::uint8_t* want = &expected[std::size_t(y) * std::size_t(width) * 3];
    for (int i = 0; i < width * 3; ++i) squares += double(row[i] - want[i]) * double(row[i] - want[i]);
  }
  if (squares == 0) return INFINITY;
  // The usual 10 log10(255 squared / mean squared error), with the mean over all width x height x
  // 3 samples. 45 dB allows a mean squared error of about 2.06.
  return 10 * std::log10(255.0 * 255.0 * width * height * 3 / squares);
}

// The pictures of the clip: exact, or at least 45 dB.
constexpr double kMinPsnr = 45;

// An empty text leaves its key out altogether, so the decoder state sees no such parameter.
// AddDecodeParams is told the prefix of the keys; the state later looks the values up as plain
// "sequence_header" and "gov_header".
CMotionConfig Mpeg4Config(int width, int height, const std::string& sequence = "", const std::string& gov = "") {
  CMotionConfig config(L"Mpeg4", L"RTP", L"10", width, height);
  TextMap params;
  if (!sequence.empty()) params[L"Motion.DecodeParam.sequence_header"] = platform::Utf8ToWide(sequence);
  if (!gov.empty()) params[L"Motion.DecodeParam.gov_header"] = platform::Utf8ToWide(gov);
  CMotionConfig::AddDecodeParams(L"Motion.DecodeParam.", config, params);
  return config;
}

template <class E>
std::unique_ptr<CException> ThrownAs(const std::function<void()>& f) {
  // E is caught first, and a copy is returned since the original ends with the handler. Another
  // standard exception, or none, records a failure and gives null, so callers assert on the result
  // before reading it.
  try {
    f();
  } catch (const E& error) {
    return error.Clone();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "unexpected exception: " << other.what();
    return nullptr;
  }
  ADD_FAILURE() << "no exception";
  return nullptr;
}

class Mpeg4ModuleTest : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  KestraTest::PluginPtr<IMotionVisualizer> Make(const CMotionConfig& config) {
    auto object = host.Create<IMotionVisualizer>(GetParam());
    EXPECT_NE(object, nullptr);
    // EXPECT_NE lets the test go on, so a null object must not be called here.
    if (object) object->Initialize({}, config);
    return object;
  }
  static IMotionVisualizerEx& Ex(IMotionVisualizer& visualizer) {
    auto* ex = dynamic_cast<IMotionVisualizerEx*>(&visualizer);
    EXPECT_NE(ex, nullptr);
    return *ex;
  }
  KestraTest::CTestHost host;
};

TEST_P(Mpeg4ModuleTest, PicturesEqualFfmpegsDecode) {
  const Clip& clip = SmallClip();
  // Two visualizers, because a P frame builds on the picture decoded before it: one instance would
  // get each frame twice, once per kind of call.
  auto visualize = Make(Mpeg4Config(clip.width, clip.height));
  auto into = Make(Mpeg4Config(clip.width, clip.height));
  std::unique_ptr<CPicture> picture;
  for (std::size_t k = 0; k < clip.frames.size(); ++k) {
    const auto out = visualize->Visualize(KestraTest::MakeFrame(clip.frames[k], kTime));
    ASSERT_NE(out, nullptr) << "frame " << k;
    EXPECT_GE(Psnr(*out, clip.pictures[k], clip.width, clip.height), kMinPsnr) << "frame " << k;
    EXPECT_EQ(out->GetTimeStamp(), kTime);
    // 178 pixels take 534 bytes, rounded up to 536 for rows of a multiple of four; the sign says
    // that the rows are stored bottom-up.
    EXPECT_EQ(out->GetImage().GetPitch(), -536);

    ASSERT_TRUE(Ex(*into).VisualizeInto(picture, KestraTest::MakeFrame(clip.frames[k], kTime)));
    EXPECT_GE(Psnr(*picture, clip.pictures[k], clip.width, clip.height), kMinPsnr) << "frame " << k;
    EXPECT_EQ(visualize->IsKeyFrame(*KestraTest::MakeFrame(clip.frames[k], kTime)), k % 5 == 0) << "frame " << k;
  }
}

TEST_P(Mpeg4ModuleTest, HeadersOutOfBandArePutBeforeTheFirstIntraFrame) {
  const Clip& clip = SmallClip();
  // Cut the first frame into its sequence headers, its GOV header and its VOP; later intra
  // frames lose their headers too.
  const Bytes& first = clip.frames[0];
  // The search stops at the first VOP, so gov is the GOV header that precedes it. The checks below
  // prove the order, which makes [0, gov) the sequence headers and [gov, vop) the GOV header.
  std::size_t gov = 0, vop = 0;
  for (std::size_t i = 0; i + 3 < first.size() && vop == 0; ++i)
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1) {
      if (first[i + 3] == 0xB3) gov = i;
      if (first[i + 3] == 0xB6) vop = i;
    }
  ASSERT_GT(gov, 0u);
  ASSERT_GT(vop, gov);
  const std::string sequence = Base64Encode(first.data(), gov);
  const std::string govText = Base64Encode(first.data() + gov, vop - gov);
  auto visualizer = Make(Mpeg4Config(clip.width, clip.height, sequence, govText));
  for (std::size_t k = 0; k < clip.frames.size(); ++k) {
    Bytes frame = clip.frames[k];
    // Assumes that the headers of frames 5 and 10 are as long as those of frame 0; the next check
    // confirms it by looking for the VOP start code at the front.
    if (k % 5 == 0) frame.erase(frame.begin(), frame.begin() + std::ptrdiff_t(vop));
    ASSERT_EQ(frame[3], 0xB6);
    const auto out = visualizer->Visualize(KestraTest::MakeFrame(frame, kTime));
    ASSERT_NE(out, nullptr) << "frame " << k;
    EXPECT_GE(Psnr(*out, clip.pictures[k], clip.width, clip.height), kMinPsnr) << "frame " << k;
  }
  // Without the texts the same intra VOP cannot start decoding.
  auto bare = Make(Mpeg4Config(clip.width, clip.height));
  Bytes vopOnly(first.begin() + std::ptrdiff_t(vop), first.end());
  EXPECT_EQ(bare->Visualize(KestraTest::MakeFrame(vopOnly, kTime)), nullptr);
}

TEST_P(Mpeg4ModuleTest, FramesBeforeTheFirstStartGiveNoPicture) {
  const Clip& clip = SmallClip();
  auto visualizer = Make(Mpeg4Config(clip.width, clip.height));
  std::unique_ptr<CPicture> picture;
  // Frames 1 to 4 are the P frames of the first group, so none of the three calls may start
  // decoding or create a picture.
  for (std::size_t k = 1; k < 5; ++k) {
    EXPECT_EQ(visualizer->Visualize(KestraTest::MakeFrame(clip.frames[k], kTime)), nullptr);
    EXPECT_EQ(visualizer->ToJpeg(KestraTest::MakeFrame(clip.frames[k], kTime)), nullptr);
    EXPECT_FALSE(Ex(*visualizer).VisualizeInto(picture, KestraTest::MakeFrame(clip.frames[k], kTime)));
    EXPECT_EQ(picture, nullptr);
  }
  // Empty frames touch nothing.
  EXPECT_EQ(visualizer->Visualize(KestraTest::MakeFrame({}, kTime)), nullptr);
  // The next intra frame starts; after Reset, P frames wait again.
  ASSERT_NE(visualizer->Visualize(KestraTest::MakeFrame(clip.frames[5], kTime)), nullptr);
  ASSERT_NE(visualizer->Visualize(KestraTest::MakeFrame(clip.frames[6], kTime)), nullptr);
  // Reset drops the decoding state, so frame 7, which could have followed frame 6, gives nothing,
  // and decoding waits for the intra frame 10.
  visualizer->Reset();
  EXPECT_EQ(visualizer->Visualize(KestraTest::MakeFrame(clip.frames[7], kTime)), nullptr);
  // ToJpeg can start decoding as well; its result must open with the JPEG start marker FF D8.
  const auto jpeg = visualizer->ToJpeg(KestraTest::MakeFrame(clip.frames[10], kTime));
  ASSERT_NE(jpeg, nullptr);
  ASSERT_GE(jpeg->GetSize(), 2u);
  EXPECT_EQ(jpeg->GetData()[0], 0xFF);
  EXPECT_EQ(jpeg->GetData()[1], 0xD8);
  EXPECT_EQ(jpeg->GetTimeStamp(), kTime);
}

TEST_P(Mpeg4ModuleTest, PictureHasTheConfiguredSize) {
  const Clip& clip = SmallClip();
  // Differs from the clip's 178 x 100, so the picture's size can only come from the configuration.
  auto visualizer = Make(Mpeg4Config(96, 64));
  std::unique_ptr<CPicture> picture = CPicture::Create(platform::CImage(), kTime);
  // An image of another size, which VisualizeInto has to replace.
  ASSERT_TRUE(picture->GetImage().Create(20, 20, 24));
  ASSERT_TRUE(Ex(*visualizer).VisualizeInto(picture, KestraTest::MakeFrame(clip.frames[0], kTime)));
  EXPECT_EQ(picture->GetImage().GetWidth(), 96);
  EXPECT_EQ(picture->GetImage().GetHeight(), 64);
  // Of that size the caller's image stays and is overwritten.
  const std::uint8_t* bits = picture->GetImage().GetBuffer();
  ASSERT_TRUE(Ex(*visualizer).VisualizeInto(picture, KestraTest::MakeFrame(clip.frames[1], kTime)));
  EXPECT_EQ(picture->GetImage().GetBuffer(), bits);
}

TEST_P(Mpeg4ModuleTest, ConfigurationFailures) {
  const Clip& clip = SmallClip();
  // Without both resolution keys there is no decoder state.
  CMotionConfig unsized(L"Mpeg4", L"RTP");
  auto visualizer = Make(unsized);
  ASSERT_NE(visualizer->GetMotionConfig(), nullptr);
  // Each pair is a call and the line its error must carry. Both fail for the same missing state,
  // and only 149 or 245 tells which entry point was used.
  for (auto call : std::vector<std::pair<std::function<void()>, int>>{
           {[&] { visualizer->Visualize(KestraTest::MakeFrame(clip.frames[0], kTime)); }, 149},
           {[&] {
              std::unique_ptr<CPicture> picture;
              Ex(*visualizer).VisualizeInto(picture, KestraTest::MakeFrame(clip.frames[0], kTime));
            },
            245}}) {
    const auto error = ThrownAs<CException_UserDataError>(call.first);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetWideMessage(), L"Resolution Unknown.");
    EXPECT_STREQ(error->GetFile(), "MotionVisualizer");
    EXPECT_STREQ(error->GetRevision(), "$Rev: 1312 $");
    EXPECT_EQ(error->GetLine(), call.second);
  }
  // The format name has to match exactly: other case or a trailing space is refused like a foreign
  // format.
  for (const wchar_t* format : {L"mpeg4", L"MPEG4", L"Mpeg4 ", L"H264"}) {
    const auto error = ThrownAs<CException_CameraDataError>(
        [&] { visualizer->SetMotionConfig(CMotionConfig(format, L"RTP", L"10", 64, 48)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetWideMessage(), L"Bad MotionConfig.");
    EXPECT_EQ(error->GetLine(), 121);
  }
  // The refused configurations have left the earlier one in place.
  EXPECT_EQ(*visualizer->GetMotionConfig(), unsized);
}

TEST_P(Mpeg4ModuleTest, AFailedStartIsRetriedOnTheNextIntraFrame) {
  const Clip& clip = SmallClip();
  auto visualizer = Make(Mpeg4Config(clip.width, clip.height));
  // Headers the decoder cannot use: a VOS followed by a VOP without any video object layer.
  const Bytes broken = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x50};
  // The leading 0xB0 start code passes the header test, so the input goes to Init without a prefix
  // and the failure is reported from there.
  const auto error = ThrownAs<CException_UserDataError>(
      [&] { visualizer->Visualize(KestraTest::MakeFrame(broken, kTime)); });
  ASSERT_NE(error, nullptr);
  // Only the beginning is compared, because the rest depends on the status that libavcodec's
  // result maps to.
  EXPECT_EQ(std::wstring(error->GetWideMessage()).rfind(L"Init fail ", 0), 0u) << error->what();
  EXPECT_STREQ(error->GetFile(), "DecoderMpeg4");
  // P frames still wait; the next intra frame starts decoding.
  EXPECT_EQ(visualizer->Visualize(KestraTest::MakeFrame(clip.frames[1], kTime)), nullptr);
  const auto out = visualizer->Visualize(KestraTest::MakeFrame(clip.frames[5], kTime));
  ASSERT_NE(out, nullptr);
  EXPECT_GE(Psnr(*out, clip.pictures[5], clip.width, clip.height), kMinPsnr);
}

TEST_P(Mpeg4ModuleTest, CreationAndDestructionReachTheDebugLogOnlyWhenTracing) {
  const struct {
    bool trace;
    std::string log;
  } cases[] = {
      {true, "CMotionVisualizer::CMotionVisualizer\nCMotionVisualizer::~CMotionVisualizer\n"},
      {false, ""},
  };
  for (const auto& c : cases) {
    if (c.trace)
      setenv("KESTRA_TRACE", "1", 1);
    else
      unsetenv("KESTRA_TRACE");
    ::testing::internal::CaptureStderr();
    { auto visualizer = host.Create<IMotionVisualizer>(GetParam()); }
    // The inner block has already destroyed the visualizer, so with tracing on the captured text
    // holds the destruction message too.
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("KESTRA_TRACE");
    EXPECT_EQ(log, c.log) << "tracing " << c.trace;
  }
}

// Runs every test above once per module; the generator turns the wide module name into the narrow
// test suffix.
INSTANTIATE_TEST_SUITE_P(Modules, Mpeg4ModuleTest, ::testing::Values(L"DecodeMpeg4PanasonicBB", L"DecodeMpeg4"),
                         [](const auto& info) { return platform::WideToUtf8(info.param); });

}  // namespace
