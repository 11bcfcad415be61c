// The composite taker through the test host: its Initialize and exception table, and its
// acquisitions over the scripted test taker, directly and through LiveRetry.
#include "KestraLib/RetryConfig.h"
#include "MotionAudioThread.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Each Initialize call in these tests passes these same settings, so a different result comes from
// the function codes, the parts or their parameters.
CNetworkConfig Network() {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30);
}

// m_host makes the taker under test and owns the callbacks and the journal that the tests read;
// m_parts loads the scripted takers from another folder. Parts and takers are locals of a test, so
// they are gone before the hosts are destroyed.
class ComposeTest : public testing::Test {
 protected:
  KestraTest::PluginPtr<IBinaryTakerLive> NewCompose() { return m_host.Create<IBinaryTakerLive>(L"LiveCompose"); }
  // A scripted part; a stopped stream ends as a camera taker's does (cleanup, stop).
  KestraTest::PluginPtr<IBinaryTakerLive> NewPart(ParameterMap parameters) {
    // emplace leaves an existing key alone, so a test that passes its own value for one of these
    // two names keeps it.
    parameters.emplace(L"NoDisableOnStop", L"1");
    parameters.emplace(L"Frames", L"1000");
    auto part = m_parts.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    // The part is set up for both Motion and Audio, so a test can use it for either medium, or one
    // part for both.
    part->Initialize(parameters, {Code::Motion, Code::Audio}, {}, nullptr, Network(), CMotionConfig(L"H264", L"Rtp"),
                     CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
    return part;
  }
  // The media settings stay at their defaults because the streams come from the parts, which
  // NewPart has already configured.
  static void Init(IBinaryTakerLive& taker, IBinaryTakerLive::FuncCodeSet serve, IBinaryTakerLive::DependMap depends) {
    taker.Initialize({}, serve, depends, nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig());
  }
  KestraTest::CCallbackJournal& Journal() { return m_host.Journal(); }

  KestraTest::CTestHost m_host;  // LiveCompose and LiveRetry from the core-library folder
  KestraTest::CTestHost m_parts{KestraTest::TestModuleFolder()};
};

// The line of the logic error that op raises, or -1 when it raises none of that kind.
template <class E>
int LineOf(const std::function<void()>& op) {
  // The catch takes E and what derives from it. Any other exception leaves this function and fails
  // the test instead of passing for a wrong line number.
  try {
    op();
  } catch (const E& e) {
    return e.GetLine();
  }
  return -1;
}

TEST_F(ComposeTest, InitializeAndExceptionTable) {
  auto motion = NewPart({});
  auto audio = NewPart({});
  using Cant = IBinaryTakerLive::CException_CannotAccessDependFunc;
  using Non = IBinaryTakerLive::CException_NonSupportFunc;
  struct Case {
    IBinaryTakerLive::FuncCodeSet serve;
    IBinaryTakerLive::DependMap depends;
    int line;  // the CannotAccessDependFunc line, 0 when Initialize succeeds
  } cases[] = {
      {{Code::MotionAudioRetry}, {{Code::MotionRetry, motion.get()}, {Code::AudioRetry, audio.get()}}, 0},
      {{Code::MotionAudio}, {{Code::Motion, motion.get()}, {Code::Audio, audio.get()}}, 0},
      {{Code::Motion}, {}, 0},
      {{Code::MotionAudioRetry}, {{Code::AudioRetry, audio.get()}}, 70},
      {{Code::MotionAudioRetry}, {{Code::MotionRetry, motion.get()}, {Code::AudioRetry, nullptr}}, 78},
      {{Code::MotionAudio}, {{Code::Audio, audio.get()}}, 87},
      {{Code::MotionAudio}, {{Code::Motion, motion.get()}}, 95},
  };
  for (const Case& c : cases) {
    // A taker accepts a single Initialize, as the check further down shows, so every row needs a
    // fresh one.
    auto taker = NewCompose();
    // LineOf gives -1 when nothing is raised, so a row with 0 is compared with -1 and a row with
    // 87 with 87.
    EXPECT_EQ(LineOf<Cant>([&] { Init(*taker, c.serve, c.depends); }), c.line ? c.line : -1);
  }

  auto taker = NewCompose();
  std::unique_ptr<IMotionAudioThread> thread;
  const auto start = [&] {
    taker->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
  };
  // No Initialize has run on this taker yet, which is a different error from the unsupported
  // function checked after Init.
  EXPECT_EQ(LineOf<CException_LogicError>(start), 116);
  // The second call is there to read the message and the revision. If it raised nothing the block
  // would pass unnoticed, but the line check just above has already shown that start raises.
  try {
    start();
  } catch (const CException_LogicError& e) {
    // rfind with position 0 can match at the front of the text alone, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"未初期化", 0), 0u);
    EXPECT_STREQ(e.GetRevision(), "$Rev: 227 $");
  }
  Init(*taker, {Code::Motion}, {});
  // Serving Motion alone gets past the uninitialised check at 116, and the same call now fails at
  // 119 because the combined start is not supported.
  EXPECT_EQ(LineOf<Non>(start), 119);
  EXPECT_EQ(LineOf<CException_LogicError>([&] { Init(*taker, {Code::Motion}, {}); }), 55);
  std::unique_ptr<IThread> single;
  // The single-medium starts, TakeImage and Check are refused even though this taker was
  // initialised for Motion.
  EXPECT_EQ(LineOf<Non>([&] { taker->StartMotionThread(single, m_host.MotionCallback()); }), 140);
  EXPECT_EQ(LineOf<Non>([&] { taker->StartAudioThread(single, m_host.AudioCallback()); }), 153);
  EXPECT_EQ(LineOf<Non>([&] { taker->TakeImage(); }), 160);
  EXPECT_EQ(LineOf<Non>([&] { taker->Check(); }), 167);
}

TEST_F(ComposeTest, AudioDisabledAtStartThenEnabled) {
  auto motion = NewPart({});
  auto audio = NewPart({});
  auto taker = NewCompose();
  Init(*taker, {Code::MotionAudio}, {{Code::Motion, motion.get()}, {Code::Audio, audio.get()}});
  std::unique_ptr<IMotionAudioThread> thread;
  // Audio begins disabled, while both clients are handed over at the start, so it can be enabled
  // later on the same thread object.
  taker->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), false);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  // The whole audio sequence is compared, so a connect or a data call made while audio is disabled
  // would fail here.
  EXPECT_EQ(Journal().Calls(Stream::Audio), (std::vector<Call>{Call::ThreadStart, Call::EnterDisable}));
  // Motion alone keeps the composite running.
  EXPECT_TRUE(thread->IsRunning());
  thread->RequestAudioEnable(true);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::Binary, 2, 10s));
  // One EnterWork means that the enable brought up a single audio stream, without a second start
  // behind it.
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::EnterWork), 1u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  // The disabled phase does not show in the outer events: each client sees one start and one stop
  // without an error.
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    const auto stops = Journal().Records(s, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr);
    EXPECT_EQ(Journal().Count(s, Call::ThreadStart), 1u);
  }
  thread.reset();
}

TEST_F(ComposeTest, MotionErrorEndsBothMedia) {
  // The script ends the motion stream with a network error after three frames, while audio would
  // go on for its 1000 frames.
  auto motion = NewPart({{L"Run1", L"frames=3,end=network"}});
  auto audio = NewPart({});
  auto taker = NewCompose();
  Init(*taker, {Code::MotionAudio}, {{Code::Motion, motion.get()}, {Code::Audio, audio.get()}});
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  // The stop callbacks can arrive before the threads have ended, so IsRunning is checked after
  // this wait. Audio has to be stopped as well, or the wait would last as long as its stream.
  thread->BlockWhileRunning(INFINITE);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_NE(Journal().Records(Stream::Motion, Call::ThreadStop)[0].ErrorAs<CException_NetworkError>(), nullptr);
  // The error stays with the medium it came from; audio ends as if it had been asked to stop.
  EXPECT_EQ(Journal().Records(Stream::Audio, Call::ThreadStop)[0].error, nullptr);
  EXPECT_EQ(Journal().Count(Stream::Audio, Call::ThreadStop), 1u);
  thread.reset();
}

// Ten disable and enable cycles of audio over LiveRetry parts: no bad state, one start and one
// stop per client, the audio stream delivering again after each enable.
TEST_F(ComposeTest, AudioDisableEnableCyclesOverRetryingParts) {
  // One scripted part feeds both retrying takers, each of which is initialised for its own medium.
  auto inner = NewPart({});
  auto motion = m_host.Create<IBinaryTakerLive>(L"LiveRetry");
  auto audio = m_host.Create<IBinaryTakerLive>(L"LiveRetry");
  const CRetryConfig retry(CRetryConfig::RetryMode_Unlimited, 0, 0);
  motion->Initialize({}, {Code::MotionRetry}, {{Code::Motion, inner.get()}}, nullptr, Network(), CMotionConfig(),
                     CImageConfig(), CAudioConfig(), retry);
  audio->Initialize({}, {Code::AudioRetry}, {{Code::Audio, inner.get()}}, nullptr, Network(), CMotionConfig(),
                    CImageConfig(), CAudioConfig(), retry);
  auto taker = NewCompose();
  Init(*taker, {Code::MotionAudioRetry}, {{Code::MotionRetry, motion.get()}, {Code::AudioRetry, audio.get()}});
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, m_host.MotionCallback(), true, m_host.AudioCallback(), true);
  // The journal counts add up over the passes, so i is the total expected so far: pass 3 waits for
  // the third EnterWork, disables, and waits for the third EnterDisable. Waiting for each state
  // before the next request keeps requests from overtaking each other.
  for (std::size_t i = 1; i <= 10; ++i) {
    ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, i, 10s)) << i;
    thread->RequestAudioEnable(false);
    ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterDisable, i, 10s)) << i;
    thread->RequestAudioEnable(true);
  }
  // The first start and ten enables make eleven.
  ASSERT_TRUE(Journal().WaitForCount(Stream::Audio, Call::EnterWork, 11, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  for (Stream s : {Stream::Motion, Stream::Audio}) {
    SCOPED_TRACE(KestraTest::ToString(s));
    const auto stops = Journal().Records(s, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr);
    EXPECT_EQ(Journal().Count(s, Call::ThreadStart), 1u);
  }
  thread.reset();
}

// Inner threads that hold every wait for a while and record what they were given.
class CHoldingPart final : public IBinaryTakerLive {
 public:
  class CThread final : public IThread {
   public:
    CThread(std::chrono::milliseconds hold, std::atomic<long>& given) : m_hold(hold), m_given(given) {}
    void RequestStop() override { m_stop = true; }
    bool IsRequiredStop() const override { return m_stop; }
    // Notes the time limit it was given, then sleeps for the shorter of that and the hold. After a
    // stop it returns at once and leaves the noted value alone.
    void BlockWhileRunning(DWORD milliseconds) override {
      if (m_stop) return;
      m_given = long(milliseconds);
      std::this_thread::sleep_for(std::min(m_hold, std::chrono::milliseconds(milliseconds)));
    }
    bool IsRunning() const override { return !m_stop; }

   private:
    const std::chrono::milliseconds m_hold;
    // Refers to the field of the part that made the thread, so the part must outlive it.
    std::atomic<long>& m_given;
    std::atomic<bool> m_stop{false};
  };
  explicit CHoldingPart(std::chrono::milliseconds hold) : m_hold(hold) {}
  void StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                              IAudioThreadCallback*, bool) override {}
  void StartMotionThread(std::unique_ptr<IThread>& t, IMotionThreadCallback*) override {
    t = std::make_unique<CThread>(m_hold, given);
  }
  void StartAudioThread(std::unique_ptr<IThread>& t, IAudioThreadCallback*) override {
    t = std::make_unique<CThread>(m_hold, given);
  }
  std::unique_ptr<IBinaryBlock> TakeImage() override { return nullptr; }
  using IBinaryTakerLive::Initialize;
  void Initialize(const ParameterMap&, const FuncCodeSet&, const DependMap&, const void*, const CNetworkConfig&,
                  const CMotionConfig&, const CImageConfig&, const CAudioConfig&) override {}
  bool Check() override { return false; }
  // Stays at -1 until a thread of this part is waited on, which tells a wait of 0 ms from no wait.
  std::atomic<long> given{-1};

 private:
  const std::chrono::milliseconds m_hold;
};

// Both media share one limit: motion is given 1000 ms and holds for 700, so audio may get 300 at
// most. With a full limit for each, audio would be given 1000.
TEST(ComposeWait, BlockWhileRunningSharesItsBudget) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder motionClient(journal);
  KestraTest::CAudioRecorder audioClient(journal);
  // The parts are declared before the thread, so they are destroyed after it.
  CHoldingPart motion(700ms), audio(2000ms);
  LiveCompose::CMotionAudioThread thread(&motion, &motionClient, true, &audioClient, true, &audio);
  thread.BlockWhileRunning(1000);
  EXPECT_EQ(motion.given, 1000);
  EXPECT_GE(audio.given, 0);
  EXPECT_LE(audio.given, 300);  // motion took at least 700 ms of the 1000
  // Nobody asked for a stop, so the wait ended by running out of time.
  EXPECT_TRUE(thread.IsRunning());
}

}  // namespace
