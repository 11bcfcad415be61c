/*
 * Drives CPlayTime through scripted ticks, speeds and statuses, and checks the time it returns and
 * the limit notifications it sends. The PlayClock fixture attaches one clock to a speed, a status
 * and a recording listener. A typical test sets position, range, status and data-ready, advances
 * the tick count, then calls GetTime, the query that turns elapsed ticks into played time and
 * reports a reached limit. SetTime has to come before SetRange, because it clears the range. The
 * threaded test at the end installs no scripted ticks and lets workers query while the clock is
 * being driven.
 */
#include "clock/MonitorReadyCollector.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"

#include "TestTicks.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every limit notification with the thread it came on.
class CRecordingLimitListener : public CPlayTime::IPlayTimeLimitListener {
 public:
  // One notification; the fields that its kind does not use keep false or zero, so "ready" carries
  // no time and "start" and "end" carry ready = false.
  struct Call {
    std::string what;
    int seconds = 0, microseconds = 0;
    bool ready = false;
    std::thread::id thread;
  };
  void OnReachedStart(int s, int us) override { Record({"start", s, us, false, std::this_thread::get_id()}); }
  void OnReachedEnd(int s, int us) override { Record({"end", s, us, false, std::this_thread::get_id()}); }
  void OnDataReadyChanged(bool ready) override { Record({"ready", 0, 0, ready, std::this_thread::get_id()}); }

  std::vector<Call> calls;
  // Optional hook run inside the notification, on the notifying thread; it lets a test call back
  // into the clock while listeners are being told.
  std::function<void(const Call&)> onCall;

 private:
  // Stores before calling the hook, so a hook that looks at calls finds its own notification
  // there. The hook gets the caller's object and not the stored element, since a nested
  // notification may grow the vector and move its elements.
  void Record(const Call& call) {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};

// Microseconds since the epoch. The seconds are widened before multiplying, because 1200000000 *
// 1000000 = 1.2e15 does not fit 32 bits.
std::int64_t Micros(const PlayTimeValue& t) { return std::int64_t(t.seconds) * 1000000 + t.microseconds; }

class PlayClock : public testing::Test {
 protected:
  // Attaches on the test's own thread, which makes that thread the one that receives limit
  // notifications.
  PlayClock() : zone("Asia/Tokyo"), ticks(100000) {
    clock.Attach(&speed, &status);
    clock.AddLimitListener(&listener);
  }

  // Running inside [start, end) from the time given, data ready.
  void Play(int status_, int seconds, int microseconds, int start, int end) {
    // The order matters: SetTime would wipe a range set before it. SetDataReady sends a "ready"
    // notification even when data was ready already, so the record is emptied last and a test sees
    // only what happens after Play. On repeated calls there is no rising edge, and SetTime is what
    // restarts the tick base.
    clock.SetTime(seconds, microseconds);
    clock.SetRange(start, 0, end, 0);
    status.SetStatus(status_);
    clock.SetDataReady(true);
    listener.calls.clear();
  }

  // Members are built in declaration order and destroyed in reverse, so the zone and the tick
  // source are in place before the clock exists and are undone only after it is gone.
  testzone::CScopedZone zone;
  testticks::CScopedTicks ticks;
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  CRecordingLimitListener listener;
};

constexpr int kTokyo2005 = 1104505200;  // 2005-01-01 00:00:00 +09:00
constexpr int kT0 = 1200000000;

// Play status alone does not move the clock; it also needs data-ready and a range, and lacking
// either it stands still.
TEST_F(PlayClock, NewClockStandsAt2005LocalUntilRangeAndDataAreThere) {
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kTokyo2005, 0}));
  status.SetStatus(CPlayerStatus::kPlay);
  ticks.Advance(5000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kTokyo2005, 0}));
  clock.SetDataReady(true);  // still no range
  ticks.Advance(5000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kTokyo2005, 0}));
  // SetRange leaves the tick base alone: the clock counts from the rising edge of data-ready.
  clock.SetRange(kTokyo2005, 0, kTokyo2005 + 3600, 0);
  ticks.Advance(1500);
  // Data became ready at tick 105000 and the query comes at 111500, so 6500 ms have been played,
  // including the 5000 ms that passed before the range was set.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kTokyo2005 + 6, 500000}));
}

// The same calendar date gives a different epoch second in each zone: Berlin is an hour ahead of
// UTC, so its midnight is 1104537600 - 3600 = 1104534000.
TEST(PlayClockZone, StartDateIsLocalMidnightOfTheZone) {
  struct Case {
    const char* zone;
    int seconds;
  } cases[] = {{"UTC", 1104537600}, {"Asia/Tokyo", 1104505200}, {"Europe/Berlin", 1104534000},
               {"America/New_York", 1104555600}};
  for (const Case& c : cases) {
    // The zone must be set before the clock is made and stay until it has been asked, hence a new
    // clock for each case.
    testzone::CScopedZone zone(c.zone);
    CPlayerSpeed speed;
    CPlayerStatus status;
    CPlayTime clock;
    clock.Attach(&speed, &status);
    EXPECT_EQ(clock.GetTime(), (PlayTimeValue{c.seconds, 0})) << c.zone;
  }
}

TEST_F(PlayClock, AdvanceIsElapsedTimesSpeedInBothDirections) {
  const double speeds[] = {0.5, 1, 2, 5, 20};
  for (double s : speeds) {
    for (int st : {CPlayerStatus::kPlay, CPlayerStatus::kReversePlay}) {
      SCOPED_TRACE(testing::Message() << "speed " << s << " status " << st);
      speed.SetSpeed(s);
      // The range is far wider than the longest run, 2044 ms at x20 or about 41 seconds, so no
      // step is clamped and no limit is reported.
      Play(st, kT0, 500000, kT0 - 100000, kT0 + 100000);
      const int sign = st == CPlayerStatus::kPlay ? 1 : -1;
      std::int64_t expected = std::int64_t(kT0) * 1000000 + 500000;
      // Steps of 1234, 33 and 777 ms: an odd step at x0.5 keeps its half millisecond.
      for (platform::DWORD step : {1234u, 33u, 777u}) {
        ticks.Advance(step);
        // 33 ms at x0.5 is 16500 microseconds. These speeds and products are exact in a double, so
        // the comparison below can demand equality over the summed steps.
        expected += sign * std::int64_t(double(step) * s * 1000);
        const PlayTimeValue t = clock.GetTime();
        EXPECT_EQ(Micros(t), expected);
        // In reverse the seconds have to borrow: the microseconds stay in [0, 1000000) and never
        // turn negative.
        EXPECT_GE(t.microseconds, 0);
        EXPECT_LT(t.microseconds, 1000000);
      }
      EXPECT_TRUE(listener.calls.empty());
      EXPECT_EQ(clock.GetSpeed(), s);
    }
  }
}

// The played time must not depend on how often the clock is asked: a thousand queries 1 ms
// apart play elapsed x speed, at every speed and in both directions.
TEST_F(PlayClock, FrequentQueriesLoseNothing) {
  for (double s : {0.5, 1.0, 2.0, 5.0, 20.0}) {
    for (int st : {CPlayerStatus::kPlay, CPlayerStatus::kReversePlay}) {
      SCOPED_TRACE(testing::Message() << "speed " << s << " status " << st);
      speed.SetSpeed(s);
      Play(st, kT0, 0, kT0 - 100000, kT0 + 100000);
      const std::int64_t start = Micros(clock.GetTime());
      for (int query = 0; query < 1000; ++query) {
        ticks.Advance(1);
        clock.GetTime();
      }
      const std::int64_t played = Micros(clock.GetTime()) - start;
      const std::int64_t expected = (st == CPlayerStatus::kPlay ? 1 : -1) * std::int64_t(1000000 * s);
      // One millisecond of tolerance for the whole run. At x0.5 each query plays 500 microseconds;
      // a clock that dropped fractions of a millisecond per query would play nothing instead of
      // 500000.
      EXPECT_NEAR(double(played), double(expected), 1000.0);
    }
  }
}

// The end is exclusive: the clock stops one microsecond before it, while the notification names
// the end itself.
TEST_F(PlayClock, ForwardClampsAtTheEndAndNotifiesOncePerQueryThatReachesIt) {
  const int end = kT0 + 10;
  Play(CPlayerStatus::kPlay, end - 2, 0, kT0, end);
  ticks.Advance(1500);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end - 1, 500000}));
  EXPECT_TRUE(listener.calls.empty());
  for (int query = 1; query <= 3; ++query) {
    // The first step overshoots by far. The later 33 ms steps start from the clamped position and
    // cross the end again, so each query adds one more notification.
    ticks.Advance(query == 1 ? 5000 : 33);
    EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end - 1, 999999}));
    ASSERT_EQ(listener.calls.size(), size_t(query));
    EXPECT_EQ(listener.calls.back().what, "end");
    EXPECT_EQ(listener.calls.back().seconds, end);
    EXPECT_EQ(listener.calls.back().microseconds, 0);
  }
  // Paused at the end: it stays and nobody is told.
  status.SetStatus(CPlayerStatus::kPause);
  ticks.Advance(1000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end - 1, 999999}));
  EXPECT_EQ(listener.calls.size(), 3u);
}

// The start is inclusive, so reverse play clamps exactly on it: 0.25 s past the start minus 300 ms
// would be 50 ms before it.
TEST_F(PlayClock, ReverseClampsAtTheStart) {
  Play(CPlayerStatus::kReversePlay, kT0 + 1, 250000, kT0, kT0 + 100);
  ticks.Advance(1000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 250000}));
  EXPECT_TRUE(listener.calls.empty());
  ticks.Advance(300);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 0}));
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].what, "start");
  EXPECT_EQ(listener.calls[0].seconds, kT0);
  // Forward play at the start is no start event: the start test runs in reverse only.
  status.SetStatus(CPlayerStatus::kPlay);
  ticks.Advance(10);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 10000}));
  EXPECT_EQ(listener.calls.size(), 1u);
}

// Stopping from reverse play parks at the last microsecond of the range, ready to run backwards
// again; the other statuses here, reverse pause included, park at the start.
TEST_F(PlayClock, StopParksByThePreviousStatus) {
  struct Case {
    int before;
    PlayTimeValue parked;
  } cases[] = {
      {CPlayerStatus::kReversePlay, {kT0 + 99, 999999}},
      {CPlayerStatus::kReversePause, {kT0, 0}},
      {CPlayerStatus::kPlay, {kT0, 0}},
      {CPlayerStatus::kPause, {kT0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // Each case needs a fresh position in the middle of the range, because the stop before it left
    // the clock parked at one edge.
    Play(CPlayerStatus::kPlay, kT0 + 50, 123456, kT0, kT0 + 100);
    status.SetStatus(c.before);
    status.SetStatus(CPlayerStatus::kStop);
    EXPECT_EQ(clock.GetTime(), c.parked);
    ticks.Advance(2000);
    EXPECT_EQ(clock.GetTime(), c.parked);  // stopped clocks stand
  }
}

TEST_F(PlayClock, PauseKeepsThePositionAndPlayCountsFromTheResumption) {
  Play(CPlayerStatus::kPlay, kT0, 0, kT0, kT0 + 100);
  ticks.Advance(400);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 400000}));
  status.SetStatus(CPlayerStatus::kPause);
  ticks.Advance(5000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 400000}));
  status.SetStatus(CPlayerStatus::kPlay);
  // The 5000 ms of the pause are not made up: 400 ms before it plus 100 ms after it give 500 ms.
  ticks.Advance(100);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 500000}));
}

TEST_F(PlayClock, SetTimeClearsTheRangeUntilSetRange) {
  Play(CPlayerStatus::kPlay, kT0, 0, kT0, kT0 + 100);
  ticks.Advance(10);
  clock.SetTime(kT0 + 500, 7);  // beyond the old end: no clamp, no range
  ticks.Advance(3000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 500, 7}));
  EXPECT_TRUE(listener.calls.empty());
  clock.SetRange(kT0 + 400, 0, kT0 + 600, 0);  // counts from the jump's tick base
  ticks.Advance(20);
  // The jump took its tick base 3020 ms ago, and the wait without a range counts once the range is
  // there: 500 s and 7 microseconds plus 3.020 s is 503 s and 20007.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 503, 20007}));
}

TEST_F(PlayClock, MoveTimeKeepsTheRange) {
  Play(CPlayerStatus::kPlay, kT0, 0, kT0, kT0 + 100);
  // Unlike SetTime, this leaves the old end in force: 99.9 s plus 200 ms passes 100 s, so the
  // clock clamps and notifies.
  clock.MoveTime(kT0 + 99, 900000);
  ticks.Advance(200);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 99, 999999}));
  EXPECT_EQ(listener.calls.size(), 1u);
}

TEST_F(PlayClock, SetRangeDropsMicroseconds) {
  clock.SetTime(kT0 + 1, 0);
  // Both limits are cut to whole seconds, the range becoming [kT0, kT0 + 5). Had the fractions
  // been kept, reverse play would stop at 777777 microseconds past kT0.
  clock.SetRange(kT0, 777777, kT0 + 5, 888888);
  status.SetStatus(CPlayerStatus::kReversePlay);
  clock.SetDataReady(true);
  listener.calls.clear();
  ticks.Advance(1500);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 0}));
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].microseconds, 0);
  status.SetStatus(CPlayerStatus::kPlay);
  ticks.Advance(9000);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 4, 999999}));
  ASSERT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(listener.calls[1].seconds, kT0 + 5);
  EXPECT_EQ(listener.calls[1].microseconds, 0);
}

// Every SetDataReady call is passed on to the listeners, but only a change from false to true
// restarts the count.
TEST_F(PlayClock, DataReadyTwiceNotifiesTwiceAndRestartsTheTickBaseOnce) {
  clock.SetTime(kT0, 0);
  clock.SetRange(kT0, 0, kT0 + 100, 0);
  status.SetStatus(CPlayerStatus::kPlay);
  ticks.Advance(1000);
  clock.SetDataReady(true);  // rising edge: counting starts here
  ticks.Advance(500);
  clock.SetDataReady(true);  // no edge: the tick base stays
  ticks.Advance(500);
  // Of the 2000 ms elapsed, the first 1000 came before data was ready and do not count.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 1, 0}));
  ASSERT_EQ(listener.calls.size(), 2u);
  EXPECT_TRUE(listener.calls[0].what == "ready" && listener.calls[0].ready);
  EXPECT_TRUE(listener.calls[1].what == "ready" && listener.calls[1].ready);
  clock.SetDataReady(false);
  ticks.Advance(500);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0 + 1, 0}));
  EXPECT_FALSE(listener.calls.back().ready);
}

TEST_F(PlayClock, TickWrapAt32BitsIsASmallStepForward) {
  // Set before Play, so that the tick base is taken just below the wrap. Unsigned subtraction then
  // gives 0x100 - 0xFFFFFF00 = 0x200, which is 512 ms.
  ticks.Set(0xFFFFFF00u);
  Play(CPlayerStatus::kPlay, kT0, 0, kT0, kT0 + 100);
  ticks.Set(0x00000100u);  // 512 ms later, past 2^32
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 512000}));
  ticks.Set(0x00000200u);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{kT0, 768000}));
}

// A worker's query returns the clamped time but stays silent; the end is reported by the attaching
// thread's next query, so a notification is postponed and not lost.
TEST_F(PlayClock, OtherThreadsClampAtTheEndButOnlyTheAttachingThreadNotifies) {
  const int end = kT0 + 10;
  Play(CPlayerStatus::kPlay, end - 1, 0, kT0, end);
  ticks.Advance(2000);
  PlayTimeValue onWorker;
  std::thread worker([&] { onWorker = clock.GetTime(); });
  worker.join();
  EXPECT_EQ(onWorker, (PlayTimeValue{end - 1, 999999}));
  EXPECT_TRUE(listener.calls.empty());
  ticks.Advance(33);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end - 1, 999999}));
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].what, "end");
  EXPECT_EQ(listener.calls[0].thread, std::this_thread::get_id());
}

// Listeners run while the clock is in the middle of a query, so this covers re-entry: asking the
// time, changing the range and removing a listener from inside a notification.
TEST_F(PlayClock, ListenersMayMoveTheRangeAndNestedQueriesDoNotNotifyAgain) {
  const int end = kT0 + 10;
  CRecordingLimitListener second;
  clock.AddLimitListener(&second);
  PlayTimeValue nested;
  listener.onCall = [&](const CRecordingLimitListener::Call& call) {
    if (call.what != "end") return;
    ticks.Advance(5000);
    nested = clock.GetTime();              // reaches the end again: no second notification
    // The new range begins one microsecond after the clock's clamped position. The outer query
    // still returns that position, and later time runs on from it into the new range.
    clock.SetRange(end, 0, end + 10, 0);   // the next block
    clock.RemoveLimitListener(&second);    // and a listener leaves while being told
  };
  Play(CPlayerStatus::kPlay, end - 1, 0, kT0, end);
  ticks.Advance(1500);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end - 1, 999999}));
  EXPECT_EQ(nested, (PlayTimeValue{end - 1, 999999}));
  EXPECT_EQ(listener.calls.size(), 1u);
  // &second sorts either side of &listener; either way it heard at most the one notification.
  EXPECT_LE(second.calls.size(), 1u);
  ticks.Advance(1000);
  // The nested query already used up the 5000 ms, so only the last 1000 ms count: one microsecond
  // before end plus one second is end and 999999.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{end, 999999}));
  // Removal is repeated for a listener that is already gone, which must do nothing.
  clock.RemoveLimitListener(&second);
}

TEST_F(PlayClock, StatusAndSpeedListenersHearChangesOnce) {
  struct StatusListener : CPlayerStatus::IPlayerStatusListener {
    std::vector<int> previous;
    void OnStatusChanged(int p) override { previous.push_back(p); }
  } statusListener;
  struct SpeedListener : CPlayerSpeed::IPlayerSpeedListener {
    int calls = 0;
    void OnSpeedChanged() override { ++calls; }
  } speedListener;
  status.AddListener(&statusListener);
  // Adding the same listener twice registers it once; otherwise each change would appear twice in
  // the record below.
  status.AddListener(&statusListener);
  speed.AddListener(&speedListener);
  status.SetStatus(CPlayerStatus::kPlay);
  status.SetStatus(CPlayerStatus::kPause);
  status.SetStatus(CPlayerStatus::kPause);
  // Listeners get the status that was left, not the new one, starting with kNone. Setting kPause a
  // second time is no change and adds no entry.
  EXPECT_EQ(statusListener.previous, (std::vector<int>{CPlayerStatus::kNone, CPlayerStatus::kPlay}));
  EXPECT_FALSE(status.IsReverse());
  status.SetStatus(CPlayerStatus::kReversePause);
  EXPECT_TRUE(status.IsReverse());
  speed.SetSpeed(2.0);
  speed.SetSpeed(2.0);
  EXPECT_EQ(speedListener.calls, 1);
  EXPECT_EQ(clock.GetSpeed(), 2.0);
  status.RemoveListener(&statusListener);
  speed.RemoveListener(&speedListener);
}

TEST_F(PlayClock, HoldsTheTimerResolutionForItsLifetime) {
  // The fixture's own clock already holds a request, so the count is compared with this value and
  // not with zero.
  const int before = platform::GetTimerPeriodRequests(1);
  {
    CPlayTime another;
    EXPECT_EQ(platform::GetTimerPeriodRequests(1), before + 1);
  }
  EXPECT_EQ(platform::GetTimerPeriodRequests(1), before);
}

// The collector: each step sets one key; the clock hears only changes of the combined value.
TEST_F(PlayClock, ReadyCollectorRunsTheClockOnlyWhileEveryKeyIsReady) {
  CMonitorReadyCollector collector;
  collector.SetClock(&clock);
  clock.SetTime(kT0, 0);
  clock.SetRange(kT0, 0, kT0 + 100, 0);
  status.SetStatus(CPlayerStatus::kPlay);
  // Reset makes both keys not ready and hands false to the clock at once, even though the clock
  // was not ready before.
  collector.Reset({1, 2});
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_FALSE(listener.calls[0].ready);
  listener.calls.clear();

  // The steps run in sequence on one collector. Key 2 completes the set, losing key 1 stops the
  // clock and its return starts it again; repeating a value is silent, and key 3, which Reset did
  // not name, has no influence.
  struct Step {
    int key;
    bool ready;
    int notifications;  // -1: none, else the value handed to the clock
    bool runs;
  } steps[] = {
      {1, true, -1, false}, {2, true, 1, true},  {1, false, 0, false},
      {1, false, -1, false}, {2, true, -1, false}, {1, true, 1, true}, {3, false, -1, true},
  };
  std::int64_t expected = Micros(clock.GetTime());
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "key " << s.key << " ready " << s.ready);
    listener.calls.clear();
    collector.SetReady(s.key, s.ready);
    if (s.notifications < 0) {
      EXPECT_TRUE(listener.calls.empty());
    } else {
      ASSERT_EQ(listener.calls.size(), 1u);
      EXPECT_EQ(listener.calls[0].ready, s.notifications == 1);
    }
    ticks.Advance(100);
    // At normal speed a running step plays its full 100 ms; the time during stopped steps is never
    // caught up.
    if (s.runs) expected += 100000;
    EXPECT_EQ(Micros(clock.GetTime()), expected);
  }
}

// Workers read the clock while the UI thread drives it: clean under ThreadSanitizer.
TEST(PlayClockThreads, WorkersQueryWhileTheUiThreadDrivesTheClock) {
  testzone::CScopedZone zone("Asia/Tokyo");
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  CMonitorReadyCollector collector;
  collector.SetClock(&clock);
  clock.Attach(&speed, &status);
  CRecordingLimitListener listener;
  clock.AddLimitListener(&listener);
  clock.SetTime(kT0, 0);
  // A range of one second is short enough for fast play to run into its limits during the rounds.
  clock.SetRange(kT0, 0, kT0 + 1, 0);
  collector.Reset({1});
  collector.SetReady(1, true);
  status.SetStatus(CPlayerStatus::kPlay);

  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      while (!stop) {
        const PlayTimeValue t = clock.GetTime();
        EXPECT_TRUE(t.microseconds >= 0 && t.microseconds < 1000000);
      }
    });
  const double speeds[] = {0.5, 1, 2, 5, 20};
  for (int round = 0; round < 300; ++round) {
    // The cycles of 5, 3 and 7 rounds share no factor, so every 105 rounds go through each
    // combination of speed, direction and readiness.
    speed.SetSpeed(speeds[round % 5]);
    status.SetStatus(round % 3 == 0 ? CPlayerStatus::kReversePlay : CPlayerStatus::kPlay);
    collector.SetReady(1, round % 7 != 0);
    clock.GetTime();
    if (round % 50 == 0) clock.SetRange(kT0, 0, kT0 + 1, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  // The workers use the clock and the stop flag by reference, so they must have ended before these
  // locals go out of scope.
  for (std::thread& w : workers) w.join();
  // The recorder has no lock; it relies on the rule tested here, that notifications come on the
  // attaching thread alone, however often workers reach a limit.
  for (const auto& call : listener.calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
}

}  // namespace
