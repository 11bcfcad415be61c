// The session thread against the RTSP test peer's HTTP tunnel, with the test host's callback
// recorders: a combined session (video and audio on one tunnel) delivers both media with video
// stamped on the 90 kHz clock, and a stop ends it without error; a refused connection ends
// with the mapped error through OnBeforeThreadStop.
#include "tunnel/RtspOverHttpThread.h"

#include "KestraLib/BinaryBlock.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using KestraTest::Call;
using KestraTest::Stream;
using tunnel::CRtspOverHttpThread;

double Seconds(const KestraLib::CTimeStamp& t) {
  return static_cast<double>(t.GetTime()) + t.GetMillitm() / 1000.0;
}

TEST(TunnelThread, CombinedSessionDeliversBothMediaAndStopsCleanly) {
  media_test::TempDir dir;
  const auto file = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 4);
  ASSERT_FALSE(file.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", file}}, {.transport = "tcp"});
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder motion(journal);
  KestraTest::CAudioRecorder audio(journal);
  KestraLib::CNetworkConfig network(L"127.0.0.1", peer.Port(), L"", L"");
  network.SetTimeout(10);
  CRtspOverHttpThread session(network, KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"), &motion,
                              KestraLib::CAudioConfig(), &audio);
  session.SetKeyValues({{L"overhttp", L"true"}, {L"object", L"/av"}, {L"RTSPPOSTKeepSession", L"true"}}, 3);
  session.Start();
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, 40, std::chrono::seconds(15)));
  ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::Binary, 10, std::chrono::seconds(15)));
  session.RequestStop();
  session.BlockWhileRunning(10000);
  EXPECT_FALSE(session.IsRunning());
  EXPECT_TRUE(session.m_bSetupFinished);
  EXPECT_FALSE(session.m_bSetupFailed);

  const auto frames = journal.Records(Stream::Motion, Call::Binary);
  // 25 frames a second: 39 intervals are 1.56 s on the video clock (the audio clock would
  // stretch them 5.6 times).
  EXPECT_NEAR(Seconds(frames[39].binary->GetTimeStamp()) - Seconds(frames[0].binary->GetTimeStamp()), 1.56, 0.05);
  for (const Stream stream : {Stream::Motion, Stream::Audio}) {
    const auto stops = journal.Records(stream, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr);
    EXPECT_EQ(journal.Count(stream, Call::EnterCleanup), 1u);
    EXPECT_EQ(journal.Count(stream, Call::EnterWork), 1u);
  }
  // The description's parameter sets and AAC configuration reach the host before the frames.
  const auto video = journal.Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_LT(video[0].sequence, frames[0].sequence);
  ASSERT_TRUE(video[0].motionConfig.has_value());
  std::map<std::wstring, std::wstring> parameters;
  video[0].motionConfig->GetDecodeParams(parameters, L"");
  EXPECT_FALSE(parameters[L"sprop-parameter-sets"].empty());
  EXPECT_EQ(journal.Count(Stream::Audio, Call::ConfigChange), 1u);
}

TEST(TunnelThread, RefusedConnectionEndsWithAnError) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder motion(journal);
  CRtspOverHttpThread session(KestraLib::CNetworkConfig(L"127.0.0.1", 1, L"", L""),
                              KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"), &motion, KestraLib::CAudioConfig(),
                              nullptr);
  session.SetKeyValues({{L"overhttp", L"true"}, {L"object", L"/av"}}, 1);
  session.Start();
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::ThreadStop, 1, std::chrono::seconds(10)));
  session.BlockWhileRunning(5000);
  const auto stops = journal.Records(Stream::Motion, Call::ThreadStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NE(stops[0].error, nullptr);
  EXPECT_EQ(journal.Count(Stream::Motion, Call::EnterWork), 0u);
  EXPECT_TRUE(session.m_bSetupFinished);
}

}  // namespace
