/*
 * Checks the multimedia clock, the period requests and the event-setting timers. Clock tests
 * either read real time or install a fake tick source. Timer tests create an event, pass it to
 * timeSetEvent, wait on it and stop the timer with timeKillEvent by the returned id, where 0 means
 * refusal. Tick source, minimum period and request counts outlive a single call, so the tests
 * restore them through scope guards or matching calls.
 */
#include "platform/mmtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fake time TestTicks returns. It is atomic so that a read on another thread would be no data
// race with a test changing it.
std::atomic<platform::DWORD> g_ticks{0};
platform::DWORD TestTicks() { return g_ticks.load(); }

// Stores the start value before installing the source, so the first read already sees it. The
// destructor brings the real clock back even when a failed ASSERT leaves the test early.
struct ScopedTicks {
  explicit ScopedTicks(platform::DWORD start) {
    g_ticks = start;
    platform::SetTickSourceForTest(&TestTicks);
  }
  ~ScopedTicks() { platform::SetTickSourceForTest(nullptr); }
};

// Raises the smallest accepted timer period for one scope; passing 0 on the way out brings back
// the usual minimum of 1 ms.
struct ScopedMinimumPeriod {
  explicit ScopedMinimumPeriod(platform::UINT period) { platform::SetMinimumTimerPeriodForTest(period); }
  ~ScopedMinimumPeriod() { platform::SetMinimumTimerPeriodForTest(0); }
};

TEST(MultimediaTime, FollowsTheMonotonicClockInMilliseconds) {
  const platform::DWORD before = platform::timeGetTime();
  std::this_thread::sleep_for(50ms);
  // Unsigned subtraction gives the right elapsed time even if the counter wraps during the sleep.
  const platform::DWORD elapsed = platform::timeGetTime() - before;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 5000u);  // room for a loaded machine
}

TEST(MultimediaTime, TickSourceReplacesTheClockAcrossTheWrap) {
  {
    ScopedTicks ticks(0xFFFFFFF0u);
    EXPECT_EQ(platform::timeGetTime(), 0xFFFFFFF0u);
    const platform::DWORD base = platform::timeGetTime();
    g_ticks = 0x10;  // 32 ms later, past 2^32
    EXPECT_EQ(platform::timeGetTime(), 0x10u);
    // 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32, so a difference stays correct across the wrap
    // although the later reading is the smaller number.
    EXPECT_EQ(platform::DWORD(platform::timeGetTime() - base), 32u);
  }
  // The clock is back: consecutive reads are close together, not the test's values.
  const platform::DWORD a = platform::timeGetTime(), b = platform::timeGetTime();
  EXPECT_LT(platform::DWORD(b - a), 1000u);
}

TEST(MultimediaTime, PeriodRequestsAreCountedPerPeriodAndMustBalance) {
  // The total may already include requests made elsewhere in the process, so the checks compare
  // with this starting value instead of zero.
  const int before = platform::GetTimerPeriodRequests();
  EXPECT_EQ(platform::timeEndPeriod(7), platform::TIMERR_NOCANDO);  // nothing outstanding
  EXPECT_EQ(platform::timeBeginPeriod(7), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeBeginPeriod(7), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeBeginPeriod(33), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::GetTimerPeriodRequests(7), 2);
  // Without an argument the count covers all periods: two requests for 7 and one for 33 add 3.
  EXPECT_EQ(platform::GetTimerPeriodRequests(), before + 3);
  EXPECT_EQ(platform::timeEndPeriod(7), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeEndPeriod(7), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeEndPeriod(7), platform::TIMERR_NOCANDO);
  EXPECT_EQ(platform::timeEndPeriod(33), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::GetTimerPeriodRequests(), before);
  EXPECT_EQ(platform::timeBeginPeriod(0), platform::TIMERR_NOCANDO);
  // The refused period 0 must not be counted.
  EXPECT_EQ(platform::GetTimerPeriodRequests(), before);
}

TEST(MultimediaTime, DeviceCapabilitiesAndTheirTestMinimum) {
  platform::TIMECAPS caps{};
  EXPECT_EQ(platform::timeGetDevCaps(nullptr, sizeof caps), platform::MMSYSERR_INVALPARAM);
  // A structure size one byte short is refused, so the call cannot write past what the caller
  // offers.
  EXPECT_EQ(platform::timeGetDevCaps(&caps, sizeof caps - 1), platform::MMSYSERR_INVALPARAM);
  ASSERT_EQ(platform::timeGetDevCaps(&caps, sizeof caps), platform::TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
  {
    ScopedMinimumPeriod minimum(50);
    ASSERT_EQ(platform::timeGetDevCaps(&caps, sizeof caps), platform::TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 50u);
    // 33 lies below the raised minimum of 50, so both the period request and the timer are turned
    // down.
    EXPECT_EQ(platform::timeBeginPeriod(33), platform::TIMERR_NOCANDO);
    platform::CEvent event(false, false);
    EXPECT_EQ(platform::timeSetEvent(33, 10, &event, platform::TIME_PERIODIC | platform::TIME_CALLBACK_EVENT_SET), 0u);
  }
  ASSERT_EQ(platform::timeGetDevCaps(&caps, sizeof caps), platform::TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
}

TEST(MultimediaTimer, RefusesWhatItCannotDo) {
  platform::CEvent event(false, false);
  const platform::UINT set = platform::TIME_CALLBACK_EVENT_SET;
  // The refusals cover a missing event, a zero delay, flags that name no callback kind, and an
  // unsupported flag bit. Killing id 0 or an unknown id is an invalid parameter.
  EXPECT_EQ(platform::timeSetEvent(10, 1, nullptr, set), 0u);
  EXPECT_EQ(platform::timeSetEvent(0, 1, &event, set), 0u);
  EXPECT_EQ(platform::timeSetEvent(10, 1, &event, platform::TIME_PERIODIC), 0u);  // no callback kind
  EXPECT_EQ(platform::timeSetEvent(10, 1, &event, set | 0x20), 0u);              // pulse: not supported
  EXPECT_EQ(platform::timeKillEvent(0), platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(platform::timeKillEvent(0xFFFFFFFFu), platform::MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, PeriodicTimerKeepsToAbsoluteDeadlines) {
  // An expiry set while the consumer is held back by a loaded machine merges with the next
  // (the event is set once): a run passes when one of three keeps the bounds.
  std::vector<double> at;
  double median = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    platform::CEvent event(false, false);
    // Taken before the timer is set, so the 50th expiry of a 10 ms timer cannot rightly lie less
    // than 500 ms after it.
    const auto start = Clock::now();
    const platform::UINT id =
        platform::timeSetEvent(10, 10, &event, platform::TIME_PERIODIC | platform::TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    at.clear();
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(platform::WaitForSingleObject(&event, 10000), platform::WAIT_OBJECT_0);
      at.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // A slow consumer of every fifth expiry: deadlines stay on the grid regardless.
      if (i % 5 == 0) std::this_thread::sleep_for(4ms);
    }
    EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    // 50 times give 49 gaps. nth_element puts the middle one at index 24 without sorting the rest,
    // and a few late wakeups hardly move a median.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    median = gaps[gaps.size() / 2];
    // The same bounds as the checks after the loop. When no attempt meets them, the checks report
    // the values of the last one.
    if (at.back() >= 500.0 && at.back() < 600.0 && std::abs(median - 10.0) <= 2.0) break;
  }
  // No drift: the 50th expiry lies near 500 ms, not 50 x (10 ms + scheduling delay).
  EXPECT_GE(at.back(), 500.0);
  EXPECT_LT(at.back(), 600.0);
  EXPECT_NEAR(median, 10.0, 2.0);
}

TEST(MultimediaTimer, KilledTimerSetsNoMoreAndOneShotFiresOnce) {
  platform::CEvent periodic(false, false);
  const platform::UINT id =
      platform::timeSetEvent(5, 1, &periodic, platform::TIME_PERIODIC | platform::TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(platform::WaitForSingleObject(&periodic, 10000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
  // Clears an expiry that may have come between the wait and the kill. After that, 60 ms of
  // silence covers twelve periods of the dead timer.
  periodic.Reset();
  EXPECT_EQ(platform::WaitForSingleObject(&periodic, 60), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::timeKillEvent(id), platform::MMSYSERR_INVALPARAM);  // already gone

  platform::CEvent once(true, false);
  const auto start = Clock::now();
  const platform::UINT oneShot = platform::timeSetEvent(30, 1, &once, platform::TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(oneShot, 0u);
  ASSERT_EQ(platform::WaitForSingleObject(&once, 10000), platform::WAIT_OBJECT_0);
  EXPECT_GE(Clock::now() - start, 30ms);
  // Clears the first expiry, so just a second one could end the 80 ms wait.
  once.Reset();
  EXPECT_EQ(platform::WaitForSingleObject(&once, 80), platform::WAIT_TIMEOUT);
  // A one-shot timer keeps its id after firing until it is killed, whereas the id killed above is
  // refused the second time.
  EXPECT_EQ(platform::timeKillEvent(oneShot), platform::TIMERR_NOERROR);  // ended, still killable
}

TEST(MultimediaTimer, SeveralTimersAtOnceHaveTheirOwnIds) {
  platform::CEvent a(false, false), b(false, false);
  const platform::UINT flags = platform::TIME_PERIODIC | platform::TIME_CALLBACK_EVENT_SET;
  const platform::UINT ida = platform::timeSetEvent(5, 1, &a, flags);
  const platform::UINT idb = platform::timeSetEvent(7, 1, &b, flags);
  ASSERT_NE(ida, 0u);
  ASSERT_NE(idb, 0u);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(platform::WaitForSingleObject(&a, 10000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(&b, 10000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::timeKillEvent(ida), platform::TIMERR_NOERROR);
  // Drops what was set before this point, so the next wait can succeed only through a new expiry,
  // after the other timer was killed.
  b.Reset();
  EXPECT_EQ(platform::WaitForSingleObject(&b, 10000), platform::WAIT_OBJECT_0);  // b still runs
  EXPECT_EQ(platform::timeKillEvent(idb), platform::TIMERR_NOERROR);
}

}  // namespace
