// Every camera line: a stop request ends the stream thread within moments, without an error,
// while the camera trickles one byte a second, stays silent, or never answers, with a 30 s
// time-out. Built into the tests of each line (KESTRA_MJPEG_VARIANT picks the module).
#include "VariantRun.h"
#include "fakecamera/FakeCamera.h"
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace fakecamera;
using KestraTest::Call;
using KestraTest::Stream;
using mjpegtest::CRun;
using namespace std::chrono_literals;

using mjpegtest::kVariantModule;

#if KESTRA_MJPEG_VARIANT == 3
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
// A picture unit of 100 payload bytes, cut after its header.
const std::string kPartStart = TeliUnit(4, std::string(100, 'x')).substr(0, 20);
#else
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n";
const std::string kPartStart = "--b\r\nContent-Length: 100\r\n\r\n";
#endif

TEST(StopDuringRead, EndsTheThreadAtOnce) {
  struct Case {
    const char* name;
    CScript script;
  };
  const Case cases[] = {
      {"trickles_one_byte_a_second", {Send(kAnswer + kPartStart), Trickle(std::string(100, 'x'), 1000), Hold()}},
      {"silent_inside_a_part", {Send(kAnswer + kPartStart + "abc"), Hold()}},
      {"silent_after_the_answer", {Send(kAnswer), Hold()}},
      {"never_answers", {Hold()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/video", c.script}});
    CRun run(kVariantModule);
    KestraLib::CNetworkConfig network = mjpegtest::Network(camera.Port());
    network.SetTimeout(30);
    run.Start({{L"object", L"/video"}}, network);
    ASSERT_TRUE(camera.WaitForRequests(1, 20s));
    // Inside the read (or the answer wait) by now; a stop before it ends the thread the same.
    std::this_thread::sleep_for(300ms);
    const auto start = platform::GetTickCount64();
    run.Thread().RequestStop();
    EXPECT_EQ(run.WaitForEnd(20s), nullptr);
    EXPECT_LT(platform::GetTickCount64() - start, 5000u);  // at the stop, not at the 30 s time-out
    run.Thread().BlockWhileRunning(20000);
    EXPECT_FALSE(run.Thread().IsRunning());
    const auto calls = run.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
    EXPECT_TRUE(run.Frames().empty());
  }
}

#if KESTRA_MJPEG_VARIANT != 3
// The requests beside the stream end at the stop too: a UID request that the camera never
// answers, and a keep-alive request in progress when the stop comes.
TEST(StopDuringRead, EndsTheRequestsBesideTheStream) {
  struct Case {
    const char* name;
    KestraLib::ParameterMap options;
    std::size_t requests;  // arrived before the stop
  };
  const Case cases[] = {
      {"uid_never_answered", {{L"object", L"/video"}, {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", L"(.*)"}}, 1},
      {"keepalive_never_answered",
       {{L"object", L"/video"}, {L"obj_keepalive", L"/keep"}, {L"keepalive_interval", L"1"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/video", {Send(kAnswer + kPartStart), Trickle(std::string(100, 'x'), 1000), Hold()}},
                        {"/uid", {Hold()}},
                        {"/keep", {Hold()}}});
    CRun run(kVariantModule);
    KestraLib::CNetworkConfig network = mjpegtest::Network(camera.Port());
    network.SetTimeout(30);
    run.Start(c.options, network);
    ASSERT_TRUE(camera.WaitForRequests(c.requests, 20s));
    std::this_thread::sleep_for(300ms);
    const auto start = platform::GetTickCount64();
    run.Thread().RequestStop();
    EXPECT_EQ(run.WaitForEnd(20s), nullptr);
    run.Thread().BlockWhileRunning(20000);
    EXPECT_FALSE(run.Thread().IsRunning());
    EXPECT_LT(platform::GetTickCount64() - start, 5000u);  // at the stop, not at the 30 s time-out
  }
}
#endif

}  // namespace
