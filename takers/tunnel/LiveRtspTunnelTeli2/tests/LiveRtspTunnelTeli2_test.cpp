// LiveRtspTunnelTeli2 against the fake camera: Teli units over H.264 access units that ffmpeg made
// (video) and audio blocks, the picture-size query, the stop path, and the errors each fake
// provokes; the camera-time fields and their mapping onto the PC clock.
#include "H264Clip.h"
#include "HttpH264Run.h"
#include "net/TeliFrameUnit.h"
#include "tunnel/TeliUnitTaker.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace fakecamera;
using httph264test::CRun;
using httph264test::Network;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

// No Content-Length here: the unit stream is open-ended, unlike the size answer below, which
// states its length.
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
const std::string kSizeBody = "<size>width=640x480;</size>";
// Built from kSizeBody, so it has to stay below it: constants of one source file are initialized
// in the order they are written.
const std::string kSizeAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSizeBody.size()) + "\r\n\r\n" + kSizeBody;

std::string Text(const h264_test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The second goes into the low seconds field and the high field stays 0, so a test can state
// camera time as plain seconds and milliseconds.
std::string Video(const h264_test::Bytes& unit, unsigned second = 100, unsigned ms = 0) {
  return TeliTimedUnit(1, Text(unit), 0, second, ms);
}

// The three keys cut the size answer: in "width=640x480;" the width lies between the start key and
// the split key, the height between the split key and the end key.
KestraLib::ParameterMap Options() {
  return {{L"object", L"/video"},          {L"obj_audio", L"/audio"},       {L"obj_getwidth", L"/size"},
          {L"getwidth_key_start", L"width="}, {L"getwidth_key_split", L"x"}, {L"getwidth_key_end", L";"}};
}

// Two shared clips that the tests only read. In s_keys each unit is a key frame with its own
// parameter sets; in s_group only the first of the two units is, so the second serves as a frame
// without them.
class Teli2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every access unit carries its SPS and PPS, as the Teli stream needs.
    s_keys = new h264_test::Clip(h264_test::MakeClip({.width = 320, .height = 240, .frames = 4, .gop = 1}));
    s_group = new h264_test::Clip(h264_test::MakeClip({.width = 320, .height = 240, .frames = 2, .gop = 4}));
  }
  static void TearDownTestSuite() {
    delete s_keys;
    delete s_group;
    s_keys = s_group = nullptr;
  }
  static h264_test::Clip* s_keys;
  static h264_test::Clip* s_group;
};
h264_test::Clip* Teli2Test::s_keys = nullptr;
h264_test::Clip* Teli2Test::s_group = nullptr;

TEST_F(Teli2Test, VideoUnitsArriveWithTheQueriedSizeAndTheStopPathIsSent) {
  ASSERT_EQ(s_keys->accessUnits.size(), 4u);
  const auto& au = s_keys->accessUnits;
  // A picture unit (type 4) is read through and skipped; two units come in one write.
  CFakeCamera camera({{"/size", {Send(kSizeAnswer), Close()}},
                      {"/video", {Send(kAnswer + Video(au[0], 100, 0) + TeliUnit(4, std::string(300, 'j'))),
                                  Send(Video(au[1], 100, 40) + Video(au[2], 100, 80)), Send(Video(au[3], 100, 120)),
                                  Hold()}},
                      {"/stop", {Send("HTTP/1.1 200 OK\r\n\r\n"), Close()}}});
  CRun run(L"LiveRtspTunnelTeli2");
  auto options = Options();
  options[L"obj_stop"] = L"/stop";
  run.Start(options, Network(camera.Port()));
  ASSERT_TRUE(run.WaitForFrames(4));
  const auto frames = run.Frames();
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i], Text(au[i])) << i;
  const auto changes = run.Host().Journal().Records(Stream::Motion, Call::ConfigChange);
  // All four units repeat the same parameter sets, yet only one change is announced.
  ASSERT_EQ(changes.size(), 1u);
  // The clip is 320x240, so 640x480 can only come from the /size answer.
  EXPECT_EQ(changes[0].motionConfig->GetResolutionWidth(), 640);
  EXPECT_EQ(changes[0].motionConfig->GetResolutionHeight(), 480);
  std::map<std::wstring, std::wstring> parameters;
  changes[0].motionConfig->GetDecodeParams(parameters, L"");
  EXPECT_EQ(parameters[L"sprop-parameter-sets"], KestraLib::NarrowToWide(s_keys->sprop));
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  EXPECT_EQ(run.WaitForEnd(), nullptr);
  // The stop path is a request of its own, so the test waits for the third one before it reads the
  // list. The indexes below also fix the order: size, video, stop.
  ASSERT_TRUE(camera.WaitForRequests(3, 10s));
  const auto requests = camera.Requests();
  const std::string lines = " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
                            "Authorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(requests[0], "GET /size" + lines);
  EXPECT_EQ(requests[1], "GET /video" + lines);
  EXPECT_EQ(requests[2], "GET /stop" + lines);
}

// Each case gets its own camera and run with a time-out of 1, and only the /video steps and the
// split key differ. The table pairs what the camera does with the type and code the video must end
// with.
TEST_F(Teli2Test, EachFakeProvokesItsError) {
  struct Case {
    const char* name;
    std::vector<CStep> video;
    int type, code;
    bool splitKey = true;
  };
  const auto& key = s_group->accessUnits[0];
  const auto& p = s_group->accessUnits[1];
  // Some causes share a pair: a missing split key ends like missing parameter sets (2, 16), even
  // with a good key frame, and a wrong header length ends like a bad marker (2, -7). A silent
  // camera and a unit that trickles in without completing are told apart, (1, 10035) against (2,
  // -1). In "clocks_drift" the stamps 100 and 140 arrive in one write: 40 camera seconds against
  // almost no PC time, over the limit of 30.
  std::vector<Case> cases = {
      {"frame_without_parameter_sets", {Send(kAnswer + Video(key) + Video(p, 100, 40)), Hold()}, 2, 16},
      {"no_split_key", {Send(kAnswer + Video(key)), Hold()}, 2, 16, false},
      {"bad_marker", {Send(kAnswer + "XXXX" + std::string(40, 'x')), Hold()}, 2, -7},
      {"header_length_19", {Send(kAnswer + TeliUnit(1, Text(key), 19)), Hold()}, 2, -7},
      {"camera_closed", {Send(kAnswer + Video(key)), Close()}, 2, 18},
      {"silent", {Send(kAnswer), Hold()}, 1, 10035},
      {"unit_never_completes", {Send(kAnswer), Trickle(TeliUnit(2, std::string(60, 'u')), 40), Hold()}, 2, -1},
      {"clocks_drift", {Send(kAnswer + Video(key, 100) + Video(key, 140)), Hold()}, 2, 15},
      {"not_found", {Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()}, 2, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/size", {Send(kSizeAnswer), Close()}}, {"/video", c.video}});
    CRun run(L"LiveRtspTunnelTeli2");
    auto options = Options();
    if (!c.splitKey) options.erase(L"getwidth_key_split");
    run.Start(options, Network(camera.Port(), 1));
    const KestraLib::CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
    EXPECT_STREQ(error->GetRevision(), "$Rev: 3506 $");
    // Revision and line are the same for every case, so type and code alone tell the causes apart.
    EXPECT_EQ(error->GetLine(), 814);
  }
}

TEST_F(Teli2Test, AudioIsOffOnTheAudioConnection) {
  CFakeCamera camera({{"/audio", {Send(kAnswer + "Audio is off"), Hold()}}});
  CRun run(L"LiveRtspTunnelTeli2");
  // Only audio is started, so the fake needs neither /size nor /video. The plain text stands where
  // a unit would begin and has its own code, 17, instead of the -7 of a bad marker.
  run.Start(Options(), Network(camera.Port(), 2), true, false);
  const KestraLib::CException* error = run.WaitForEnd(20s, Stream::Audio);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 2);
  EXPECT_EQ(error->GetErrorCode(), 17);
}

// Video fails with 404 while audio delivers. Audio is not ended by that; the test stops it, and
// its end then carries the video's 404 where a plain stop would report no error.
TEST_F(Teli2Test, OneMediumsErrorIsReportedByTheOtherWhenItEnds) {
  CFakeCamera camera({{"/size", {Send(kSizeAnswer), Close()}},
                      {"/video", {Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()}},
                      {"/audio", {Send(kAnswer + TeliTimedUnit(5, "pcm-block", 0, 100, 0)), Hold()}}});
  CRun run(L"LiveRtspTunnelTeli2");
  run.Start(Options(), Network(camera.Port()), true);
  // Waiting for the video's end first makes sure its error exists before audio is stopped.
  const KestraLib::CException* videoError = run.WaitForEnd();
  ASSERT_NE(videoError, nullptr);
  EXPECT_EQ(videoError->GetErrorCode(), 404);
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::Binary, 1, 20s));
  EXPECT_EQ(run.Frames(Stream::Audio), std::vector<std::string>{"pcm-block"});
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  const KestraLib::CException* audioError = run.WaitForEnd(20s, Stream::Audio);
  ASSERT_NE(audioError, nullptr);
  EXPECT_EQ(audioError->GetErrorType(), 2);
  EXPECT_EQ(audioError->GetErrorCode(), 404);
}

TEST_F(Teli2Test, DeliveriesArePacedByRecvIntervalTime) {
  std::string units;
  // The index wraps, so the fifth unit repeats the first. All five come in one write with stamps 0
  // to 160 ms, so neither their arrival nor the camera's own spacing accounts for the 400 ms
  // expected below.
  for (int i = 0; i < 5; ++i) units += Video(s_keys->accessUnits[i % 4], 100, static_cast<unsigned>(i * 40));
  CFakeCamera camera({{"/size", {Send(kSizeAnswer), Close()}}, {"/video", {Send(kAnswer + units), Hold()}}});
  CRun run(L"LiveRtspTunnelTeli2");
  auto network = Network(camera.Port());
  network.SetRecvIntervalTime(100);
  const auto start = std::chrono::steady_clock::now();
  run.Start(Options(), network);
  ASSERT_TRUE(run.WaitForFrames(5));
  // Four intervals of at least 100 ms lie between the first delivery and the fifth.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(Teli2Test, StopDuringAReadIsNoError) {
  const std::string unit = Video(s_keys->accessUnits[0]);
  CFakeCamera camera({{"/size", {Send(kSizeAnswer), Close()}},
                      {"/video", {Send(kAnswer + unit.substr(0, unit.size() / 2)), Hold()}}});
  CRun run(L"LiveRtspTunnelTeli2");
  run.Start(Options(), Network(camera.Port(), 30));
  // The second request is the one for /video, so the stop comes only after the stream has been
  // asked for. Half a unit can never complete, and the time-out of 30 is longer than the 20 s
  // allowed for the stop.
  ASSERT_TRUE(camera.WaitForRequests(2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  EXPECT_EQ(run.WaitForEnd(), nullptr);
  const auto calls = run.Host().Journal().Calls(Stream::Motion);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
}

TEST(TeliCameraTime, HeaderFieldsGiveTheCamerasSeconds) {
  struct Case {
    unsigned high, low, ms;
    double seconds;
  };
  // Camera time is high * 65535 + low + ms / 1000. For {2, 5, 999} that is 131070 + 5 + 0.999 =
  // 131075.999. The last row sets the fields to their largest tested values: 1023 ms counts as
  // 1.023 s and is not cut at 999.
  const Case cases[] = {
      {0, 0, 0, 0.0},
      {1, 0, 0, 65535.0},  // 65,535 per high step, as the cameras count
      {2, 5, 999, 131075.999},
      {0xFFFF, 0xFFFF, 1023, 65535.0 * 65535.0 + 65535.0 + 1.023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string unit = TeliTimedUnit(1, "x", c.high, c.low, c.ms);
    const auto* header = reinterpret_cast<const std::uint8_t*>(unit.data());
    EXPECT_EQ(TeliUnitHeader::CameraSecondsHigh(header), c.high);
    EXPECT_EQ(TeliUnitHeader::CameraSecondsLow(header), c.low);
    EXPECT_EQ(TeliUnitHeader::CameraMilliseconds(header), static_cast<int>(c.ms));
    // Near 4.29e9 neighbouring doubles lie about 4.8e-7 apart, so 1e-6 leaves the last row only
    // about two steps of rounding.
    EXPECT_NEAR(TeliUnitHeader::CameraTime(header), c.seconds, 1e-6);
    EXPECT_EQ(TeliUnitHeader::PayloadLength(header), 1u);
  }
}

TEST(TeliCameraTime, MappingFollowsThePcClockAndRefusesADriftBeyond30Seconds) {
  teli2::CCameraClock clock;
  // Starts as true, so the first check proves that Map writes the flag even when there is no
  // drift.
  bool drifted = true;
  // The first call ties camera second 100.0 and tick 5000 to the PC time given, and returns that
  // time unchanged.
  EXPECT_DOUBLE_EQ(clock.Map(100.0, 5000, 1.8e9, &drifted), 1.8e9);
  EXPECT_FALSE(drifted);
  // Later results count from the first pair: 130.5 - 100.0 adds 30.5 s, and the new PC time, 99 s
  // on, is not used.
  EXPECT_DOUBLE_EQ(clock.Map(130.5, 5500, 1.8e9 + 99, &drifted), 1.8e9 + 30.5);
  EXPECT_FALSE(drifted);  // 500 ms against 30,500 ms: 30 s apart, not more
  // The camera has now moved 31.0 s against 0.5 s of ticks, which is 30.5 s apart and over the
  // limit.
  clock.Map(131.0, 5500, 0, &drifted);
  EXPECT_TRUE(drifted);
}

TEST(TeliResolution, AnswerTexts) {
  int width = 0, height = 0;
  EXPECT_TRUE(teli2::ParseResolution("a width=640x480; b", "width=", "x", ";", &width, &height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // A missing end key is accepted: the height then runs to the end of the text.
  EXPECT_TRUE(teli2::ParseResolution("width=320x240", "width=", "x", ";", &width, &height));
  EXPECT_EQ(height, 240);
  // Refused in turn: no start key, an end key that comes before the split key, and a width of
  // zero.
  EXPECT_FALSE(teli2::ParseResolution("size=640x480;", "width=", "x", ";", &width, &height));
  EXPECT_FALSE(teli2::ParseResolution("width=640;x480", "width=", "x", ";", &width, &height));
  EXPECT_FALSE(teli2::ParseResolution("width=0x480;", "width=", "x", ";", &width, &height));
}

}  // namespace

#include "TeliStreamFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

namespace {

// The fuzz target's corpus, and bounded deterministic mutations of each, through its entry.
TEST(TeliStreamFuzz, SeedsReplay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/tunnel/fuzz/corpus/teli_stream");
  // Without this check a corpus that reads as empty would pass with nothing replayed.
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 122, 40, FuzzTeliStream);
}

// Every prefix of a recorded unit stream goes through the reader inside its bytes and ends.
TEST(TeliStreamFuzz, EveryPrefixOfARecordedStream) {
  // The length 18 is given because the text holds zero bytes, at which a plain C string would end.
  // Three kinds of unit follow each other: video, one to be skipped, and audio.
  const std::string stream = TeliTimedUnit(1, std::string("\0\0\0\1\x67\x42\0\0\0\1\x68\xCE\0\0\0\1\x65\x88", 18), 0, 100, 0) +
                             TeliUnit(4, "skip") + TeliTimedUnit(5, "pcm", 0, 100, 40);
  // The bound is inclusive, so both the empty prefix and the whole stream are run.
  for (std::size_t n = 0; n <= stream.size(); ++n) {
    // Each prefix is copied into a vector of its own, so the bytes cut off are not there to be
    // read. With the chunking byte added, even the empty prefix gives an input of one byte.
    std::vector<std::uint8_t> input(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
    input.push_back(static_cast<std::uint8_t>(n % 7));  // the read chunking
    FuzzTeliStream(input.data(), input.size());
  }
}

}  // namespace
