/*
 * Checks the conversions between seconds since 1970 and local calendar fields, and the zone offset
 * and daylight flag that go with a time stamp. The fixture's tests choose a zone first and then
 * compare with fixed results, since the answers depend on the zone of the process. The thread test
 * stands outside the fixture and leaves the zone alone while its threads run.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "testzone/ScopedZone.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Each test gets a fixture of its own, so the zone object lives for one test; SetZone may be
// called repeatedly within it.
class Clock : public testing::Test {
 protected:
  void SetZone(const char* zone) { m_zone.Set(zone); }

 private:
  testzone::CScopedZone m_zone;
};

using platform::LocalFields;

// The standard offset stays the zone's own in summer; the flag tells summer apart.
TEST_F(Clock, StandardOffsetAndDaylightFlag) {
  // `west` counts minutes west of UTC, so zones to the east are negative: Kolkata at +5:30 gives
  // -(5 * 60 + 30) = -330.
  struct Case {
    const char* zone;
    std::int64_t time;
    int west;
    bool daylight;
  };
  const Case cases[] = {
      {"Asia/Tokyo", 1246449600, -540, false},
      {"UTC", 1246449600, 0, false},
      {"Asia/Kolkata", 1246449600, -330, false},
      {"America/New_York", 1236254889, 300, false},  // 2009-03-05
      {"America/New_York", 1246464000, 300, true},   // 2009-07-01
      {"America/St_Johns", 1440059400, 210, true},   // 2015-08-20
      {"Australia/Sydney", 1230800000, -600, true},  // January: southern summer
      {"Australia/Lord_Howe", 1230800000, -630, true},  // half an hour of daylight saving
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    // Starting from the opposite value makes a call that never writes the flag fail.
    bool daylight = !c.daylight;
    EXPECT_EQ(platform::ZoneMinutesWest(c.time, &daylight), c.west) << c.zone << " " << c.time;
    EXPECT_EQ(daylight, c.daylight) << c.zone << " " << c.time;
  }
}

TEST_F(Clock, NowCarriesTheZone) {
  SetZone("Asia/Kolkata");
  platform::TimeB64 now{};
  platform::FTime64(&now);
  EXPECT_EQ(now.timezone, -330);
  EXPECT_EQ(now.dstflag, 0);
  EXPECT_LT(now.millitm, 1000);
  // The two clock readings happen one after the other and may fall in different seconds.
  EXPECT_NEAR(static_cast<double>(now.time), static_cast<double>(std::time(nullptr)), 2.0);
}

// The zone of a stamp is kept for its second, but a change of TZ shows in the next stamp.
TEST_F(Clock, NowFollowsAZoneChangeAtOnce) {
  for (int round = 0; round < 3; ++round) {
    // The changes mostly fall within one second, so an offset kept by second alone would show the
    // previous zone. St. John's gives 210 all year because the offset is the standard one.
    for (const auto& [zone, west] : {std::pair{"Asia/Tokyo", -540}, std::pair{"America/St_Johns", 210},
                                     std::pair{"UTC", 0}, std::pair{"Asia/Tokyo", -540}}) {
      SetZone(zone);
      platform::TimeB64 now{};
      platform::FTime64(&now);
      EXPECT_EQ(now.timezone, west) << zone;
    }
  }
}

TEST_F(Clock, MakeTimeLeavesDaylightSavingToTheZone) {
  SetZone("America/New_York");
  std::tm winter = LocalFields(2009, 1, 15, 12, 0, 0);
  std::tm summer = LocalFields(2009, 7, 1, 12, 0, 0);
  // Noon in New York is 17:00 UTC in January and 16:00 UTC in July, though both calls pass the
  // same hour.
  EXPECT_EQ(platform::MakeTime64(&winter), 1232038800);
  EXPECT_EQ(platform::MakeTime64(&summer), 1246464000);
  // 31 February 2009 is three days past the 28th, so the fields are rewritten as 3 March; tm_mon
  // counts from 0.
  std::tm overflow = LocalFields(2009, 2, 31, 0, 0, 0);
  platform::MakeTime64(&overflow);
  EXPECT_EQ(overflow.tm_mon, 2);
  EXPECT_EQ(overflow.tm_mday, 3);
}

TEST_F(Clock, RangeOfTheTimeFunctions) {
  SetZone("UTC");
  // The range runs from the start of 1970 to the last second of the year 3000; one second beyond
  // either end gives -1.
  std::tm first = LocalFields(1970, 1, 1, 0, 0, 0);
  std::tm last = LocalFields(3000, 12, 31, 23, 59, 59);
  std::tm past = LocalFields(3001, 1, 1, 0, 0, 0);
  std::tm before = LocalFields(1969, 12, 31, 23, 59, 59);
  EXPECT_EQ(platform::MakeTime64(&first), 0);
  EXPECT_EQ(platform::MakeTime64(&last), platform::kMaxTime64);
  EXPECT_EQ(platform::MakeTime64(&past), -1);
  EXPECT_EQ(platform::MakeTime64(&before), -1);

  std::tm fields{};
  EXPECT_TRUE(platform::LocalTime64(0, &fields));
  EXPECT_TRUE(platform::LocalTime64(platform::kMaxTime64, &fields));
  // tm_year counts from 1900, so 1100 is the year 3000.
  EXPECT_EQ(fields.tm_year, 1100);
  EXPECT_FALSE(platform::LocalTime64(-1, &fields));
  EXPECT_FALSE(platform::LocalTime64(platform::kMaxTime64 + 1, &fields));
}

}  // namespace

// Stamping "now" from several threads at once: clean under ThreadSanitizer.
TEST(ClockThreads, NowFromSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        platform::TimeB64 now{};
        platform::FTime64(&now);
        // A failed ASSERT returns from the lambda only, ending this thread's loop and not the
        // test.
        ASSERT_GT(now.time, 0);
      }
    });
  // A thread must be joined before its object is destroyed, or the program terminates.
  for (auto& thread : threads) thread.join();
}
