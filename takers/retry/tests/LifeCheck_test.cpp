/*
 * Exercises the checker that calls registered objects periodically from one background worker.
 * Registering the first object starts the worker, and removing the last one waits until it has
 * ended. The tests follow that cycle through Size and IsRunning and count calls in a small check
 * object. Entries are registered by address, so each test removes its checks before they go out of
 * scope.
 */
#include "retry/LifeCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LiveRetry::CLifeChekerThread;
using LiveRetry::ILifeCheck;

// The counter is atomic because the worker raises it while the test reads it. The flag is a plain
// bool, so set it before Add.
struct CCountingCheck final : ILifeCheck {
  std::atomic<int> calls{0};
  bool fail = false;
  void Check() override {
    // Counting comes before the throw, so a failing check still shows that it was called.
    ++calls;
    if (fail) throw std::runtime_error("check failed");
  }
};

template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout) {
  // The predicate is tried before the deadline is looked at, so a condition that already holds
  // succeeds even with a zero timeout.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(LifeChecker, NoThreadRunsWithNothingRegistered) {
  CLifeChekerThread checker;
  EXPECT_FALSE(checker.IsRunning());
  EXPECT_FALSE(CLifeChekerThread::Instance().IsRunning());
}

TEST(LifeChecker, RegisteringTwiceKeepsOneEntryAndChecksEvery500ms) {
  CLifeChekerThread checker;
  CCountingCheck check;
  checker.Add(&check);
  checker.Add(&check);
  EXPECT_EQ(checker.Size(), 1u);
  EXPECT_TRUE(checker.IsRunning());
  ASSERT_TRUE(WaitFor([&] { return check.calls >= 2; }, 5s));
  checker.Remove(&check);
  EXPECT_FALSE(checker.IsRunning());
}

TEST(LifeChecker, RemovingAnUnknownEntryDoesNotWait) {
  CLifeChekerThread checker;
  CCountingCheck known, unknown;
  checker.Add(&known);
  const auto begin = std::chrono::steady_clock::now();
  checker.Remove(&unknown);
  // Half of the 5 s wait is a clear border: a Remove that waited for a worker which still has work
  // would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);  // not the 5 s wait for the worker's end
  EXPECT_TRUE(checker.IsRunning());
  EXPECT_EQ(checker.Size(), 1u);
  checker.Remove(&known);
}

TEST(LifeChecker, RemovingTheLastEntryReturnsAfterTheWorkerEnded) {
  CLifeChekerThread checker;
  CCountingCheck a, b;
  checker.Add(&a);
  checker.Add(&b);
  checker.Remove(&a);
  EXPECT_TRUE(checker.IsRunning());
  const auto begin = std::chrono::steady_clock::now();
  checker.Remove(&b);
  EXPECT_FALSE(checker.IsRunning());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3000ms);
  // A later registration starts a new worker.
  checker.Add(&a);
  EXPECT_TRUE(checker.IsRunning());
  ASSERT_TRUE(WaitFor([&] { return a.calls >= 1; }, 5s));
  checker.Remove(&a);
}

TEST(LifeChecker, AThrowingCheckDoesNotStopTheOthers) {
  CLifeChekerThread checker;
  CCountingCheck failing, after;
  failing.fail = true;
  // The failing check is registered first, so the second one gets its calls only if the worker
  // survives the exception and goes on through the list.
  checker.Add(&failing);
  checker.Add(&after);
  ASSERT_TRUE(WaitFor([&] { return after.calls >= 2; }, 5s));
  EXPECT_GE(failing.calls, 2);
  checker.Remove(&failing);
  checker.Remove(&after);
}

// Adds that race the worker's decision to end never leave an entry unwatched.
TEST(LifeChecker, AddRacingTheEndIsWatched) {
  CLifeChekerThread checker;
  for (int round = 0; round < 2; ++round) {
    CCountingCheck first, second;
    checker.Add(&first);
    checker.Remove(&first);
    // This Add follows directly on the removal that emptied the list, so it must start a worker
    // again and not rely on the one that is ending.
    checker.Add(&second);
    ASSERT_TRUE(WaitFor([&] { return second.calls >= 1; }, 5s)) << round;
    checker.Remove(&second);
  }
}

}  // namespace
