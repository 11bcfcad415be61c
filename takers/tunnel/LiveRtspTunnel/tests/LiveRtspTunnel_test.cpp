// LiveRtspTunnel loaded through the test host: a refused answer ends the session at once, without
// a retry.
#include "KestraLib/Exception.h"
#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;

// Each test's taker gets its own configuration, aimed at the local port the fake camera listens
// on.
CNetworkConfig Network(int port) {
  CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(10);
  return network;
}

TEST(LiveRtspTunnel, AnsweredUnauthorizedEndsAtOnce) {
  // The camera's script holds a single answer followed by a close.
  fakecamera::CFakeCamera camera({fakecamera::Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"),
                                  fakecamera::Close()});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnel");
  taker->Initialize({{L"overhttp", L"true"}, {L"object", L"/av"}}, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr,
                    Network(camera.Port()), CMotionConfig(L"H264", L"RtpOverHttp"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  // The refusal arrives on the session's own thread, so the test waits for the stop record; the
  // assertion also guards the access to stops[0] below.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const auto stops = host.Journal().Records(Stream::Motion, Call::ThreadStop);
  const auto* error = stops[0].ErrorAs<CException>();
  ASSERT_NE(error, nullptr);
  // The error carries the HTTP status of the answer as its code, here 401 from the status line.
  EXPECT_EQ(error->GetErrorType(), 2);
  EXPECT_EQ(error->GetErrorCode(), 401);
  EXPECT_STREQ(error->GetRevision(), "$Rev: 2864 $");
  // Not retried: the one GET.
  EXPECT_EQ(camera.Requests().size(), 1u);
  // The "object" option "/av" ends up as the path of the GET.
  EXPECT_NE(camera.Requests()[0].find("GET /av HTTP/1.1\r\n"), std::string::npos);
  // The session has already reported its end, so this only has to confirm that the thread finishes
  // within the limit.
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
}

}  // namespace
