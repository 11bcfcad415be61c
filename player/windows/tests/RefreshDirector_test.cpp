/*
 * Tests the timing and life cycle of CRefreshDirector against the real clock. A recorder stores
 * the instant of each tick under a mutex, and the tests wait for a number of ticks, then check
 * gaps and counts with tolerances for scheduling. Each test declares the recorder before the
 * director, so the director is destroyed first and cannot tick into a dead recorder.
 */
#include "PlayerWindows/RefreshDirector.h"

#include "platform/mmtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the instant of every tick; waits for a number of them.
class CTickRecorder : public CRefreshDirector::IRefreshDirectorListener {
 public:
  void OnTick() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ticks.push_back(Clock::now());
    m_changed.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before waiting, so ticks that came earlier count too; the result is
    // false if the limit passes first.
    return m_changed.wait_for(lock, limit, [&] { return m_ticks.size() >= count; });
  }
  std::vector<Clock::time_point> Ticks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returned as a copy, so the caller can read it while further ticks arrive.
    return m_ticks;
  }
  size_t Count() { return Ticks().size(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Clock::time_point> m_ticks;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Needs at least two ticks, since with no gap the final index would be out of range. For an even
// number of gaps it takes the upper of the two middle ones; the median keeps a few late ticks from
// upsetting the result.
double MedianGap(const std::vector<Clock::time_point>& ticks) {
  std::vector<double> gaps;
  for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(Ms(ticks[i] - ticks[i - 1]));
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

// Overrides the minimum timer period for one scope; the destructor sets it back to 0 even when a
// failed ASSERT leaves the test early.
struct ScopedMinimumPeriod {
  explicit ScopedMinimumPeriod(platform::UINT period) { platform::SetMinimumTimerPeriodForTest(period); }
  ~ScopedMinimumPeriod() { platform::SetMinimumTimerPeriodForTest(0); }
};

TEST(RefreshDirector, TicksEvery33MillisecondsOnAbsoluteDeadlines) {
  CTickRecorder recorder;
  CRefreshDirector director;
  ASSERT_TRUE(director.Start(&recorder));
  director.Resume();
  ASSERT_TRUE(recorder.WaitFor(301, 30s));
  director.Stop();
  const std::vector<Clock::time_point> ticks = recorder.Ticks();
  // More ticks may arrive before Stop takes effect, so the list is cut to 301 ticks, which enclose
  // exactly 300 gaps.
  const std::vector<Clock::time_point> first(ticks.begin(), ticks.begin() + 301);
  EXPECT_NEAR(MedianGap(first), 33.0, 3.0);
  // Deadlines on a fixed grid: 300 periods take 300 x 33 ms, however long each tick's work (and
  // its 1 ms pause) was. Relative waits would have drifted by a millisecond or more per tick.
  EXPECT_NEAR(Ms(first.back() - first.front()), 300 * 33.0, 100.0);
}

TEST(RefreshDirector, StopEndsTheTicksAndResumeStartsOnePeriodLater) {
  CTickRecorder recorder;
  CRefreshDirector director;
  ASSERT_TRUE(director.Start(&recorder));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.Count(), 0u);  // started, not resumed: idle

  director.Resume();
  ASSERT_TRUE(recorder.WaitFor(3, 5s));
  director.Stop();
  const size_t atStop = recorder.Count();
  std::this_thread::sleep_for(150ms);
  EXPECT_LE(recorder.Count(), atStop + 1);  // at most the tick already past the test
  // Counted again because one late tick is allowed above; from here on the number must not change.
  const size_t settled = recorder.Count();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(recorder.Count(), settled);

  const Clock::time_point resumed = Clock::now();
  director.Resume();
  ASSERT_TRUE(recorder.WaitFor(settled + 1, 5s));
  // Ticks are indexed from 0, so index settled is the first tick after Resume. It must come about
  // one period later, not at once; the lower bound leaves 1 ms of tolerance.
  const double firstAfter = Ms(recorder.Ticks()[settled] - resumed);
  EXPECT_GE(firstAfter, 32.0);
  EXPECT_LT(firstAfter, 33.0 + 30.0);
}

TEST(RefreshDirector, UsesTheSystemMinimumWhenItIsAbove33AndBalancesItsPeriodRequests) {
  // Taken before the inner block and compared after it, when the director has been destroyed and
  // must have returned its requests.
  const int before = platform::GetTimerPeriodRequests();
  {
    ScopedMinimumPeriod minimum(50);
    CTickRecorder recorder;
    CRefreshDirector director;
    ASSERT_TRUE(director.Start(&recorder));
    director.Resume();
    ASSERT_TRUE(recorder.WaitFor(21, 10s));
    EXPECT_EQ(platform::GetTimerPeriodRequests(50), 1);
    EXPECT_NEAR(MedianGap(recorder.Ticks()), 50.0, 3.0);
    // Paused and resumed twice: each run of the loop returns its request.
    for (int i = 0; i < 2; ++i) {
      director.Stop();
      // Longer than two 50 ms periods, which gives the loop time to notice the stop and return its
      // request.
      std::this_thread::sleep_for(120ms);
      EXPECT_EQ(platform::GetTimerPeriodRequests(50), 0);
      director.Resume();
      // The count is read after Resume, so this waits for a tick newer than that reading.
      ASSERT_TRUE(recorder.WaitFor(recorder.Count() + 1, 5s));
    }
  }
  EXPECT_EQ(platform::GetTimerPeriodRequests(), before);
}

TEST(RefreshDirector, DestroyingARunningDirectorEndsItsTicksPromptly) {
  CTickRecorder recorder;
  auto director = std::make_unique<CRefreshDirector>();
  ASSERT_TRUE(director->Start(&recorder));
  EXPECT_FALSE(director->Start(&recorder));  // one worker per director
  director->Resume();
  ASSERT_TRUE(recorder.WaitFor(2, 5s));
  const size_t atDestruction = recorder.Count();
  const Clock::time_point start = Clock::now();
  director.reset();
  EXPECT_LT(Clock::now() - start, 1s);  // one period at most; the limit is 10 s
  const size_t after = recorder.Count();
  // One tick may fall between reading atDestruction and the end of the worker; after the reset the
  // count must stand still.
  EXPECT_LE(after, atDestruction + 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.Count(), after);
}

// Has no expectations: it passes when both calls and the destructor return without a worker ever
// having been started.
TEST(RefreshDirector, AnUnstartedDirectorIsHarmless) {
  CRefreshDirector director;
  director.Resume();
  director.Stop();
}

}  // namespace
