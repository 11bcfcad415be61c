// LiveCompose (MotionAudioRetry) over two LiveRetry parts over LiveRtpMulticast, against the
// RTSP test peer on 127.0.0.1:554 inside the test's own network namespace: audio switched off
// and on ten times, then the peer killed and restarted while both media run.
#include "KestraLib/Exception.h"
#include "KestraLib/RetryConfig.h"
#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Given to every part of the chain below; the port has to match the one the peer listens on.
CNetworkConfig Network() {
  CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(3);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40200);
  network.SetRtpKeepBufSize(4000000);
  network.SetThresholdNonCommunication(2);
  return network;
}

// Looks for the text that the state machine puts in its own errors. A record with no error, or
// with one of another type, gives false.
bool IsBadState(const KestraTest::CCallRecord& record) {
  const auto* e = record.ErrorAs<CException>();
  return e && std::wstring(e->GetWideMessage()).find(L"Bad State.") != std::wstring::npos;
}

TEST(ComposeRtsp, DisableCyclesAndAPeerRestart) {
  KESTRA_IN_OWN_NETNS();
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("kestra-compose-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Declared before the peer and the host, so it is destroyed after them and the media files
  // outlast their user. It also runs when an ASSERT leaves the test early.
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{folder};
  const auto video = rtsppeer::MakeMedia(folder, "h264", 40);
  const auto sound = rtsppeer::MakeMedia(folder, "aac", 40);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(sound.empty());
  // One medium per mount, as a split acquisition asks for them.
  const std::vector<rtsppeer::CMount> mounts{{"/v", "h264", video}, {"/a", "aac", sound}};
  const rtsppeer::COptions options{.port = 554, .transport = "udp"};
  // Held by pointer so that it can be destroyed and built again later with the same mounts and
  // options.
  auto peer = std::make_unique<rtsppeer::CRtspPeer>(mounts, options);

  KestraTest::CTestHost host;
  auto& journal = host.Journal();
  auto rtsp = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  // One part serves both media; its two object names are the peer's two mounts. Each later part
  // gets plain pointers to those below it, so they are created bottom up and destroyed top down.
  rtsp->Initialize({{L"object", L"/v"}, {L"object_audio", L"/a"}}, {Code::Motion, Code::Audio}, {}, nullptr, Network(),
                   CMotionConfig(L"H264", L"RTP", 50, 320, 240), CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
  // Retries are unlimited, so that losing the peer shows as a sleep and not as the end of the
  // stream.
  const CRetryConfig retry(CRetryConfig::RetryMode_Unlimited, 0, 1);
  auto motion = host.Create<IBinaryTakerLive>(L"LiveRetry");
  motion->Initialize({}, {Code::MotionRetry}, {{Code::Motion, rtsp.get()}}, nullptr, Network(), CMotionConfig(),
                     CImageConfig(), CAudioConfig(), retry);
  auto audio = host.Create<IBinaryTakerLive>(L"LiveRetry");
  audio->Initialize({}, {Code::AudioRetry}, {{Code::Audio, rtsp.get()}}, nullptr, Network(), CMotionConfig(),
                    CImageConfig(), CAudioConfig(), retry);
  auto compose = host.Create<IBinaryTakerLive>(L"LiveCompose");
  compose->Initialize({}, {Code::MotionAudioRetry}, {{Code::MotionRetry, motion.get()}, {Code::AudioRetry, audio.get()}},
                      nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  compose->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  // Both media must deliver before the switching starts, so that the rounds act on a working
  // stream.
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, 10, 20s));
  ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::Binary, 5, 20s));

  for (std::size_t i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    thread->RequestAudioEnable(false);
    // Waiting for the disable makes each round a full stop and a full start. Audio began enabled,
    // so round i brings the i-th event.
    ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::EnterDisable, i, 20s));
    thread->RequestAudioEnable(true);
    // One more than the round, because the first start already counted: round 1 waits for 2, round
    // 10 for 11.
    ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::EnterWork, i + 1, 20s));
  }
  // Switching a medium off must not count as finishing, or the finish list would have stopped
  // motion too.
  EXPECT_EQ(journal.Count(Stream::Audio, Call::ThreadStop), 0u);
  EXPECT_EQ(journal.Count(Stream::Motion, Call::ThreadStop), 0u);

  // The peer goes away: both media sleep; it comes back: both work again.
  const std::size_t motionSleeps = journal.Count(Stream::Motion, Call::EnterSleep);
  const std::size_t audioSleeps = journal.Count(Stream::Audio, Call::EnterSleep);
  const std::size_t motionWorks = journal.Count(Stream::Motion, Call::EnterWork);
  const std::size_t audioWorks = journal.Count(Stream::Audio, Call::EnterWork);
  // The counts above are taken before this, so that a sleep caused by the loss cannot slip into
  // its own baseline and leave the wait needing a second one.
  peer.reset();
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::EnterSleep, motionSleeps + 1, 30s));
  ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::EnterSleep, audioSleeps + 1, 30s));
  peer = std::make_unique<rtsppeer::CRtspPeer>(mounts, options);
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::EnterWork, motionWorks + 1, 30s));
  ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::EnterWork, audioWorks + 1, 30s));
  // Counted after the restart, so the five further frames must come from the new peer.
  const std::size_t frames = journal.Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, frames + 5, 20s));

  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  // Freeing the acquisition ends its inner threads, so the journal is final for the checks below.
  thread.reset();
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    // One start although audio's inner thread was started eleven times, once at first and once in
    // each of ten rounds.
    EXPECT_EQ(journal.Count(s, Call::ThreadStart), 1u);
    const auto stops = journal.Records(s, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    // Checked before the null test, so that a failing run shows whether the error came from the
    // state machine itself.
    EXPECT_FALSE(IsBadState(stops[0]));
    EXPECT_EQ(stops[0].error, nullptr);
  }
}

}  // namespace
