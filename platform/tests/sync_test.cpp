/*
 * Checks the waitable objects and locks of the platform layer: events, threads and critical
 * sections, waited for singly or in groups. Most tests poll with a time-out of 0, which shows the
 * state of an object without blocking, though a successful poll also consumes an auto-reset event.
 * The order of the checks therefore matters. Where a second thread is involved, short sleeps make
 * the intended interleaving likely, and generous upper limits leave room for a loaded machine.
 */
#include "platform/sync.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Cuts off fractions of a millisecond, so 99.9 ms counts as 99.
long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  // The first argument selects manual reset, the second the initial state.
  platform::CEvent event(true, false);
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_TIMEOUT);
  event.Set();
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_OBJECT_0);
  // The second successful wait shows that the first did not consume the signal.
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_OBJECT_0);
  event.Reset();
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWaitAndResets) {
  // Auto-reset and already signalled: the first wait takes the signal, so the second times out.
  platform::CEvent event(false, true);
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(&event, 0), platform::WAIT_TIMEOUT);
}

TEST(Event, AutoResetWakesExactlyOneOfSeveralWaiters) {
  platform::CEvent event(false, false);
  std::atomic<int> woken{0};
  // The comparison adds 1 only when the wait got the event, so a waiter that times out is not
  // counted.
  std::thread a([&] { woken += platform::WaitForSingleObject(&event, 30000) == platform::WAIT_OBJECT_0; });
  std::thread b([&] { woken += platform::WaitForSingleObject(&event, 30000) == platform::WAIT_OBJECT_0; });
  std::this_thread::sleep_for(50ms);  // both wait by now, mostly; one set wakes one waiter either way
  event.Set();
  // The limit lies below the waiters' own 30 s, so a lost wake-up fails the test and does not
  // leave this loop spinning.
  const auto limit = Clock::now() + 20s;
  while (woken.load() == 0 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // room for a second, wrong wake
  EXPECT_EQ(woken.load(), 1);
  // Releases the waiter still blocked, so that the joins do not have to sit out its time-out.
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(Wait, TimesOutAfterAboutTheGivenTime) {
  platform::CEvent event(true, false);
  const auto start = Clock::now();
  EXPECT_EQ(platform::WaitForSingleObject(&event, 100), platform::WAIT_TIMEOUT);
  const long elapsed = ElapsedMs(start);
  // A wait must not end early. ElapsedMs rounds down, so even a return after 99.9 ms would fail
  // here.
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 5000);  // about the time asked for; room for a loaded machine
}

TEST(Wait, SetFromAnotherThreadWakesAnInfiniteWait) {
  // Being manual-reset, the event stays set, so the test also holds if the setter runs before the
  // wait begins.
  platform::CEvent event(true, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    event.Set();
  });
  EXPECT_EQ(platform::WaitForSingleObject(&event, platform::INFINITE), platform::WAIT_OBJECT_0);
  setter.join();
}

TEST(Wait, AnyAnswersTheLowestSignalledIndex) {
  platform::CEvent a(true, false), b(true, false), c(false, false);
  platform::CWaitable* objects[] = {&a, &b, &c};
  EXPECT_EQ(platform::WaitForMultipleObjects(3, objects, false, 0), platform::WAIT_TIMEOUT);
  c.Set();
  b.Set();
  // Both b and c are signalled, and the lower index 1 wins. The wait must leave c alone, since
  // only the object it answers with is consumed; the next wait still finds c at index 2.
  EXPECT_EQ(platform::WaitForMultipleObjects(3, objects, false, 0), platform::WAIT_OBJECT_0 + 1);
  b.Reset();
  EXPECT_EQ(platform::WaitForMultipleObjects(3, objects, false, 0), platform::WAIT_OBJECT_0 + 2);
  // The auto-reset event was consumed by that wait.
  EXPECT_EQ(platform::WaitForMultipleObjects(3, objects, false, 0), platform::WAIT_TIMEOUT);
}

TEST(Wait, AnyWakesWhenTheSecondObjectIsSetLater) {
  platform::CEvent a(true, false), b(true, false);
  platform::CWaitable* objects[] = {&a, &b};
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    b.Set();
  });
  const auto start = Clock::now();
  EXPECT_EQ(platform::WaitForMultipleObjects(2, objects, false, 30000), platform::WAIT_OBJECT_0 + 1);
  EXPECT_LT(ElapsedMs(start), 10000);  // at the set, not at the 30 s time-out
  setter.join();
}

TEST(Wait, AllNeedsEveryObjectAndConsumesAutoResetOnesOnlyThen) {
  platform::CEvent manual(true, false), automatic(false, true);
  platform::CWaitable* objects[] = {&manual, &automatic};
  // One of the two objects is not signalled, so waiting for all of them times out.
  EXPECT_EQ(platform::WaitForMultipleObjects(2, objects, true, 20), platform::WAIT_TIMEOUT);
  // The failed wait left the auto-reset event signalled.
  EXPECT_EQ(platform::WaitForSingleObject(&automatic, 0), platform::WAIT_OBJECT_0);
  automatic.Set();
  manual.Set();
  EXPECT_EQ(platform::WaitForMultipleObjects(2, objects, true, 0), platform::WAIT_OBJECT_0);
  // The successful wait for all consumed the auto-reset event, while the manual one stays
  // signalled.
  EXPECT_EQ(platform::WaitForSingleObject(&automatic, 0), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::WaitForSingleObject(&manual, 0), platform::WAIT_OBJECT_0);
}

TEST(Wait, BadArgumentsFail) {
  platform::CEvent event(true, true);
  platform::CWaitable* withNull[] = {&event, nullptr};
  EXPECT_EQ(platform::WaitForSingleObject(nullptr, 0), platform::WAIT_FAILED);
  EXPECT_EQ(platform::GetLastSyncError(), platform::ERROR_INVALID_HANDLE);
  // The null entry makes the call fail even though the event before it is signalled, so the array
  // is checked before an answer is chosen.
  EXPECT_EQ(platform::WaitForMultipleObjects(2, withNull, false, 0), platform::WAIT_FAILED);
  // A count of zero is an error as well, and not a wait that succeeds or times out.
  EXPECT_EQ(platform::WaitForMultipleObjects(0, withNull, false, 0), platform::WAIT_FAILED);
  EXPECT_EQ(platform::GetLastSyncError(), platform::ERROR_INVALID_PARAMETER);
}

TEST(Thread, IsSignalledAndGivesItsExitCodeWhenItEnds) {
  // Static, because the thread function is a lambda without captures, passed as a plain function,
  // and can reach only objects of static lifetime by name.
  static platform::CEvent release(true, false);
  // The static event outlives a run of this test. If the test is repeated in one process, it would
  // still be set and the thread would end too early.
  release.Reset();
  // Declared before the thread object and so destroyed after it, which keeps the pointer valid for
  // as long as the thread may read it.
  unsigned seven = 7;
  auto thread = platform::CThread::Begin(
      [](void* arg) -> unsigned {
        platform::WaitForSingleObject(&release, platform::INFINITE);
        return *static_cast<unsigned*>(arg);
      },
      &seven);
  ASSERT_TRUE(thread);
  // Starts at 0, so STILL_ACTIVE below shows that GetExitCode writes a code even while the thread
  // runs.
  platform::DWORD code = 0;
  ASSERT_TRUE(thread->GetExitCode(&code));
  EXPECT_EQ(code, platform::STILL_ACTIVE);
  EXPECT_EQ(platform::WaitForSingleObject(thread.get(), 20), platform::WAIT_TIMEOUT);
  release.Set();
  EXPECT_EQ(platform::WaitForSingleObject(thread.get(), 5000), platform::WAIT_OBJECT_0);
  ASSERT_TRUE(thread->GetExitCode(&code));
  EXPECT_EQ(code, 7u);
  // A thread stays signalled.
  EXPECT_EQ(platform::WaitForSingleObject(thread.get(), 0), platform::WAIT_OBJECT_0);
}

TEST(Thread, DestroyingJoins) {
  std::atomic<bool> finished{false};
  {
    // Leaving the inner scope destroys the thread object while its function is probably still
    // asleep. The flag is read right after, so it is true only if the destructor waited.
    auto thread = platform::CThread::Begin(
        [](void* arg) -> unsigned {
          std::this_thread::sleep_for(50ms);
          static_cast<std::atomic<bool>*>(arg)->store(true);
          return 0;
        },
        &finished);
    ASSERT_TRUE(thread);
  }
  EXPECT_TRUE(finished.load());
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  platform::CRITICAL_SECTION section;
  platform::InitializeCriticalSection(&section);
  platform::EnterCriticalSection(&section);
  // The owner may enter again and now holds the section twice, so it takes two leaves to free it.
  EXPECT_TRUE(platform::TryEnterCriticalSection(&section));
  // Starts as the opposite of the expected result, so the check cannot pass unless the thread
  // stored its answer. The attempt needs another thread, because the owner itself would get in.
  bool otherEntered = true;
  std::thread other([&] {
    otherEntered = platform::TryEnterCriticalSection(&section);
    if (otherEntered) platform::LeaveCriticalSection(&section);
  });
  other.join();
  EXPECT_FALSE(otherEntered);
  platform::LeaveCriticalSection(&section);
  platform::LeaveCriticalSection(&section);
  // With both entries left, another thread can enter. It leaves again itself, since the section
  // belongs to the thread that entered, and must be free before it is deleted.
  std::thread again([&] {
    otherEntered = platform::TryEnterCriticalSection(&section);
    if (otherEntered) platform::LeaveCriticalSection(&section);
  });
  again.join();
  EXPECT_TRUE(otherEntered);
  platform::DeleteCriticalSection(&section);
}

}  // namespace
