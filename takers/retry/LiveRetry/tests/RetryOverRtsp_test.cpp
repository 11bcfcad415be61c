// LiveRetry over LiveRtpMulticast against the RTSP test peer on port 554 of the test's own
// network namespace: the peer is killed during the stream and started again, and the retrying
// thread comes back to frames without a second start.
#include "KestraLib/Exception.h"
#include "KestraLib/RetryConfig.h"
#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

CNetworkConfig Network() {
  CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(5);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40100);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

std::string Text(const KestraTest::CCallRecord& record) {
  const auto* e = dynamic_cast<const CException*>(record.error.get());
  if (!e || !e->GetWideMessage()) return record.error ? record.error->what() : "";
  const std::wstring text = e->GetWideMessage();
  return std::string(text.begin(), text.end());
}

// The peer serving one H.264 mount and, for the split layout, one AAC mount; long enough that
// its media does not end during a test.
class RetryOverRtsp : public testing::Test {
 protected:
  void StartPeer() {
    if (m_video.empty()) {  // inside the namespace: the test process outside has no use for them
      m_video = rtsppeer::MakeMedia(m_dir.File(""), "h264", 40);
      m_sound = rtsppeer::MakeMedia(m_dir.File(""), "aac", 40);
      ASSERT_FALSE(m_video.empty());
      ASSERT_FALSE(m_sound.empty());
    }
    m_peer = std::make_unique<rtsppeer::CRtspPeer>(
        std::vector<rtsppeer::CMount>{{"/v", "h264", m_video}, {"/a", "aac", m_sound}},
        rtsppeer::COptions{.port = 554, .transport = "udp"});
  }
  // SIGKILL: the camera is gone at once, its connections with it.
  void KillPeer() {
    ASSERT_EQ(::kill(m_peer->Pid(), SIGKILL), 0);
    int status = 0;
    ::waitpid(m_peer->Pid(), &status, 0);
    m_peer.reset();
  }
  KestraTest::PluginPtr<IBinaryTakerLive> Inner(const ParameterMap& parameters, IBinaryTakerLive::FuncCodeSet serve) {
    auto inner = m_host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
    inner->Initialize(parameters, serve, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                      CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
    return inner;
  }
  KestraTest::PluginPtr<IBinaryTakerLive> Retry(IBinaryTakerLive::FuncCodeSet serve, IBinaryTakerLive::DependMap depends) {
    auto retry = m_host.Create<IBinaryTakerLive>(L"LiveRetry");
    retry->Initialize({}, serve, depends, nullptr, Network(), CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                      CImageConfig(), CAudioConfig(L"AAC", L"RTP"),
                      CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 2));
    return retry;
  }
  // Kills the peer after some frames, starts it again after `down` (the start itself takes about
  // a second), and waits for frames again. Answers how long the peer was away, in ms.
  std::uint64_t LoseAndRegainThePeer(std::chrono::milliseconds down) {
    EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::Binary, 10, 20s));
    KillPeer();
    const auto killed = std::chrono::steady_clock::now();
    const std::size_t before = m_host.Journal().Count(Stream::Motion, Call::Binary);
    EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::EnterSleep, 1, 20s));
    std::this_thread::sleep_for(down);
    StartPeer();
    const auto away = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::Binary, before + 20, 30s));
    return static_cast<std::uint64_t>(away.count());
  }

  media_test::TempDir m_dir;
  std::filesystem::path m_video, m_sound;
  std::unique_ptr<rtsppeer::CRtspPeer> m_peer;
  KestraTest::CTestHost m_host;
};

TEST_F(RetryOverRtsp, MotionComesBackAfterTheCameraRestarts) {
  KESTRA_IN_OWN_NETNS();
  StartPeer();
  auto inner = Inner({{L"object", L"/v"}}, {Code::Motion});
  auto retry = Retry({Code::MotionRetry}, {{Code::Motion, inner.get()}});
  std::unique_ptr<IThread> thread;
  retry->StartMotionThread(thread, m_host.MotionCallback());
  const std::uint64_t away = LoseAndRegainThePeer(0s);
  // Before the stop: one sleep, for the lost control connection, when the peer was back within
  // the interval of 2 s; on a machine so loaded that it was not, one more per refused attempt,
  // or per attempt that the peer, still preparing its media, answered only after the time-out.
  // (At the stop the peer refuses the TEARDOWN of a track, (2, 460), which the retrying thread
  // reports as one more.)
  const auto sleeps = m_host.Journal().Records(Stream::Motion, Call::EnterSleep);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 15s));
  thread.reset();
  EXPECT_EQ(m_host.Journal().Count(Stream::Motion, Call::ThreadStart), 1u);
  ASSERT_GE(sleeps.size(), 1u);
  const std::string text = Text(sleeps[0]);
  EXPECT_NE(text.find("ErrorType:1"), std::string::npos) << text;
  EXPECT_NE(text.find("ErrorCode:-1"), std::string::npos) << text;
  std::size_t timedOut = 0;
  for (std::size_t i = 1; i < sleeps.size(); ++i) {
    const std::string later = Text(sleeps[i]);
    const bool refused = later.find("ErrorCode:10061") != std::string::npos;
    timedOut += later.find("ErrorCode:10035") != std::string::npos;
    EXPECT_TRUE(refused || later.find("ErrorCode:10035") != std::string::npos) << later;
  }
  if (away < 1800 && timedOut == 0) {
    EXPECT_EQ(sleeps.size(), 1u) << away << " ms away";
  }
}

// The camera stays away for 5 s: each attempt it refuses in the meantime is one more sleep.
TEST_F(RetryOverRtsp, EachRefusedAttemptIsOneMoreSleep) {
  KESTRA_IN_OWN_NETNS();
  StartPeer();
  auto inner = Inner({{L"object", L"/v"}}, {Code::Motion});
  auto retry = Retry({Code::MotionRetry}, {{Code::Motion, inner.get()}});
  std::unique_ptr<IThread> thread;
  retry->StartMotionThread(thread, m_host.MotionCallback());
  EXPECT_GE(LoseAndRegainThePeer(5s), 5000u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 15s));
  thread.reset();
  EXPECT_EQ(m_host.Journal().Count(Stream::Motion, Call::ThreadStart), 1u);
  EXPECT_GE(m_host.Journal().Count(Stream::Motion, Call::EnterSleep), 2u);
}

TEST_F(RetryOverRtsp, MotionAndAudioOfASplitTakerComeBack) {
  KESTRA_IN_OWN_NETNS();
  StartPeer();
  auto inner = Inner({{L"object", L"/v"}, {L"object_audio", L"/a"}, {L"SplitAudioVideo", L"True"}},
                     {Code::MotionAudio});
  auto retry = Retry({Code::MotionAudioRetry}, {{Code::MotionAudio, inner.get()}});
  std::unique_ptr<IMotionAudioThread> thread;
  retry->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Audio, Call::Binary, 5, 20s));
  LoseAndRegainThePeer(0s);
  const std::size_t audio = m_host.Journal().Count(Stream::Audio, Call::Binary);
  EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Audio, Call::Binary, audio + 5, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 15s));
  thread.reset();
  EXPECT_EQ(m_host.Journal().Count(Stream::Motion, Call::ThreadStart), 1u);
  EXPECT_EQ(m_host.Journal().Count(Stream::Audio, Call::ThreadStart), 1u);
  EXPECT_GE(m_host.Journal().Count(Stream::Motion, Call::EnterSleep), 1u);
}

// Both media in one stream thread: the first failure ends the run for good, as the retrying
// motion-and-audio thread cannot restart one inner thread for two media.
TEST_F(RetryOverRtsp, OneThreadForBothMediaDoesNotRetry) {
  KESTRA_IN_OWN_NETNS();
  StartPeer();
  auto inner = Inner({{L"object", L"/v"}, {L"object_audio", L"/a"}, {L"SplitAudioVideo", L"False"}},
                     {Code::MotionAudio});
  auto retry = Retry({Code::MotionAudioRetry}, {{Code::MotionAudio, inner.get()}});
  std::unique_ptr<IMotionAudioThread> thread;
  retry->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::Binary, 10, 20s));
  KillPeer();
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const auto stop = m_host.Journal().Records(Stream::Motion, Call::ThreadStop)[0];
  ASSERT_TRUE(stop.error);
  EXPECT_STREQ(stop.error->what(), "Unknown thread exception.");
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 15s));
  thread.reset();
}

}  // namespace
