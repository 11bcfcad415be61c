/*
 * Checks a KestraLib::CWorkerThread from its owner's side: start, stop request, timed waits,
 * restart, the error a failed body leaves, and destruction. A test hands a body to CTestWorker,
 * calls Start, and then watches through BlockWhileRunning, IsRunning, IsRequiredStop and
 * GetLastError while the body runs on its own thread. Results the body passes back to the test are
 * atomics. A derived worker has to call StopAndJoin in its own destructor; the last two tests
 * cover a class that does so and one that does not.
 */
#include "KestraLib/Thread.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A worker whose body is given by the test.
class CTestWorker : public KestraLib::CWorkerThread {
 public:
  explicit CTestWorker(std::function<void(CTestWorker&)> body) : m_body(std::move(body)) {}
  // Joins here, while m_body and the counters still exist: the thread uses them, and members are
  // destroyed as soon as this destructor's body ends.
  ~CTestWorker() override { StopAndJoin(); }
  std::atomic<int> runs{0};
  std::atomic<int> ended{0};

 protected:
  void ThreadMain() override {
    ++runs;
    // Counts the end of a run in a destructor, so a body that throws raises ended just like one
    // that returns.
    struct Ended {
      std::atomic<int>& n;
      ~Ended() { ++n; }
    } mark{ended};
    m_body(*this);
  }

 private:
  std::function<void(CTestWorker&)> m_body;
};

// Runs until the stop event ends the wait, which shows as WAIT_OBJECT_0 + 1; a time-out after 1000
// ms only starts the next wait.
void UntilStop(CTestWorker& self) {
  while (self.WaitStopOrTimeout(1000) != KestraLib::WAIT_OBJECT_0 + 1) {
  }
}

TEST(WorkerThread, BeforeTheFirstStartNothingRunsAndNothingWaits) {
  CTestWorker worker(UntilStop);
  KestraLib::IThread& thread = worker;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsRequiredStop());
  thread.RequestStop();
  EXPECT_FALSE(thread.IsRequiredStop());
  const auto start = Clock::now();
  thread.BlockWhileRunning(KestraLib::INFINITE);
  EXPECT_LT(ElapsedMs(start), 5000);  // at once, not never
  EXPECT_EQ(worker.GetLastError(), nullptr);
  EXPECT_EQ(worker.runs.load(), 0);
}

// The body waits 30 s at a time: the stop must end the wait, not its time-out.
TEST(WorkerThread, StopRequestEndsTheRunAtOnce) {
  CTestWorker worker([](CTestWorker& self) {
    while (self.WaitStopOrTimeout(30000) != KestraLib::WAIT_OBJECT_0 + 1) {
    }
  });
  worker.Start();
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(worker.IsRequiredStop());
  std::this_thread::sleep_for(20ms);  // mostly inside the wait by now; a stop before it ends the run too
  const auto start = Clock::now();
  worker.RequestStop();
  worker.BlockWhileRunning(60000);
  // The limit lies well below the body's 30000 ms wait, so a stop noticed only at the time-out
  // would fail here.
  EXPECT_LT(ElapsedMs(start), 10000);
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.IsRequiredStop());  // the event stays as it was left
  EXPECT_EQ(worker.GetLastError(), nullptr);
}

TEST(WorkerThread, WaitStopOrTimeoutSleepsTheWholeTimeWithoutAStop) {
  std::atomic<unsigned> result{0};
  std::atomic<long> slept{0};
  CTestWorker worker([&](CTestWorker& self) {
    const auto start = Clock::now();
    result = self.WaitStopOrTimeout(1000);
    slept = ElapsedMs(start);
  });
  worker.Start();
  worker.BlockWhileRunning(20000);
  EXPECT_EQ(result.load(), KestraLib::WAIT_TIMEOUT);
  EXPECT_GE(slept.load(), 1000);
  EXPECT_LT(slept.load(), 3000);
}

// Start was never called, so the wait throws with an invalid handle instead of returning a wait
// result, even for a time-out of 0.
TEST(WorkerThread, WaitStopOrTimeoutWithoutAThreadFailsWithTheSystemCode) {
  CTestWorker worker(UntilStop);
  try {
    worker.WaitStopOrTimeout(0);
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CExceptionWindowsApi& e) {
    EXPECT_EQ(e.GetLine(), 159);
    EXPECT_EQ(e.GetWindowsErrorCode(), platform::ERROR_INVALID_HANDLE);
  }
}

TEST(WorkerThread, BlockWhileRunningReturnsAfterItsTimeOut) {
  CTestWorker worker(UntilStop);
  worker.Start();
  const auto start = Clock::now();
  worker.BlockWhileRunning(30);
  EXPECT_GE(ElapsedMs(start), 30);
  // The time-out ends only the caller's wait; the body goes on until the worker's destructor stops
  // it.
  EXPECT_TRUE(worker.IsRunning());
}

// What a failing body leaves for its owner.
struct FailureCase {
  const char* name;
  std::function<void()> thrower;
  // Gets the kept error as its base class, so each check uses dynamic_cast to see which type
  // survived.
  std::function<void(const std::exception*)> check;
};

class WorkerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WorkerFailure, TheEndingErrorIsKeptAndClearedByANormalRun) {
  std::atomic<bool> fail{true};
  CTestWorker worker([&](CTestWorker&) {
    // Read on the worker's thread and cleared by the test between the runs, so one worker first
    // fails and then ends normally.
    if (fail) GetParam().thrower();
  });
  worker.Start();
  worker.BlockWhileRunning(5000);
  ASSERT_FALSE(worker.IsRunning());
  ASSERT_NE(worker.GetLastError(), nullptr);
  GetParam().check(worker.GetLastError());
  fail = false;
  worker.Start();
  worker.BlockWhileRunning(5000);
  EXPECT_EQ(worker.GetLastError(), nullptr);
}

// The two library exceptions and std::bad_alloc are kept with their own type. An int or a
// std::runtime_error is replaced by a CException_LogicError with the text Unknown Exception(--1),
// so the original value or message is lost.
const FailureCase kFailures[] = {
    {"NetworkError",
     [] { throw KestraLib::CException_NetworkError("$Rev: 1 $", "Net", 12, L"socket gone"); },
     [](const std::exception* e) {
       auto* kept = dynamic_cast<const KestraLib::CException_NetworkError*>(e);
       ASSERT_NE(kept, nullptr);
       EXPECT_EQ(std::wstring(kept->GetWideMessage()), L"socket gone");
       EXPECT_EQ(kept->GetLine(), 12);
     }},
    {"WindowsApiKeepsItsCode",
     [] { throw KestraLib::CExceptionWindowsApi(5, 42); },
     [](const std::exception* e) {
       auto* kept = dynamic_cast<const KestraLib::CExceptionWindowsApi*>(e);
       ASSERT_NE(kept, nullptr);
       EXPECT_EQ(kept->GetWindowsErrorCode(), 5u);
     }},
    {"BadAlloc", [] { throw std::bad_alloc(); },
     [](const std::exception* e) { EXPECT_NE(dynamic_cast<const std::bad_alloc*>(e), nullptr); }},
    {"Int", [] { throw 7; },
     [](const std::exception* e) {
       auto* kept = dynamic_cast<const KestraLib::CException_LogicError*>(e);
       ASSERT_NE(kept, nullptr);
       EXPECT_EQ(kept->GetLine(), -1);
       EXPECT_EQ(std::wstring(kept->GetWideMessage()), L"Unknown Exception(--1)");
       EXPECT_STREQ(kept->what(), "Unknown Exception");
     }},
    {"StdRuntimeErrorIsNotKeptAsItself", [] { throw std::runtime_error("plain"); },
     [](const std::exception* e) {
       auto* kept = dynamic_cast<const KestraLib::CException_LogicError*>(e);
       ASSERT_NE(kept, nullptr);
       EXPECT_EQ(std::wstring(kept->GetWideMessage()), L"Unknown Exception(--1)");
     }},
};

INSTANTIATE_TEST_SUITE_P(Thrown, WorkerFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(WorkerThread, RestartAfterAStopResetsTheStopEvent) {
  CTestWorker worker(UntilStop);
  worker.Start();
  worker.RequestStop();
  worker.BlockWhileRunning(5000);
  ASSERT_TRUE(worker.IsRequiredStop());
  // The stop event is still set from the first run. Start has to reset it before the new body
  // looks, or UntilStop would return from its first wait.
  worker.Start();
  EXPECT_FALSE(worker.IsRequiredStop());
  EXPECT_TRUE(worker.IsRunning());
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(worker.IsRunning());  // not ended by a stale stop
  EXPECT_EQ(worker.runs.load(), 2);
}

TEST(WorkerThread, StartingARunningWorkerStopsAndWaitsForTheOldRun) {
  CTestWorker worker(UntilStop);
  worker.Start();
  std::this_thread::sleep_for(10ms);
  worker.Start();
  // Already 1 when Start returns, because the second Start waits until the old body has left. runs
  // is read only after a pause, since the new thread may not have entered ThreadMain yet.
  EXPECT_EQ(worker.ended.load(), 1);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(worker.IsRequiredStop());
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(worker.runs.load(), 2);
}

TEST(WorkerThread, OtherThreadsMayAskAndStopWhileItRuns) {
  CTestWorker worker(UntilStop);
  worker.Start();
  std::atomic<bool> sawRunning{false};
  std::thread host([&] {
    KestraLib::IThread& thread = worker;
    sawRunning = thread.IsRunning();
    thread.RequestStop();
    thread.BlockWhileRunning(KestraLib::INFINITE);
  });
  host.join();
  EXPECT_TRUE(sawRunning.load());
  EXPECT_FALSE(worker.IsRunning());
}

// A worker whose body reads its own heap member until it is asked to stop.
class CReadingWorker : public KestraLib::CWorkerThread {
 public:
  // The join must come first: m_values is freed right after this body, and ThreadMain reads it
  // until the stop is seen.
  ~CReadingWorker() override { StopAndJoin(); }
  std::atomic<bool> reading{false};

 protected:
  void ThreadMain() override {
    long sum = 0;
    while (!IsRequiredStop()) {
      for (int v : m_values) sum += v;
      // Set only after a full pass over m_values, so an owner that sees it knows the thread has
      // reached its loop.
      reading = true;
    }
    m_sum = sum;
  }

 private:
  std::vector<int> m_values = std::vector<int>(4096, 1);
  long m_sum = 0;
};

TEST(WorkerThread, DestroyedWhileRunningTheDerivedClassStopsItBeforeItsMembersGo) {
  // Under AddressSanitizer a thread still reading m_values after it was freed is reported.
  for (int i = 0; i < 20; ++i) {
    auto worker = std::make_unique<CReadingWorker>();
    worker->Start();
    while (!worker->reading) std::this_thread::yield();
    worker.reset();
  }
}

// A derived class that breaks the rule: its destructor does not stop the thread.
class CCarelessWorker : public KestraLib::CWorkerThread {
 protected:
  // Would end on request, but nothing requests it, so the thread is still running when the object
  // is destroyed.
  void ThreadMain() override {
    while (!IsRequiredStop()) std::this_thread::sleep_for(1ms);
  }
};

TEST(WorkerThreadDeathTest, BaseDestructorStopsTheProcessWhenTheThreadStillRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The derived part is already gone when the base destructor runs, too late to join on its
  // behalf, so it ends the process with this message.
  EXPECT_DEATH(
      {
        CCarelessWorker worker;
        worker.Start();
      },
      "destroyed while its thread runs: the derived class's destructor must call StopAndJoin");
}

}  // namespace
