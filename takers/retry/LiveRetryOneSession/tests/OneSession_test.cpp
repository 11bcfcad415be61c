// The one-session retrying taker over the scripted test taker: its exception table, the quiet
// end of its motion and audio threads, and the scenarios of its motion-and-audio retry.
#include "KestraLib/RetryConfig.h"
#include "MotionAudioThread.h"
#include "MotionThread.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::CCallRecord;
using KestraTest::Stream;
using LiveRetryOneSession::CMotionAudioThread;

// Only the last argument, the no-data threshold, varies. Its default of 30 s is longer than the
// waits of the tests that use it, so a stream that has sent its frames and gone silent does not
// start a retry there.
CNetworkConfig Network(int noDataSeconds = 30) {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, noDataSeconds);
}

// The arguments are mode, number of tries and interval in seconds. With an interval of 0 the next
// session follows the failed one without a pause, which keeps the retry tests short.
const CRetryConfig kUnlimited(CRetryConfig::RetryMode_Unlimited, 0, 0);

// A record without a CException gives an empty text, so a comparison with an expected message
// fails cleanly instead of reading through a null pointer.
std::wstring Message(const CCallRecord& record) {
  const auto* e = record.ErrorAs<CException>();
  return e ? e->GetWideMessage() : L"";
}

class OneSessionTest : public testing::Test {
 protected:
  // Has to run before a thread is started, because it creates the taker the threads use. The map
  // is taken by value since it is extended here, and emplace keeps an IntervalMs that a test has
  // set itself.
  void Load(ParameterMap parameters) {
    parameters.emplace(L"IntervalMs", L"2");
    m_taker = m_host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    m_taker->Initialize(parameters, {Code::Motion, Code::Audio, Code::MotionAudio}, {}, nullptr, Network(),
                        CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
  }
  // Both media are enabled at construction, and these flags apply again to each new session. The
  // taker is passed as a raw pointer and stays with the fixture.
  std::unique_ptr<CMotionAudioThread> Start(const CRetryConfig& retry, const CNetworkConfig& network = Network()) {
    return std::make_unique<CMotionAudioThread>(m_taker.get(), m_host.MotionCallback(), true, m_host.AudioCallback(),
                                                true, retry, network);
  }
  KestraTest::CCallbackJournal& Journal() { return m_host.Journal(); }
  std::vector<CCallRecord> Stops(Stream s) { return Journal().Records(s, Call::ThreadStop); }
  // The worker ends by itself; false when it still runs after the time-out.
  static bool Ends(IThread& thread) {
    // At most 100 waits of 100 ms, so a worker that hangs costs about 10 s and makes the test fail
    // instead of blocking the run.
    for (int i = 0; i < 100 && thread.IsRunning(); ++i) thread.BlockWhileRunning(100);
    return !thread.IsRunning();
  }

  // Declared before the taker, so the taker is destroyed first, while the host that created it
  // still exists. The threads are locals of the tests and end earlier still, before the callbacks
  // and the taker they use.
  KestraTest::CTestHost m_host{KestraTest::TestModuleFolder()};
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
};

// Gives the line stored in the exception, which tells apart checks that throw the same type.
// Without a throw the result is -1, which no expectation uses; an exception of an unrelated type
// passes through and fails the test.
template <class E>
int LineOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const E& e) {
    return e.GetLine();
  }
  return -1;
}

// Takes the taker through three states: not initialized, refused by Initialize, and initialized
// for Image alone. The order matters, because the last state cannot be left again on the same
// object.
TEST_F(OneSessionTest, TakerExceptionTable) {
  KestraTest::CTestHost plugins;
  auto taker = plugins.Create<IBinaryTakerLive>(L"LiveRetryOneSession");
  using Non = IBinaryTakerLive::CException_NonSupportFunc;
  using Cant = IBinaryTakerLive::CException_CannotAccessDependFunc;
  std::unique_ptr<IThread> single;
  std::unique_ptr<IMotionAudioThread> both;
  // Nothing is initialized yet, so the starts fail with a logic error. The check for a served
  // function, with its own line and type, is reached only after Initialize, as the calls further
  // down show.
  EXPECT_EQ(LineOf<CException_LogicError>([&] { taker->StartMotionThread(single, m_host.MotionCallback()); }), 173);
  EXPECT_EQ(LineOf<CException_LogicError>([&] { taker->StartAudioThread(single, m_host.AudioCallback()); }), 193);
  EXPECT_EQ(LineOf<CException_LogicError>([&] {
              taker->StartMotionAudioThread(both, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
            }), 150);
  const auto init = [&](IBinaryTakerLive& t, IBinaryTakerLive::FuncCodeSet serve) {
    t.Initialize({}, serve, {}, nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig(), kUnlimited);
  };
  // The dependency map is empty, so each retry code lacks the part it relies on. A fresh taker for
  // each code keeps one refused Initialize from affecting the next case.
  for (const auto& [code, line] : std::vector<std::pair<Code, int>>{
           {Code::MotionAudioRetry, 103}, {Code::MotionRetry, 114}, {Code::AudioRetry, 125}}) {
    auto fresh = plugins.Create<IBinaryTakerLive>(L"LiveRetryOneSession");
    EXPECT_EQ(LineOf<Cant>([&] { init(*fresh, {code}); }), line);
  }
  // Image alone is accepted with an empty dependency map, so this call succeeds. The second one is
  // refused as a repeat and leaves the first in force: the starts below now fail as unsupported,
  // not as uninitialized.
  init(*taker, {Code::Image});
  EXPECT_EQ(LineOf<CException_LogicError>([&] { init(*taker, {Code::Image}); }), 89);
  EXPECT_EQ(LineOf<Non>([&] { taker->StartMotionThread(single, m_host.MotionCallback()); }), 176);
  EXPECT_EQ(LineOf<Non>([&] { taker->StartAudioThread(single, m_host.AudioCallback()); }), 196);
  EXPECT_EQ(LineOf<Non>([&] {
              taker->StartMotionAudioThread(both, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
            }), 153);
  EXPECT_EQ(LineOf<Non>([&] { taker->TakeImage(); }), 206);
  EXPECT_EQ(LineOf<Non>([&] { taker->Check(); }), 213);
}

// A motion or audio run that ends without an error ends the thread without an error, with
// unlimited retries too: no restart.
TEST_F(OneSessionTest, SingleMediumThreadsEndQuietly) {
  Load({{L"Run1", L"frames=2,end=none"}});
  LiveRetryOneSession::CMotionThread motion(m_taker.get(), m_host.MotionCallback(), kUnlimited, Network());
  LiveRetryOneSession::CAudioThread audio(m_taker.get(), m_host.AudioCallback(), kUnlimited, Network());
  ASSERT_TRUE(Ends(motion));
  ASSERT_TRUE(Ends(audio));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    // Asserted, not just expected, because the next line reads element 0. The counts below
    // complete the proof: one EnterWork and no EnterSleep mean that no retry was even prepared.
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_EQ(Stops(s)[0].error, nullptr);
    EXPECT_EQ(Journal().Count(s, Call::EnterWork), 1u);
    EXPECT_EQ(Journal().Count(s, Call::EnterSleep), 0u);
  }
}

// A network configuration without the thresholds: each client is told, after its start.
TEST_F(OneSessionTest, MissingThresholdIsReported) {
  Load({});
  {
    // The inner scope destroys this thread before the journal is read and cleared, so none of its
    // calls can turn up in the second half.
    LiveRetryOneSession::CMotionThread motion(m_taker.get(), m_host.MotionCallback(), kUnlimited, CNetworkConfig());
    ASSERT_TRUE(Ends(motion));
  }
  ASSERT_EQ(Journal().Calls(Stream::Motion), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
  EXPECT_NE(Stops(Stream::Motion)[0].error, nullptr);
  // The second half compares complete call lists. Without this, the motion list would hold four
  // calls, two from each half, instead of two.
  Journal().Clear();
  auto thread = Start(kUnlimited, CNetworkConfig());
  ASSERT_TRUE(Ends(*thread));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    ASSERT_EQ(Journal().Calls(s), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
    EXPECT_NE(Stops(s)[0].error, nullptr);
  }
}

// The quiet end holds for the shared stream too. Retries are unlimited, so an error would have led
// to a second session; the single EnterWork shows that an end without an error does not.
TEST_F(OneSessionTest, InnerEndWithoutErrorStopsBothQuietly) {
  Load({{L"Run1", L"frames=2,end=none"}});
  auto thread = Start(kUnlimited);
  ASSERT_TRUE(Ends(*thread));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_EQ(Stops(s)[0].error, nullptr);
    EXPECT_EQ(Journal().Count(s, Call::EnterWork), 1u);
  }
}

// Motion fails while audio runs: motion sleeps, audio gets neither sleep nor stop, and the next
// session runs both again.
TEST_F(OneSessionTest, MotionErrorSleepsMotionAndRestartsBoth) {
  Load({{L"Run1", L"frames=2,motionfails"}, {L"Run2", L"frames=2"}});
  auto thread = Start(kUnlimited);
  // The second EnterWork can come only from the second session, so once both waits are over, the
  // sleep that followed the first failure is already in the journal.
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  const auto sleeps = Journal().Records(Stream::Motion, Call::EnterSleep);
  ASSERT_FALSE(sleeps.empty());
  // The inner stream may report a sleep of its own before the worker does, so the last record is
  // the one to look at.
  EXPECT_NE(sleeps.back().ErrorAs<CException_NetworkError>(), nullptr);
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::EnterSleep), 0u);
  EXPECT_EQ(Stops(Stream::Audio).size(), 0u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_EQ(Stops(s)[0].error, nullptr);
    // Two sessions have run, yet each client sees one start and one stop: the change of the inner
    // stream stays hidden from it.
    EXPECT_EQ(Journal().Count(s, Call::ThreadStart), 1u);
  }
}

// Both fail in one session: each client sleeps with its own medium's error.
TEST_F(OneSessionTest, BothFailingEachGetTheirOwnError) {
  Load({{L"Run1", L"frames=2,motionfails,end=network"}, {L"Run2", L"frames=2"}});
  auto thread = Start(kUnlimited);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  const auto motion = Journal().Records(Stream::Motion, Call::EnterSleep);
  const auto audio = Journal().Records(Stream::Audio, Call::EnterSleep);
  ASSERT_FALSE(motion.empty());
  ASSERT_FALSE(audio.empty());
  // The texts differ by medium, so this would catch a worker that gave both clients the first
  // error it saw.
  EXPECT_EQ(Message(motion.back()), L"Motion went away.");
  EXPECT_EQ(Message(audio.back()), L"Camera went away.");
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
}

// The stream sends one frame and then stays silent without failing, so the worker's own watch, set
// to 1 s, has to raise the error. It is a camera error, yet it leads to a sleep and a retry,
// unlike one reported by the motion stream.
TEST_F(OneSessionTest, NoDataPutsBothToSleep) {
  Load({{L"Run1", L"frames=1"}});
  auto thread = Start(kUnlimited, Network(1));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterSleep, 1, 15s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterSleep, 1, 15s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    // The first record is taken because the retries go on until the stop and may add further
    // sleeps.
    const auto sleep = Journal().Records(s, Call::EnterSleep).front();
    const auto* error = sleep.ErrorAs<CException_CameraError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::wstring(error->GetWideMessage()), L"No received data long time");
    EXPECT_EQ(error->GetLine(), 603);
  }
}

// Mode 1, Times 2, motion failing before work: motion sleeps once, then gets its final stop with
// the error; audio gets its final stop without one after the interval; no third session.
TEST_F(OneSessionTest, RetriesRunOutOnMotion) {
  Load({{L"Run1", L"frames=2,motionbefore"}});
  // Two tries, 1 s apart. Session 1 fails and motion sleeps; after 1 s session 2 fails, the second
  // try is used up, and motion gets its stop.
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Limited, 2, 1));
  ASSERT_TRUE(Ends(*thread));
  ASSERT_EQ(Stops(Stream::Motion).size(), 1u);
  ASSERT_EQ(Stops(Stream::Audio).size(), 1u);
  const CCallRecord motionStop = Stops(Stream::Motion)[0];
  const CCallRecord audioStop = Stops(Stream::Audio)[0];
  EXPECT_NE(motionStop.ErrorAs<CException_NetworkError>(), nullptr);
  EXPECT_EQ(audioStop.error, nullptr);
  EXPECT_LT(motionStop.sequence, audioStop.sequence);
  // The interval is 1000 ms; the bound of 900 leaves 100 ms for clock and scheduling differences.
  // It shows that the worker waits once more between the two final stops.
  EXPECT_GE(motionStop.time->DiffMilliseconds(*audioStop.time), 900);
  // One EnterWork for each session, so a third session would make this 3.
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::EnterWork), 2u);
}

// A camera error on motion is final even with unlimited retries, and both clients get it with
// their stop. The next test shows that the same error on audio alone does not decide this.
TEST_F(OneSessionTest, CameraErrorOnMotionEndsBoth) {
  Load({{L"Run1", L"frames=2,end=camera"}});
  auto thread = Start(kUnlimited);
  ASSERT_TRUE(Ends(*thread));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_NE(Stops(s)[0].ErrorAs<CException_CameraError>(), nullptr);
  }
}

// Motion's network error decides, so the session is retried, and audio only sleeps with its camera
// error. That error is not kept: the later requested stop reaches audio without one.
TEST_F(OneSessionTest, AudioCameraErrorWithMotionNetworkErrorGoesOn) {
  Load({{L"Run1", L"frames=2,motionfails,end=camera"}, {L"Run2", L"frames=2"}});
  auto thread = Start(kUnlimited);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_NE(Journal().Records(Stream::Audio, Call::EnterSleep).back().ErrorAs<CException_CameraError>(), nullptr);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  EXPECT_EQ(Stops(Stream::Audio)[0].error, nullptr);
}

// Motion switched off by the client ends its inner stream with a disable and no stop; audio then
// fails. The worker does not wait for a motion stop that never comes: the stream is retried,
// with motion on again.
TEST_F(OneSessionTest, MotionSwitchedOffThenAudioFailsIsRetriedWithMotionOn) {
  // 400 frames at an interval of 2 ms keep the first session going for about 0.8 s, which leaves
  // time to switch motion off before the network error ends it.
  Load({{L"Run1", L"frames=400,offends,end=network"}, {L"Run2", L"frames=2"}});
  auto thread = Start(kUnlimited);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 1, 10s));
  // Sent only after the first EnterWork, because the request acts on a running session and would
  // be lost before one exists.
  thread->RequestMotionEnable(false);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterDisable, 1, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterSleep, 1, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  for (Stream s : {Stream::Motion, Stream::Audio}) EXPECT_EQ(Stops(s).size(), 1u);
}

// A stop during the retry interval ends the wait at once: both media stop without an error.
TEST_F(OneSessionTest, StopDuringTheIntervalEndsBoth) {
  Load({{L"Run1", L"frames=2,end=network"}});
  auto thread = Start(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 600));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::EnterSleep, 2, 10s));  // the inner's and the worker's
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterSleep, 2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));  // far less than the 600 s interval
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_EQ(Stops(s)[0].error, nullptr);
    // Still one EnterWork: the stop ended the wait without starting another session.
    EXPECT_EQ(Journal().Count(s, Call::EnterWork), 1u);
  }
}

// The stop follows the start at once, so a session may or may not have begun by then. The checks
// hold either way: one stop without an error and no sleep for each medium.
TEST_F(OneSessionTest, StopBeforeTheFirstSession) {
  Load({});
  auto thread = Start(kUnlimited);
  thread->RequestStop();
  ASSERT_TRUE(Ends(*thread));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    ASSERT_EQ(Stops(s).size(), 1u);
    EXPECT_EQ(Stops(s)[0].error, nullptr);
    EXPECT_EQ(Journal().Count(s, Call::EnterSleep), 0u);
  }
  // Valid only after the worker has ended, hence after Ends; while it runs, these calls do not
  // throw this error. The two lines tell the motion request from the audio one.
  EXPECT_EQ(LineOf<CException_LogicError>([&] { thread->RequestMotionEnable(true); }), 998);
  EXPECT_EQ(LineOf<CException_LogicError>([&] { thread->RequestAudioEnable(true); }), 1010);
}

}  // namespace
