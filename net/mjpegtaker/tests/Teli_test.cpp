// LiveHttpMjpegTeli2: pictures assembled from the units of the stream, the ends a broken or
// silent camera gets, the stop during a unit read, and the payload hand-over of a unit.
#include "VariantRun.h"
#include "fakecamera/FakeCamera.h"
#include "net/TeliFrameUnit.h"
#include "platform/tick.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace fakecamera;
using KestraTest::Call;
using KestraTest::Stream;
using mjpegtest::CRun;
using mjpegtest::Network;
using namespace std::chrono_literals;

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

// testsrc pictures made by ffmpeg (the frames of its multipart muxer output).
const std::vector<std::string>& Pictures() {
  static const std::vector<std::string> pictures = [] {
    media_test::TempDir dir;
    return MakeFfmpegMultipartStream(dir.File(""), 3).frames;
  }();
  return pictures;
}

TEST(Teli, StatusUnitThenPictures) {
  ASSERT_EQ(Pictures().size(), 3u);
  const std::string stream = kAnswer + TeliUnit(1, "status!!") + TeliUnit(4, Pictures()[0]) + TeliUnit(2, "") +
                             TeliUnit(4, Pictures()[1]);
  CFakeCamera camera({{"/video", {Send(stream), Hold()}}});
  CRun run(L"LiveHttpMjpegTeli2");
  run.Start({{L"object", L"/video"}, {L"OtherParam", L"ch=1"}, {L"quality", L"q"}}, Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 20s));
  const auto frames = run.Frames();
  EXPECT_TRUE(frames[0] == Pictures()[0]);
  EXPECT_TRUE(frames[1] == Pictures()[1]);
  // OnEnterWork right before the first picture, not after the answer header.
  const auto calls = run.Calls();
  const auto work = std::find(calls.begin(), calls.end(), Call::EnterWork);
  ASSERT_NE(work, calls.end());
  EXPECT_EQ(*(work + 1), Call::Binary);
  EXPECT_EQ(*(work - 1), Call::EnterConnect);
  // Only "OtherParam" goes into the query.
  EXPECT_EQ(camera.Requests()[0].rfind("GET /video?ch=1 HTTP/1.1\r\n", 0), 0u);
}

TEST(Teli, PictureSplitIntoSingleBytes) {
  ASSERT_EQ(Pictures().size(), 3u);
  CFakeCamera camera({{"/video", {Send(kAnswer), Trickle(TeliUnit(4, Pictures()[2].substr(0, 3000)) + TeliUnit(4, "tail")), Hold()}}});
  CRun run(L"LiveHttpMjpegTeli2");
  run.Start({{L"object", L"/video"}}, Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  const auto frames = run.Frames();
  EXPECT_TRUE(frames[0] == Pictures()[2].substr(0, 3000));
  EXPECT_EQ(frames[1], "tail");
}

TEST(Teli, BrokenAndSilentCameras) {
  std::string wrongLength = TeliUnit(4, "abcd", 24);
  struct Case {
    const char* name;
    CScript script;
    int type, code;
    std::uint64_t atLeast;  // ms from the start of the stream before the end
    int timeout = 1;        // the camera's time-out, s
  };
  // The unit that never completes trickles for 10 s, and its time-out is 3 s: a stall (no byte
  // for the whole time-out) cannot be mistaken for it when a loaded machine holds back the
  // camera or the reader for a moment.
  const Case cases[] = {
      {"junk_before_marker", {Send(kAnswer + "x" + TeliUnit(4, "abcd")), Hold()}, 2, -7, 0},
      {"header_length_not_20", {Send(kAnswer + wrongLength), Hold()}, 2, -7, 0},
      {"close_in_mid_picture", {Send(kAnswer + TeliUnit(4, "abcdef").substr(0, 23)), Sleep(100), Close()}, 2, 18, 0},
      {"stalls", {Send(kAnswer + TeliUnit(4, "abcdef").substr(0, 22)), Hold()}, 1, 10035, 900},
      {"unit_never_completes", {Send(kAnswer + TeliUnit(4, "", 20, 0xFFFFFF)), Trickle(std::string(10000, 'z'), 1), Hold()},
       2, -1, 2900, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({}, c.script);
    CRun run(L"LiveHttpMjpegTeli2");
    const auto start = platform::GetTickCount64();
    KestraLib::CNetworkConfig network = Network(camera.Port());
    network.SetTimeout(c.timeout);
    run.Start({{L"object", L"/video"}}, network);
    const KestraLib::CException* error = run.WaitForEnd(20s);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
    EXPECT_GE(platform::GetTickCount64() - start, c.atLeast);
    // By the time-out at the latest, with room for a loaded machine.
    EXPECT_LT(platform::GetTickCount64() - start, static_cast<std::uint64_t>(c.timeout) * 1000 + 3000);
    EXPECT_STREQ(error->GetRevision(), "$Rev: 1483 $");
    EXPECT_EQ(error->GetLine(), 522);
    EXPECT_TRUE(run.Frames().empty());
  }
}

TEST(Teli, StopDuringAUnitReadEndsItAtOnce) {
  CFakeCamera camera({{"/video", {Send(kAnswer + TeliUnit(4, "abcdef").substr(0, 24)), Hold()}}});
  CRun run(L"LiveHttpMjpegTeli2");
  KestraLib::CNetworkConfig network = Network(camera.Port());
  network.SetTimeout(30);
  run.Start({{L"object", L"/video"}}, network);
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::EnterConnect, 1, 20s));
  std::this_thread::sleep_for(300ms);  // inside the unit read by now; a stop before it ends the same
  const auto start = platform::GetTickCount64();
  run.Thread().RequestStop();
  EXPECT_EQ(run.WaitForEnd(), nullptr);
  EXPECT_LT(platform::GetTickCount64() - start, 5000u);  // at the stop, not at the 30 s time-out
  const auto calls = run.Calls();
  EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
}

TEST(TeliFrameUnit, TakePayload) {
  const std::string picture = TeliUnit(4, "0123456789");
  const std::string status = TeliUnit(1, "abc");
  struct Case {
    const char* name;
    const std::string* unit;
    std::size_t given;
    int length;
    std::string payload;  // "<null>" when none
  };
  const Case cases[] = {{"complete_with_buffer", &picture, 10, 10, "0123456789"},
                        {"complete_without_buffer", &status, 3, 3, "<null>"},
                        {"incomplete", &picture, 4, 0, "<null>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.unit->data());
    TeliFrameUnit* unit = new TeliFrameUnit(bytes);
    bool allocated = false;
    EXPECT_EQ(unit->Give(bytes + 20, c.given, &allocated), 0u);
    EXPECT_TRUE(allocated);
    int length = -1;
    std::unique_ptr<std::uint8_t[]> taken(TeliFrameUnit::TakePayload(length, unit));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(taken ? std::string(reinterpret_cast<const char*>(taken.get()), std::size_t(length)) : "<null>", c.payload);
    DeleteTeliFrameUnit(unit);
  }
  // More bytes than the payload: the rest belongs to the next unit.
  TeliFrameUnit unit(reinterpret_cast<const std::uint8_t*>(picture.data()));
  bool allocated = false;
  const std::string more = "0123456789NEXT";
  EXPECT_EQ(unit.Give(reinterpret_cast<const std::uint8_t*>(more.data()), more.size(), &allocated), 4u);
  EXPECT_TRUE(unit.IsComplete());
  EXPECT_EQ(TeliUnitHeader::PayloadLength(reinterpret_cast<const std::uint8_t*>(TeliUnit(4, "", 20, 0xFFFFFF).data())),
            0xFFFFFFu);
}

}  // namespace
