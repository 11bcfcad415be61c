// LiveRtspTunnelSx against the fake camera: H.264 access units that ffmpeg made, served as the
// "--myboundary" parts of one GET answer.
#include "H264Clip.h"
#include "HttpH264Run.h"

#include <gtest/gtest.h>

namespace {

using namespace fakecamera;
using httph264test::CRun;
using httph264test::Network;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

std::string Text(const h264_test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Wraps each unit in one part, with the header lines MyBoundaryLines makes for that body. The
// counter rises by 40 per unit, so eight units carry 1000, 1040 and so on up to 1280, while the
// date text stays the same in every part.
std::string Parts(const std::vector<h264_test::Bytes>& units, unsigned long counter = 1000) {
  std::string stream;
  for (const auto& unit : units) {
    const std::string body = Text(unit);
    stream += MyBoundaryPart(MyBoundaryLines(body, "2026-12-28 Mon 10:11:12", counter), body);
    counter += 40;
  }
  return stream;
}

// The clip is made once for the suite and shared through the static pointer. The tests only read
// it, so their order does not matter.
class SxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Eight frames in groups of four give key frames at index 0 and 4, so the parameter sets occur
    // twice in the stream.
    s_clip = new h264_test::Clip(h264_test::MakeClip({.width = 320, .height = 240, .frames = 8, .gop = 4}));
  }
  static void TearDownTestSuite() {
    delete s_clip;
    s_clip = nullptr;
  }
  static h264_test::Clip* s_clip;
};
h264_test::Clip* SxTest::s_clip = nullptr;

TEST_F(SxTest, BodiesArriveAsTheSourceAccessUnitsAndTheParameterSetsAreAnnouncedOnce) {
  ASSERT_EQ(s_clip->accessUnits.size(), 8u);
  // The body opens with text that breaks off inside the boundary's first letters, so the taker has
  // to give up a false start before it finds the real first part.
  CFakeCamera camera({{"/h264", {Send(std::string(kMyBoundaryHeader) + "noise before --my" + Parts(s_clip->accessUnits)), Hold()}}});
  CRun run(L"LiveRtspTunnelSx");
  run.Start({{L"videoUrl", L"/h264"}}, Network(camera.Port()));
  ASSERT_TRUE(run.WaitForFrames(8));
  const auto frames = run.Frames();
  ASSERT_EQ(frames.size(), 8u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], Text(s_clip->accessUnits[i])) << i;
  // The repeated pair of the second key frame is no change.
  const auto changes = run.Host().Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 1u);
  std::map<std::wstring, std::wstring> parameters;
  changes[0].motionConfig->GetDecodeParams(parameters, L"");
  EXPECT_EQ(parameters[L"sprop-parameter-sets"], KestraLib::NarrowToWide(s_clip->sprop));
  // The request is compared as a whole: the order of the header lines and the empty
  // x-sessioncookie and User-Agent values are fixed by this text.
  EXPECT_EQ(httph264test::FirstRequest(camera),
            "GET /h264 HTTP/1.1\r\nx-sessioncookie: \r\nUser-Agent: \r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n"
            "Cache-Control: no-cache\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n");
  // A stop is no error.
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  EXPECT_EQ(run.WaitForEnd(), nullptr);
  const auto calls = run.Host().Journal().Calls(Stream::Motion);
  // The size is asserted first because calls.size() - 2 is unsigned and would wrap on a shorter
  // journal. Exactly one call may follow EnterCleanup.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
}

TEST_F(SxTest, ChangedParameterSetsEndTheRun) {
  const h264_test::Clip other = h264_test::MakeClip({.width = 176, .height = 144, .frames = 1, .gop = 1});
  // The third unit comes from a 176x144 clip and brings other parameter sets than the 320x240
  // units around it.
  ASSERT_FALSE(other.accessUnits.empty());
  const std::vector<h264_test::Bytes> units = {s_clip->accessUnits[0], s_clip->accessUnits[1], other.accessUnits[0],
                                               s_clip->accessUnits[2]};
  CFakeCamera camera({{"/h264", {Send(std::string(kMyBoundaryHeader) + Parts(units)), Hold()}}});
  CRun run(L"LiveRtspTunnelSx");
  run.Start({{L"videoUrl", L"/h264"}}, Network(camera.Port()));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), -1);
  EXPECT_STREQ(error->GetRevision(), "$Rev: 3506 $");
  EXPECT_EQ(error->GetLine(), 528);
  // The two units ahead of the change are delivered. Neither the unit with the new sets nor the
  // good one after it gets through.
  EXPECT_EQ(run.Frames().size(), 2u);
}

TEST_F(SxTest, WithSplitAudioVideoFalseOnlyVideoIsDelivered) {
  CFakeCamera camera({{"/h264", {Send(std::string(kMyBoundaryHeader) + Parts(s_clip->accessUnits)), Hold()}}});
  CRun run(L"LiveRtspTunnelSx");
  run.Start({{L"videoUrl", L"/h264"}, {L"audioUrl", L"/audio"}, {L"SplitAudioVideo", L"False"}},
            Network(camera.Port()), true);
  ASSERT_TRUE(run.WaitForFrames(8));
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  EXPECT_TRUE(run.Frames(Stream::Audio).empty());
  // The audio side was started too, so it still reports its one end although it never delivered a
  // block.
  EXPECT_EQ(run.Host().Journal().Records(Stream::Audio, Call::ThreadStop).size(), 1u);
  // A single request means that the configured /audio path was not fetched.
  EXPECT_EQ(camera.Requests().size(), 1u);
}

TEST_F(SxTest, RefusedLengthsAndAnswersEndTheRunWithTheirPair) {
  struct Case {
    const char* name;
    std::string stream;
    int type, code;
  };
  const std::string good = Parts({s_clip->accessUnits[0]});
  // A good part goes first, so the bad DataLen is met in the middle of a running stream. The
  // three-byte body matches none of the lengths given.
  const auto hostile = [&](const char* length) {
    return std::string(kMyBoundaryHeader) + good +
           MyBoundaryPart({std::string("DataLen: ") + length, "CamTim: 2026-12-28 Mon 10:11:12", "TimStamp: 1"}, "abc");
  };
  // 16777217 is 16 * 1024 * 1024 + 1, one byte over 16 MiB, and the twenty nines exceed what an
  // unsigned 64-bit integer holds (about 1.8e19). All three lengths end with the same pair, while
  // a refused answer puts its HTTP status in the code.
  const Case cases[] = {
      {"negative", hostile("-1"), 3, -2},
      {"above_the_cap", hostile("16777217"), 3, -2},
      {"twenty_digits", hostile("99999999999999999999"), 3, -2},
      {"unauthorized", "HTTP/1.1 401 Unauthorized\r\n\r\n", 2, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/h264", {Send(c.stream), Hold()}}});
    CRun run(L"LiveRtspTunnelSx");
    run.Start({{L"videoUrl", L"/h264"}}, Network(camera.Port()));
    const KestraLib::CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
  }
}

TEST_F(SxTest, NoPartWithinTheTimeOutEndsTheRunAndAStopDuringAReadIsNoError) {
  // Half a part, then silence.
  const std::string part = Parts({s_clip->accessUnits[0]});
  const std::string stream = std::string(kMyBoundaryHeader) + part.substr(0, part.size() / 2);
  {
    CFakeCamera camera({{"/h264", {Send(stream), Hold()}}});
    CRun run(L"LiveRtspTunnelSx");
    run.Start({{L"videoUrl", L"/h264"}}, Network(camera.Port(), 1));
    const KestraLib::CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), 1);
    EXPECT_EQ(error->GetErrorCode(), 258);
    // The half part that did arrive is not handed on as a frame.
    EXPECT_TRUE(run.Frames().empty());
  }
  {
    CFakeCamera camera({{"/h264", {Send(stream), Hold()}}});
    CRun run(L"LiveRtspTunnelSx");
    // The same stream with a time-out of 30 instead of 1, so that the stop and not the time-out
    // ends the run.
    run.Start({{L"videoUrl", L"/h264"}}, Network(camera.Port(), 30));
    // Waiting for EnterWork makes the stop reach a thread that is already at work.
    ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::EnterWork, 1, 20s));
    ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
    EXPECT_EQ(run.WaitForEnd(), nullptr);
  }
}

}  // namespace
