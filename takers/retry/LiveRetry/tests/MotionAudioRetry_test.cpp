// The retrying motion-and-audio thread over the scripted test taker.
#include "KestraLib/RetryConfig.h"
#include "retry/MotionAudioThread.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::CCallRecord;
using KestraTest::Stream;
using LiveRetry::CLifeChekerThread;
using LiveRetry::CMotionAudioThread;

CNetworkConfig Network() {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30);
}

class MotionAudioRetryTest : public testing::Test {
 protected:
  void Load(ParameterMap parameters) {
    m_taker = m_host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    m_taker->Initialize(parameters, {Code::MotionAudio}, {}, nullptr, Network(), CMotionConfig(L"H264", L"Rtp"),
                        CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
  }
  std::unique_ptr<CMotionAudioThread> Start(const CRetryConfig& retry, bool motion = true, bool audio = true) {
    return std::make_unique<CMotionAudioThread>(m_taker.get(), m_host.MotionCallback(), motion, m_host.AudioCallback(),
                                                audio, retry, Network(), m_checker);
  }
  KestraTest::CCallbackJournal& Journal() { return m_host.Journal(); }

  KestraTest::CTestHost m_host{KestraTest::TestModuleFolder()};
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
  CLifeChekerThread m_checker;
};

// A network failure puts both media to sleep with it and restarts both after the interval.
TEST_F(MotionAudioRetryTest, FailureSleepsBothMediaAndRestartsThem) {
  // The second run goes on delivering, so that the host's stop meets no failure of its own.
  Load({{L"Run1", L"frames=2,end=network"}, {L"Run2", L"frames=1000000"}, {L"IntervalMs", L"2"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 1));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    EXPECT_EQ(Journal().Count(s, Call::ThreadStart), 1u);
    EXPECT_EQ(Journal().Count(s, Call::EnterEnable), 1u);  // the restarts' enables stay hidden
    EXPECT_EQ(Journal().Count(s, Call::ThreadStop), 1u);
    EXPECT_EQ(Journal().Records(s).back().error, nullptr);
    const auto sleeps = Journal().Records(s, Call::EnterSleep);
    ASSERT_FALSE(sleeps.empty());
    EXPECT_NE(sleeps.back().ErrorAs<CException_NetworkError>(), nullptr);
  }
}

TEST_F(MotionAudioRetryTest, AMediumNeverEnabledIsNeitherSleptNorRestarted) {
  Load({{L"Run1", L"frames=2,end=network,split"}, {L"IntervalMs", L"2"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0), true, false);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 3, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::EnterSleep), 0u);
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::EnterWork), 0u);
}

TEST_F(MotionAudioRetryTest, CameraErrorEndsBothMedia) {
  Load({{L"Run1", L"frames=2,end=camera"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread->BlockWhileRunning(INFINITE);
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    EXPECT_NE(Journal().Records(s).back().ErrorAs<CException_CameraError>(), nullptr);
    EXPECT_EQ(Journal().Count(s, Call::ThreadStop), 1u);
  }
}

TEST_F(MotionAudioRetryTest, InnerThatDoesNotRestartEndsWithUnknownThreadException) {
  Load({{L"Run1", L"frames=2,end=network,norestart"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread->BlockWhileRunning(INFINITE);
  const auto* error = Journal().Records(Stream::Motion).back().ErrorAs<CException_SystemTemporaryError>();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "Unknown thread exception.");
  EXPECT_EQ(error->GetLine(), 789);
}

TEST_F(MotionAudioRetryTest, EnableRequestsOutsideTheRunThrow) {
  Load({{L"Run1", L"frames=2,end=camera"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  thread->BlockWhileRunning(INFINITE);
  for (const bool motion : {true, false}) {
    try {
      if (motion) thread->RequestMotionEnable(true);
      else thread->RequestAudioEnable(true);
      ADD_FAILURE() << "no exception";
    } catch (const CException_LogicError& e) {
      EXPECT_STREQ(e.what(), "RequestEnable while ThreadStop");
      EXPECT_EQ(e.GetLine(), motion ? 1328 : 1342);
    }
  }
}

// A stop, by request or by Stop, ends both media without an error: the worker knows of it
// before the inner stream is down.
TEST_F(MotionAudioRetryTest, AStopEndsBothMediaWithoutAnError) {
  for (const bool request : {true, false}) {
    SCOPED_TRACE(request ? "RequestStop" : "Stop");
    m_host.Journal().Clear();
    Load({{L"Run1", L"frames=1000000"}, {L"IntervalMs", L"2"}});
    auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0));
    ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
    ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::Binary, 2, 10s));
    if (request) {
      ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
    } else {
      thread->Stop();
    }
    for (Stream s : {Stream::Motion, Stream::Audio}) {
      SCOPED_TRACE(KestraTest::ToString(s));
      const auto last = Journal().Records(s).back();
      EXPECT_EQ(last.call, Call::ThreadStop);
      EXPECT_EQ(last.error, nullptr) << last.error->what();
      EXPECT_EQ(Journal().Count(s, Call::ThreadStop), 1u);
    }
  }
}

TEST_F(MotionAudioRetryTest, DeletingARunningThreadStopsAndWaits) {
  Load({{L"Run1", L"frames=1000"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  thread.reset();
  EXPECT_EQ(Journal().Count(Stream::Motion, Call::ThreadStop), 1u);
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::ThreadStop), 1u);
  EXPECT_EQ(m_checker.Size(), 0u);
}

}  // namespace

namespace {

// Motion fails while audio runs: both sleep (audio with the motion error), both are switched
// off, and both come back after the interval.
TEST_F(MotionAudioRetryTest, MotionFailsWhileAudioRuns) {
  Load({{L"Run1", L"frames=2,motionfails,split"}, {L"IntervalMs", L"2"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 1));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterSleep, 1, 10s));
  const auto slept = std::chrono::steady_clock::now();
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - slept, 900ms);  // Interval 1 s
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const auto audioSleep = Journal().Records(Stream::Audio, Call::EnterSleep).front();
  ASSERT_NE(audioSleep.ErrorAs<CException_NetworkError>(), nullptr);
  EXPECT_STREQ(audioSleep.error->what(), "Motion went away.");
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    EXPECT_EQ(Journal().Count(s, Call::ThreadStart), 1u);
    EXPECT_EQ(Journal().Count(s, Call::ThreadStop), 1u);
  }
}

// Mode 1, Times 2: motion, failing before work, ends after its second run; audio goes on.
// Motion fails only once audio works in each run: audio stopped twice without work would run
// out as well.
TEST_F(MotionAudioRetryTest, MotionRunsOutWhileAudioGoesOn) {
  Load({{L"Run1", L"frames=2,motionbefore,motionafteraudio,split"}, {L"IntervalMs", L"2"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Limited, 2, 0));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  const auto stop = Journal().Records(Stream::Motion, Call::ThreadStop).front();
  ASSERT_NE(stop.ErrorAs<CException_NetworkError>(), nullptr);
  // Audio is switched on again and works after motion's end (which it may do before this thread
  // looks). Counted from audio's switch-off for motion's last failure, the last audio cleanup
  // before motion's end in the journal: the retry thread may record motion's end after audio
  // has already come back. Motion stays off.
  // Generous bounds: the sanitizer pass runs this among many parallel tests.
  std::size_t switchedOff = 0;
  for (const auto& r : Journal().Records(Stream::Audio))
    if (r.call == Call::EnterCleanup && r.sequence < stop.sequence) switchedOff = r.sequence;
  ASSERT_GT(switchedOff, 0u) << "audio was never switched off for motion's failure";
  const auto afterTheEnd = [&](Call call, std::size_t count) {
    return Journal().WaitUntil(
        [&](const std::vector<KestraTest::CCallRecord>& records) {
          return std::size_t(std::count_if(records.begin(), records.end(), [&](const KestraTest::CCallRecord& r) {
                   return r.stream == Stream::Audio && r.call == call && r.sequence > switchedOff;
                 })) >= count;
        },
        30s);
  };
  ASSERT_TRUE(afterTheEnd(Call::EnterWork, 1));
  ASSERT_TRUE(afterTheEnd(Call::Binary, 2));
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_EQ(Journal().Count(Stream::Motion, Call::ThreadStop), 1u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  EXPECT_EQ(Journal().Calls(Stream::Motion).back(), Call::ThreadStop);
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::ThreadStop), 1u);
  EXPECT_EQ(Journal().Records(Stream::Audio).back().error, nullptr);
}

}  // namespace
