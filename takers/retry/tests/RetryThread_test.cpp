// The retrying motion and audio threads over the scripted test taker (TestBinaryTakerLive),
// seen through the test host's journal.
#include "retry/MotionThread.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::CCallRecord;
using KestraTest::Stream;
using LiveRetry::CAudioThread;
using LiveRetry::CLifeChekerThread;
using LiveRetry::CMotionThread;

constexpr auto kWait = 10s;

// The defaults of 30 s keep both watches quiet in tests that do not aim at them. Note that the
// order of the last two values is swapped against the constructor.
CNetworkConfig Network(int noData = 30, int clock = 30) {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, clock, noData);
}

class RetryThreadTest : public testing::Test {
 protected:
  // Each call replaces the taker, and the threads hold a raw pointer to it, so a thread over the
  // earlier one must be gone before the next Load.
  void Load(ParameterMap parameters) {
    m_taker = m_host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    m_taker->Initialize(parameters, {Code::Motion, Code::Audio}, {}, nullptr, Network(), CMotionConfig(L"H264", L"Rtp"),
                        CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
  }
  std::vector<CCallRecord> Records(Stream stream = Stream::Motion) { return m_host.Journal().Records(stream); }
  std::size_t Count(Call call, Stream stream = Stream::Motion) { return m_host.Journal().Count(stream, call); }
  bool WaitFor(Call call, std::size_t count, Stream stream = Stream::Motion, std::chrono::milliseconds wait = kWait) {
    return m_host.Journal().WaitForCount(stream, call, count, wait);
  }
  // The sleeps of the retrying worker (the thread of the final stop); the inner stream's own
  // sleeps pass through the adapter too.
  std::size_t RetrySleeps(Stream stream = Stream::Motion) {
    // The worker is recognised by the thread that reported the last stop. Call this after
    // ThreadStop has been recorded, because without a stop the answer is 0 whatever sleeps there
    // were.
    const auto stops = m_host.Journal().Records(stream, Call::ThreadStop);
    if (stops.empty()) return 0;
    std::size_t count = 0;
    for (const CCallRecord& r : m_host.Journal().Records(stream, Call::EnterSleep)) count += r.thread == stops.back().thread;
    return count;
  }
  // Records returns a copy, so the member keeps it alive for the returned reference. The next call
  // replaces it and ends the life of earlier references. At least one record must exist.
  const CCallRecord& Last(Stream stream = Stream::Motion) {
    m_last = Records(stream);
    return m_last.back();
  }

  // Members are destroyed in reverse order, so the host goes last and outlives the taker it
  // created and the checker.
  KestraTest::CTestHost m_host{KestraTest::TestModuleFolder()};
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
  CLifeChekerThread m_checker;
  std::vector<CCallRecord> m_last;
};

// The mode is a plain number that the test casts to the retry enumeration, which keeps the table
// below short.
struct ScenarioCase {
  int mode;
  int times;
  bool beforeWork;
  int sleeps;       // OnEnterSleep before the end; -1: retries on until stopped
};

class RetryScenario : public RetryThreadTest, public testing::WithParamInterface<ScenarioCase> {};

TEST_P(RetryScenario, SleepsAndFinalError) {
  const ScenarioCase c = GetParam();
  // The two scripts differ in whether a run reaches work before it fails, and that decides whether
  // the failures add up to the limit.
  Load({{L"Run1", c.beforeWork ? L"before" : L"frames=2,end=network"}, {L"IntervalMs", L"2"}});
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(),
                       CRetryConfig(CRetryConfig::enRetryMode(c.mode), c.times, 0), Network(), m_checker);
  if (c.sleeps < 0) {
    // There is no final error to wait for here, so repeated sleeps stand as proof that the thread
    // goes on, and the test ends it itself.
    ASSERT_TRUE(WaitFor(Call::EnterSleep, 4));
    thread.RequestStop();
    ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
    // A requested stop is not a failure and carries no error, even though the runs before it
    // failed.
    EXPECT_EQ(Last().error, nullptr);
  } else {
    ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
    EXPECT_EQ(RetrySleeps(), std::size_t(c.sleeps));
    const CCallRecord& stop = Last();
    EXPECT_EQ(stop.call, Call::ThreadStop);
    ASSERT_NE(stop.ErrorAs<CException_NetworkError>(), nullptr);
    EXPECT_STREQ(stop.error->what(), "Camera went away.");
  }
  // The stop is recorded while the worker still runs. Waiting for its end makes the counts below
  // final, so a second stop could not slip in later.
  thread.BlockWhileRunning(INFINITE);
  // The restarts stay hidden from the client: it sees one start and one stop around all the
  // attempts.
  EXPECT_EQ(Count(Call::ThreadStart), 1u);
  EXPECT_EQ(Count(Call::ThreadStop), 1u);
  EXPECT_EQ(Records().front().call, Call::ThreadStart);
  // Every sleep carries the inner error and comes from the retrying worker.
  for (const CCallRecord& r : m_host.Journal().Records(Stream::Motion, Call::EnterSleep)) {
    ASSERT_NE(r.ErrorAs<CException_NetworkError>(), nullptr);
  }
}

// Mode 0 ignores the number of times. In mode 1 the number counts attempts that fail in a row: 3
// gives two sleeps and then the final error, while 0 and 1 both end at the first failure. With 3
// and runs that reach work, the count starts again each time and the retries never end.
INSTANTIATE_TEST_SUITE_P(
    ModeTimesAndFailure, RetryScenario,
    testing::Values(ScenarioCase{0, 0, true, -1}, ScenarioCase{0, 1, true, -1}, ScenarioCase{0, 3, true, -1},
                    ScenarioCase{0, 0, false, -1}, ScenarioCase{0, 1, false, -1}, ScenarioCase{0, 3, false, -1},
                    ScenarioCase{1, 0, true, 0}, ScenarioCase{1, 1, true, 0}, ScenarioCase{1, 3, true, 2},
                    ScenarioCase{1, 0, false, 0}, ScenarioCase{1, 1, false, 0}, ScenarioCase{1, 3, false, -1}));

TEST_F(RetryThreadTest, NoDataTooLongSleepsWithCameraErrorAndRestarts) {
  // One frame arrives and then the stream stays open in silence, so the inner run reports no error
  // of its own and the 1 s limit has to end it.
  Load({{L"Run1", L"frames=1,end=stall"}});
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                       Network(1), m_checker);
  ASSERT_TRUE(WaitFor(Call::EnterSleep, 1, Stream::Motion, 5s));
  const auto sleep = m_host.Journal().Records(Stream::Motion, Call::EnterSleep).front();
  ASSERT_NE(sleep.ErrorAs<CException_CameraError>(), nullptr);
  EXPECT_STREQ(sleep.error->what(), "No received data long time");
  // File and line travel inside the error, so the test fixes them along with the text.
  EXPECT_STREQ(sleep.ErrorAs<CException_CameraError>()->GetFile(), "./MotionThread.cpp");
  EXPECT_EQ(sleep.ErrorAs<CException_CameraError>()->GetLine(), 451);
  ASSERT_TRUE(WaitFor(Call::EnterWork, 2));  // restarted
  // The endless retries need an explicit stop, and the error of the earlier run must not show up
  // in it.
  ASSERT_TRUE(KestraTest::StopAndWait(thread, kWait));
  EXPECT_EQ(Last().call, Call::ThreadStop);
  EXPECT_EQ(Last().error, nullptr);
  EXPECT_EQ(Count(Call::ThreadStart), 1u);
}

TEST_F(RetryThreadTest, AudioNeverEndsARunForMissingData) {
  Load({{L"Run1", L"frames=1,end=stall"}});
  CAudioThread thread(m_taker.get(), m_host.AudioCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                      Network(1), m_checker);
  ASSERT_TRUE(WaitFor(Call::Binary, 1, Stream::Audio));
  // An event that must not happen cannot be waited for. 1.5 s is past the 1 s limit at which the
  // motion thread would have gone to sleep.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Count(Call::EnterSleep, Stream::Audio), 0u);
  EXPECT_TRUE(thread.IsRunning());
  ASSERT_TRUE(KestraTest::StopAndWait(thread, kWait));
  EXPECT_EQ(Last(Stream::Audio).error, nullptr);
}

// An inner run that ends without giving a reason is not retried, even in unlimited mode. The
// worker makes up an error of its own, and motion and audio differ in the place it names.
TEST_F(RetryThreadTest, InnerEndWithoutErrorEndsForGood) {
  struct Case {
    bool audio;
    const char* file;
    int line;
  };
  for (const Case c : {Case{false, "./MotionThread.cpp", 505}, Case{true, "./AudioThread.cpp", 464}}) {
    // The journal is shared by both rounds, so it is emptied before the next thread can write to
    // it.
    m_host.Journal().Clear();
    Load({{L"Run1", L"frames=2,end=none"}});
    const Stream stream = c.audio ? Stream::Audio : Stream::Motion;
    std::unique_ptr<IThread> thread;
    const CRetryConfig retry(CRetryConfig::RetryMode_Unlimited, 0, 0);
    if (c.audio) thread = std::make_unique<CAudioThread>(m_taker.get(), m_host.AudioCallback(), retry, Network(), m_checker);
    else thread = std::make_unique<CMotionThread>(m_taker.get(), m_host.MotionCallback(), retry, Network(), m_checker);
    ASSERT_TRUE(WaitFor(Call::ThreadStop, 1, stream));
    // The thread object also dies at the end of each round, before Load replaces the taker it
    // points to.
    thread->BlockWhileRunning(INFINITE);
    const auto* error = Last(stream).ErrorAs<CException_SystemTemporaryError>();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->what(), "Unknown thread exception.");
    EXPECT_STREQ(error->GetFile(), c.file);
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_EQ(Count(Call::EnterSleep, stream), 0u);
    // Both frames were delivered before the end, so the error does not come from a failed start.
    EXPECT_EQ(Count(Call::Binary, stream), 2u);
  }
}

TEST_F(RetryThreadTest, StopDuringTheIntervalEndsItAtOnce) {
  Load({{L"Run1", L"before"}});
  // The last value is the pause between attempts, 30 s here, so the stop request surely falls into
  // it.
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 30),
                       Network(), m_checker);
  ASSERT_TRUE(WaitFor(Call::EnterSleep, 1));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(KestraTest::StopAndWait(thread, kWait));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);  // at once, not at the 30 s interval's end
  EXPECT_EQ(Last().call, Call::ThreadStop);
  EXPECT_EQ(Last().error, nullptr);
  // The stop cut the first pause short, and no further attempt failed after it.
  EXPECT_EQ(RetrySleeps(), 1u);
}

TEST_F(RetryThreadTest, EmptyRetryConfigurationReportsTheMissingKey) {
  Load({});
  // Constructing the thread with an empty configuration does not throw. The worker finds the gap
  // and reports it through the normal stop, with the name of the missing key as text.
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(), Network(), m_checker);
  ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
  thread.BlockWhileRunning(INFINITE);
  EXPECT_EQ(m_host.Journal().Calls(Stream::Motion), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
  const auto* error = Last().ErrorAs<CException_LogicError>();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "Times");
}

TEST_F(RetryThreadTest, FailingInnerStartIsNotRetried) {
  // The taker refuses to start a stream at all. Such an error goes straight to the final stop with
  // its class kept, since the expected calls leave no room for a sleep.
  Load({{L"Run1", L"throw"}});
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                       Network(), m_checker);
  ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
  thread.BlockWhileRunning(INFINITE);
  EXPECT_EQ(m_host.Journal().Calls(Stream::Motion), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
  EXPECT_NE(Last().ErrorAs<IBinaryTakerLive::CException_NonSupportFunc>(), nullptr);
}

// A client whose OnBeforeThreadStop throws twice makes the worker die in its handler; the life
// checker then reports the stop.
class CThrowingClient final : public IMotionThreadCallback {
 public:
  // The other calls pass straight to the host callback, so the journal shows what the client
  // received. The host pointer is not owned.
  explicit CThrowingClient(IMotionThreadCallback* host) : m_host(host) {}
  void OnAfterThreadStart(const CTimeStamp& t) override { m_host->OnAfterThreadStart(t); }
  void OnEnterEnable(const CTimeStamp& t) override { m_host->OnEnterEnable(t); }
  void OnEnterConnect(const CTimeStamp& t) override { m_host->OnEnterConnect(t); }
  void OnEnterWork(const CTimeStamp& t) override { m_host->OnEnterWork(t); }
  void OnEnterCleanup(const CTimeStamp& t) override { m_host->OnEnterCleanup(t); }
  void OnEnterSleep(const CTimeStamp& t, const std::exception* e) override { m_host->OnEnterSleep(t, e); }
  void OnEnterDisable(const CTimeStamp& t) override { m_host->OnEnterDisable(t); }
  void OnBeforeThreadStop(const CTimeStamp& t, const std::exception* e) override {
    // The counter goes up on each call, so the first two calls throw and the third is the first to
    // reach the journal.
    if (m_throws++ < 2) {
      // The second throw overwrites the first time, so the measured delay starts at the last
      // failure.
      m_death = std::chrono::steady_clock::now();
      throw std::runtime_error("client failed");
    }
    m_host->OnBeforeThreadStop(t, e);
  }
  void OnAfterChangeMotionConfig(const CMotionConfig& c) override { m_host->OnAfterChangeMotionConfig(c); }
  void OnAfterTakeMotionBinary(std::unique_ptr<CBinary> f) override { m_host->OnAfterTakeMotionBinary(std::move(f)); }

  // This is a plain value written by the worker. Read it after the stop has appeared in the
  // journal, because no failing call follows that.
  std::chrono::steady_clock::time_point m_death;

 private:
  IMotionThreadCallback* m_host;
  std::atomic<int> m_throws{0};
};

TEST_F(RetryThreadTest, DeadWorkerIsReportedByTheLifeChecker) {
  Load({{L"Run1", L"frames=1,end=none"}});
  // The client is declared before the thread, so it is still alive while the thread's destructor
  // runs.
  CThrowingClient client(m_host.MotionCallback());
  CMotionThread thread(m_taker.get(), &client, CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0), Network(),
                       m_checker);
  ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
  const auto reported = std::chrono::steady_clock::now();
  const auto delay = reported - client.m_death;
  // The lower limit matters as much as the upper one: the checker must let some time pass before
  // it calls a worker dead, and not report it at its first look.
  EXPECT_GE(delay, 1900ms);
  EXPECT_LE(delay, 4500ms);  // about 2 s; room for a loaded machine's late checks
  const auto records = Records();
  // The first start came from the inner run; the checker forwards one through a fresh adapter.
  ASSERT_EQ(Count(Call::ThreadStart), 2u);
  // The start and stop at the end of the journal form a pair from one thread, because the report
  // goes through an adapter that has not yet forwarded a start.
  EXPECT_EQ(records[records.size() - 2].call, Call::ThreadStart);
  EXPECT_EQ(records[records.size() - 2].thread, records.back().thread);
  const auto* error = records.back().ErrorAs<CException_LogicError>();
  ASSERT_NE(error, nullptr);
  // The client's own text, "client failed", does not come back to it. The checker reports a
  // general error, as it did not see the exception itself.
  EXPECT_STREQ(error->what(), "Unknown exception.");
  EXPECT_EQ(error->GetLine(), 647);
  EXPECT_NE(records.back().thread, records.front().thread);  // from the life checker's thread
  // The checker marks the thread finished right after the stop it reports.
  for (const auto limit = std::chrono::steady_clock::now() + 10s;
       thread.GetState() != LiveRetry::enRetryState::Finished && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(thread.GetState(), LiveRetry::enRetryState::Finished);
}

// The value is atomic because the test moves the clock while the stream's threads read it.
std::atomic<std::int64_t> g_clockMs{1'700'000'000'000};
CTimeStamp InjectedClock() { return CTimeStamp(g_clockMs / 1000, int(g_clockMs % 1000)); }

TEST_F(RetryThreadTest, ClockJumpEndsForGoodWithoutSleep) {
  Load({{L"Run1", L"frames=1000,fps=50"}});
  // The limit is 2 s for the clock and 30 s for missing data. The injected clock stands still
  // until the test moves it, so frames before that show a step of 0 and pass.
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                       Network(30, 2), m_checker, &InjectedClock);
  ASSERT_TRUE(WaitFor(Call::Binary, 3));
  // 2500 ms is above the 2 s limit, so the next frame is refused and the thread ends.
  g_clockMs += 2500;
  ASSERT_TRUE(WaitFor(Call::ThreadStop, 1));
  thread.BlockWhileRunning(INFINITE);
  const auto* error = Last().ErrorAs<CException_SystemTemporaryError>();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "LocalComputer clock is changed");
  EXPECT_EQ(error->GetLine(), 461);
  // Like an end without a reason, a clock change skips the pause and the retry, although the mode
  // is unlimited.
  EXPECT_EQ(Count(Call::EnterSleep), 0u);
}

TEST_F(RetryThreadTest, DestructorStopsARunningThread) {
  Load({{L"Run1", L"frames=1000"}});
  {
    CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                         Network(), m_checker);
    // Two frames make sure that the destructor meets a stream in full work and not one that is
    // still starting.
    ASSERT_TRUE(WaitFor(Call::Binary, 2));
  }
  // There is no wait here on purpose: once the destructor has returned, the stop must already be
  // recorded.
  EXPECT_EQ(Count(Call::ThreadStop), 1u);
  EXPECT_EQ(Last().error, nullptr);
  // The checker holds the address of the thread, so the entry has to be gone before the object is.
  EXPECT_EQ(m_checker.Size(), 0u);
}

// The sum of voluntary context switches of every thread of this process.
long VoluntarySwitches() {
  long total = 0;
  DIR* tasks = opendir("/proc/self/task");
  // The -1 separates an unreadable folder from a process with no switches, and the caller checks
  // for it.
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    // A thread may end between the listing and this open. The stream then yields no line and the
    // thread adds nothing.
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // The match must be at the start of the line, because "nonvoluntary_ctxt_switches:" contains
      // the same text. The key is 24 characters long, and stol skips the blank space before the
      // number.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  closedir(tasks);
  return total;
}

// The worker waits on the inner stream instead of polling it every millisecond.
TEST_F(RetryThreadTest, WorkerDoesNotPollAStreamOf25FramesPerSecond) {
  Load({{L"Run1", L"frames=1000,fps=25"}});
  CMotionThread thread(m_taker.get(), m_host.MotionCallback(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                       Network(), m_checker);
  // Waiting for two frames keeps the switches of the start-up out of the measurement.
  ASSERT_TRUE(WaitFor(Call::Binary, 2));
  const long before = VoluntarySwitches();
  std::this_thread::sleep_for(2s);
  const long after = VoluntarySwitches();
  ASSERT_GE(before, 0);
  // The difference covers 2 s, so half of it is the rate: 300 switches give 150 per second. A
  // worker that woke each millisecond would add about 1000 on its own, far above the limit.
  EXPECT_LT((after - before) / 2, 200) << "switches per second of the whole process";
  ASSERT_TRUE(KestraTest::StopAndWait(thread, kWait));
}

}  // namespace

namespace {

struct CIdleCheck final : LiveRetry::ILifeCheck {
  void Check() override {}
};

// Stop requests at random moments of the restarts: every thread ends with one stop and no hang.
TEST_F(RetryThreadTest, StopRequestsAtRandomMomentsOfRestarts) {
  // The script mixes failures that are retried, before and after work, with an end without error
  // that finishes the thread. A stop request can therefore also meet a thread that is ending by
  // itself.
  Load({{L"Run1", L"frames=1,end=network"}, {L"Run2", L"before"}, {L"Run3", L"frames=2,end=none"},
        {L"Run4", L"frames=1,end=network"}, {L"IntervalMs", L"1"}});
  CIdleCheck keep;  // keeps the checker's list non-empty, so removals do not wait for its end
  m_checker.Add(&keep);
  // The fixed seed repeats the same delays in each run, though the moments they hit still depend
  // on the scheduler.
  std::mt19937 random(55);
  for (int round = 0; round < 200; ++round) {
    m_host.Journal().Clear();
    {
      CMotionThread thread(m_taker.get(), m_host.MotionCallback(),
                           CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0), Network(), m_checker);
      // A pause of 0 to 2999 microseconds spreads the request from before the first start to
      // several restarts later.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      thread.RequestStop();
      // The wait has no limit, so a lost stop request shows up as a test that hangs.
      thread.BlockWhileRunning(INFINITE);
    }
    ASSERT_EQ(Count(Call::ThreadStop), 1u) << round;
    // A request that comes very early may leave no start at all, yet the client must still get its
    // one stop.
    ASSERT_LE(Count(Call::ThreadStart), 1u) << round;
  }
  // The local entry dies before the fixture's checker, so its address must be taken out first.
  m_checker.Remove(&keep);
}

}  // namespace
