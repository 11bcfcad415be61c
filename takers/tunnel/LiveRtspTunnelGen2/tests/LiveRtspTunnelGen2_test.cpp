// LiveRtspTunnelGen2 loaded through the test host against the RTSP test peer's HTTP tunnel:
// split and combined acquisitions of H.264 with AAC, a refused connection that does not fail the
// start, and the unsupported formats and operations.
#include "KestraLib/Exception.h"
#include "onvifdevice/OnvifDevice.h"
#include "platform/com/runtime.h"
#include "platform/registry.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;

// The media clip is made once for the whole suite and shared by the tests that stream. Those
// assert first that its path is not empty; the others do not need it.
class TunnelTakerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new media_test::TempDir();
    s_av = rtsppeer::MakeMedia(s_dir->File(""), "h264+aac", 4);
  }
  static void TearDownTestSuite() {
    // The directory is held by pointer so that it goes when the suite ends and not at program
    // exit.
    delete s_dir;
    s_dir = nullptr;
  }
  static media_test::TempDir* s_dir;
  static std::filesystem::path s_av;
};
media_test::TempDir* TunnelTakerTest::s_dir = nullptr;
std::filesystem::path TunnelTakerTest::s_av;

CNetworkConfig Network(int port) {
  CNetworkConfig network(L"127.0.0.1", port, L"", L"");
  network.SetTimeout(10);
  return network;
}

TEST_F(TunnelTakerTest, SplitAndCombinedAcquisitionsDeliverBothMedia) {
  ASSERT_FALSE(s_av.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}}, {.transport = "tcp"});
  // The first pass leaves SplitAudioVideo out and so takes the split default; the second passes it
  // in lower case, which also checks that the comparison ignores case.
  for (const std::wstring split : {L"", L"false"}) {
    SCOPED_TRACE(split.empty() ? "split" : "combined");
    KestraTest::CTestHost host;
    auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2");
    ParameterMap options{{L"overhttp", L"true"}, {L"object", L"/av"}, {L"RTSPPOSTKeepSession", L"true"}};
    if (!split.empty()) options[L"SplitAudioVideo"] = split;
    taker->Initialize(options, {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, Network(peer.Port()),
                      CMotionConfig(L"H264", L"RtpOverHttp"), CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
    std::unique_ptr<IMotionAudioThread> thread;
    taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
    ASSERT_NE(thread, nullptr);
    // Expectations and not assertions, so that a stream that stays short of its count still goes
    // through the stop and join below.
    EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 25, 15s));
    EXPECT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 10, 15s));
    thread->RequestStop();
    // After this join both stop records are in the journal, so they are read without waiting.
    thread->BlockWhileRunning(INFINITE);
    EXPECT_FALSE(thread->IsRunning());
    for (const Stream stream : {Stream::Motion, Stream::Audio}) {
      const auto stops = host.Journal().Records(stream, Call::ThreadStop);
      // One stop for each medium holds in both passes: the single combined session reports its end
      // to the motion and the audio callback alike.
      ASSERT_EQ(stops.size(), 1u);
      // A requested stop is a normal end and carries no error.
      EXPECT_EQ(stops[0].error, nullptr);
    }
    thread.reset();
  }
}

TEST_F(TunnelTakerTest, DeletingARunningAcquisitionStopsAndJoinsItsSessions) {
  ASSERT_FALSE(s_av.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}}, {.transport = "tcp"});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2");
  taker->Initialize({{L"overhttp", L"true"}, {L"object", L"/av"}, {L"RTSPPOSTKeepSession", L"true"}},
                    {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, Network(peer.Port()),
                    CMotionConfig(L"H264", L"RtpOverHttp"), CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  // Received video proves that the session is streaming when it is deleted. The audio session has
  // been started by then as well, since the start call returns only after starting it.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 5, 15s));
  // The acquisition's destructor joins its sessions, so both stop records exist when this returns
  // and no wait is needed before reading them.
  thread.reset();  // no stop first
  for (const Stream stream : {Stream::Motion, Stream::Audio}) {
    const auto stops = host.Journal().Records(stream, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr);
  }
}

TEST_F(TunnelTakerTest, RefusedConnectionIsReportedAndTheAudioSessionStartsAllTheSame) {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2");
  // Nothing is expected to listen on port 1, so the connection is refused. The video session must
  // still mark its setup as finished, or the start would wait for it forever, and must not mark it
  // as failed, or the start would throw.
  taker->Initialize({{L"overhttp", L"true"}, {L"object", L"/av"}}, {IBinaryTakerLive::enFuncCode::MotionAudio}, {},
                    nullptr, Network(1), CMotionConfig(L"H264", L"RtpOverHttp"), CImageConfig(),
                    CAudioConfig(L"AAC", L"RTP"));
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  ASSERT_NE(thread, nullptr);
  // The refusal reaches the callbacks from the session threads, after the start call may have
  // returned, so both stops are waited for.
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  thread->BlockWhileRunning(INFINITE);
  for (const Stream stream : {Stream::Motion, Stream::Audio}) {
    const auto stops = host.Journal().Records(stream, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0].error, nullptr);
    // The start is reported once for each medium even though no connection was made, so every stop
    // has its matching start.
    EXPECT_EQ(host.Journal().Count(stream, Call::ThreadStart), 1u);
  }
  thread.reset();
}

// A bridge that refuses GetStreamUri (profile 4 of quality 90004 does not exist): the video
// session's setup ends by an exception, Start throws CException_NetworkError, the video
// callback hears of it once and the audio session never starts.
TEST_F(TunnelTakerTest, RefusingOnvifBridgeFailsTheStart) {
  const std::filesystem::path registry = platform::RegistryFilePath();
  std::filesystem::create_directories(registry.parent_path());
  std::ofstream(registry, std::ios::binary) << "";  // no installation key: the bridge is registered
  onvifdevice::COnvifDevice device("pw");
  {
    // The inner block ends the host and the taker before the registry file is removed.
    KestraTest::CTestHost host;
    auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2");
    CNetworkConfig network(L"127.0.0.1", device.Port(), L"admin", L"pw");
    network.SetTimeout(5);
    // No "object" is given here: the stream address has to come from the device, which is the
    // request that fails.
    taker->Initialize({{L"overhttp", L"true"}, {L"onvif_streaming", L"true"}},
                      {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, network,
                      CMotionConfig(L"H264", L"RtpOverHttp", 90004, 640, 480), CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
    std::unique_ptr<IMotionAudioThread> thread;
    EXPECT_THROW(taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true),
                 CException_NetworkError);
    // The taker hands the acquisition over only after a successful start, so the caller's pointer
    // is still null.
    EXPECT_EQ(thread, nullptr);
    // No wait is needed: the start joins the failed video session before it throws, so its stop is
    // already recorded.
    const auto stops = host.Journal().Records(Stream::Motion, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_NE(stops[0].error, nullptr);
    // The callback gets the session's own error, which names the refused call, while the caller of
    // the start gets the general network error.
    EXPECT_NE(std::string(stops[0].error->what()).find("GetStreamUri"), std::string::npos) << stops[0].error->what();
    // The audio session was created but not started, so there is not even a start record.
    EXPECT_EQ(host.Journal().Records(Stream::Audio).size(), 0u);
  }
  std::filesystem::remove(registry);
}

TEST_F(TunnelTakerTest, UnsupportedFormatAndOperations) {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2");
  // MJPEG is neither of the accepted formats, Mpeg4 and H264, so each start is refused before a
  // session is built and port 1 is never contacted.
  taker->Initialize({}, {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, Network(1),
                    CMotionConfig(L"MJPEG", L"Http"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IMotionAudioThread> both;
  std::unique_ptr<IThread> one;
  EXPECT_THROW(taker->StartMotionAudioThread(both, host.MotionCallback(), true, host.AudioCallback(), true),
               IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->StartMotionThread(one, host.MotionCallback()), IBinaryTakerLive::CException_NonSupportFunc);
  // Audio alone is refused as well, because the check looks at the motion format whatever medium
  // is asked for.
  EXPECT_THROW(taker->StartAudioThread(one, host.AudioCallback()), IBinaryTakerLive::CException_NonSupportFunc);
  // The image and check operations throw whatever the configuration is.
  EXPECT_THROW(taker->TakeImage(), IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->Check(), IBinaryTakerLive::CException_NonSupportFunc);
  // The refused starts must leave both output pointers untouched.
  EXPECT_EQ(both, nullptr);
  EXPECT_EQ(one, nullptr);
}

}  // namespace
