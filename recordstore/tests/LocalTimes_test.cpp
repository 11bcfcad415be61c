#include "recordstore/CLocalTimes.h"

#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void ExpectAsLocaltime(CLocalTimes& times, std::time_t time) {
  CLocalTimes::Fields got{}, want{};
  const bool converted = times.Get(time, got);
  ASSERT_EQ(converted, CLocalTimes::FromLocaltime(time, want)) << time;
  if (!converted) return;
  ASSERT_EQ(got.year, want.year) << time;
  ASSERT_EQ(got.month, want.month) << time;
  ASSERT_EQ(got.day, want.day) << time;
  ASSERT_EQ(got.hour, want.hour) << time;
  ASSERT_EQ(got.minute, want.minute) << time;
  ASSERT_EQ(got.second, want.second) << time;
}

// Every second around a change of each kind the zones know: daylight saving both ways, half
// an hour, a POSIX rule, a leap second, a change of the standard offset, and none.
TEST(LocalTimes, EverySecondAroundZoneChangesAnswersAsLocaltime) {
  struct ZoneCase {
    const char* zone;
    std::time_t change;  // UTC
  };
  const ZoneCase cases[] = {
      {"Europe/Berlin", 1711846800},              // 2024-03-31 01:00, forward
      {"Europe/Berlin", 1729990800},              // 2024-10-27 01:00, back
      {"America/New_York", 1730613600},           // 2024-11-03 06:00
      {"Australia/Lord_Howe", 1712415600},        // 2024-04-07, half an hour back
      {"Asia/Kathmandu", 504901800},              // 1986-01-01, +5:30 to +5:45
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800},  // a rule instead of a zone file
      {"right/Europe/Berlin", 1483228826},        // the leap second at the end of 2016
      {"UTC", 1704067200},
      {"JST-9", 0},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.zone);
    testzone::CScopedZone zone(c.zone);
    CLocalTimes times;
    for (int round = 0; round < 2; ++round)  // the second round from the learnt hours
      for (std::time_t t = c.change - 7300; t <= c.change + 7300; ++t) {
        ExpectAsLocaltime(times, t);
        if (testing::Test::HasFatalFailure()) return;
      }
    // Hours that share a slot, alternately.
    for (int k = 0; k < 100; ++k) {
      ExpectAsLocaltime(times, c.change + 61 * k);
      ExpectAsLocaltime(times, c.change + 61 * k + 64 * 3600);
      ExpectAsLocaltime(times, c.change + 61 * k - 128 * 3600);
      if (testing::Test::HasFatalFailure()) return;
    }
    // Times in any order over two years, so that the day changes both ways between calls.
    std::mt19937_64 random(std::uint64_t(c.change));
    for (int k = 0; k < 20000; ++k) {
      ExpectAsLocaltime(times, c.change - 366 * 86400 + std::time_t(random() % (732 * 86400)));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(LocalTimes, DistantAndUnrepresentableTimes) {
  testzone::CScopedZone zone("Europe/Berlin");
  CLocalTimes times;
  for (const std::time_t t : std::vector<std::time_t>{
           0, -1, -62135596800, -62135596801, 253402300799, 253402300800, -30610224000,
           -100000000000000, 100000000000000, 67767976233532799, 67767976233532800,
           INT64_MAX, INT64_MAX - 3599, INT64_MIN, INT64_MIN + 3600}) {
    ExpectAsLocaltime(times, t);
    ExpectAsLocaltime(times, t);
  }
}

TEST(LocalTimes, ClearTakesTheZoneAgain) {
  testzone::CScopedZone zone("Europe/Berlin");
  CLocalTimes times;
  CLocalTimes::Fields fields{};
  ASSERT_TRUE(times.Get(1704067200, fields));  // 2024-01-01 00:00 UTC
  EXPECT_EQ(fields.hour, 1);
  zone.Set("America/New_York");
  times.Clear();
  ASSERT_TRUE(times.Get(1704067200, fields));
  EXPECT_EQ(fields.hour, 19);
  EXPECT_EQ(fields.day, 31);
}

}  // namespace
