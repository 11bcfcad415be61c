#include "clock/RefreshDirector.h"

#include "platform/mmtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
    return m_changed.wait_for(lock, limit, [&] { return m_ticks.size() >= count; });
  }
  std::vector<Clock::time_point> Ticks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ticks;
  }
  size_t Count() { return Ticks().size(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Clock::time_point> m_ticks;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double MedianGap(const std::vector<Clock::time_point>& ticks) {
  std::vector<double> gaps;
  for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(Ms(ticks[i] - ticks[i - 1]));
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

// The share of the ticks that lie on one grid of `period` ms: the most ticks whose phase
// ((t - first) mod period) falls within one window of `window` ms, over the count. Ticks on
// absolute deadlines share a phase however late some of them are on a busy machine; relative
// waits move the phase by their overrun every tick and spread it over the whole period.
double ShareOnOneGrid(const std::vector<Clock::time_point>& ticks, double period, double window) {
  std::vector<double> phases;
  for (const Clock::time_point& t : ticks) phases.push_back(std::fmod(Ms(t - ticks.front()), period));
  std::sort(phases.begin(), phases.end());
  const size_t n = phases.size();
  for (size_t i = 0; i < n; ++i) phases.push_back(phases[i] + period);  // the window may wrap
  size_t best = 0;
  for (size_t begin = 0, end = 0; begin < n; ++begin) {
    while (end < phases.size() && phases[end] <= phases[begin] + window) ++end;
    best = std::max(best, end - begin);
  }
  return static_cast<double>(best) / static_cast<double>(n);
}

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
  const std::vector<Clock::time_point> first(ticks.begin(), ticks.begin() + 301);
  // Deadlines on a fixed 33 ms grid, however long each tick's work (and its 1 ms pause) was:
  // most ticks keep one phase. Relative waits would drift by a millisecond or more per tick,
  // some 300 ms over these ticks, and leave about a third of them in any 10 ms window.
  EXPECT_GE(ShareOnOneGrid(first, 33.0, 10.0), 0.6);
  // Never faster than the period: a late tick is not made up by an early one (the first tick
  // may itself be up to a period late).
  EXPECT_GE(Ms(first.back() - first.front()), 299 * 33.0);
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
  const size_t settled = recorder.Count();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(recorder.Count(), settled);

  const Clock::time_point resumed = Clock::now();
  director.Resume();
  ASSERT_TRUE(recorder.WaitFor(settled + 1, 5s));
  const double firstAfter = Ms(recorder.Ticks()[settled] - resumed);
  EXPECT_GE(firstAfter, 32.0);
  EXPECT_LT(firstAfter, 33.0 + 500.0);  // bounded, with room for a busy machine's scheduling
}

TEST(RefreshDirector, UsesTheSystemMinimumWhenItIsAbove33AndBalancesItsPeriodRequests) {
  const int before = platform::GetTimerPeriodRequests();
  {
    ScopedMinimumPeriod minimum(50);
    CTickRecorder recorder;
    CRefreshDirector director;
    ASSERT_TRUE(director.Start(&recorder));
    director.Resume();
    ASSERT_TRUE(recorder.WaitFor(21, 10s));
    EXPECT_EQ(platform::GetTimerPeriodRequests(50), 1);
    // Every 50 ms: never faster (33 ms would be), and a median gap far from 33 or 100 ms. A late
    // tick lengthens one gap and shortens the next, so the median stays on the period.
    const std::vector<Clock::time_point> ticks = recorder.Ticks();
    EXPECT_GE(Ms(ticks.back() - ticks.front()), (ticks.size() - 2) * 50.0);
    EXPECT_NEAR(MedianGap(ticks), 50.0, 15.0);
    // Paused and resumed twice: each run of the loop returns its request.
    for (int i = 0; i < 2; ++i) {
      director.Stop();
      const Clock::time_point limit = Clock::now() + 10s;
      while (platform::GetTimerPeriodRequests(50) != 0 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
      EXPECT_EQ(platform::GetTimerPeriodRequests(50), 0);
      director.Resume();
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
  EXPECT_LT(Clock::now() - start, 5s);  // one period at most; the limit is 10 s; room for a loaded machine
  const size_t after = recorder.Count();
  EXPECT_LE(after, atDestruction + 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.Count(), after);
}

TEST(RefreshDirector, AnUnstartedDirectorIsHarmless) {
  CRefreshDirector director;
  director.Resume();
  director.Stop();
}

}  // namespace
