/*
 * Checks the automation DATE, a count of days held as a double, against calendar fields, 64-bit
 * times and variants. The calendar conversions do not involve a time zone; those to and from
 * 64-bit time go through local time, so that test sets the zone first. Failure cases cover values
 * out of range, impossible fields and variant types that hold no date.
 */
#include "platform/clock.h"
#include "platform/com/date.h"

#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::LocalFields;

// A calendar time and the DATE it must equal, used in both directions.
struct CalendarCase {
  std::tm fields;
  DATE date;
};

TEST(AutomationDate, CalendarFieldsBothWays) {
  // The whole part counts days from 1899-12-30 and the fraction is the time of day. For negative
  // values the two are read apart: -2.75 is day -2, 28 December, and 0.75 of a day, 18:00.
  const CalendarCase cases[] = {
      {LocalFields(1899, 12, 30), 0.0},
      {LocalFields(1899, 12, 30, 12), 0.5},
      {LocalFields(1899, 12, 29, 6), -1.25},  // before day 0 the fraction still counts forwards
      {LocalFields(1899, 12, 28, 18), -2.75},
      {LocalFields(1900, 1, 1), 2.0},
      {LocalFields(1900, 3, 1), 61.0},  // 1900 has no 29 February
      {LocalFields(2000, 2, 29, 18), 36585.75},
      {LocalFields(2009, 1, 1, 12), 39814.5},
      {LocalFields(100, 1, 1), -657434.0},
      {LocalFields(9999, 12, 31), 2958465.0},
  };
  for (const auto& c : cases) {
    // -99 matches no case, so a result that is never written fails.
    DATE date = -99;
    ASSERT_TRUE(platform::CalendarToDate(c.fields, &date)) << c.date;
    EXPECT_DOUBLE_EQ(date, c.date);
    std::tm back{};
    ASSERT_TRUE(platform::DateToCalendar(c.date, &back)) << c.date;
    EXPECT_EQ(back.tm_year, c.fields.tm_year) << c.date;
    EXPECT_EQ(back.tm_mon, c.fields.tm_mon) << c.date;
    EXPECT_EQ(back.tm_mday, c.fields.tm_mday) << c.date;
    EXPECT_EQ(back.tm_hour, c.fields.tm_hour) << c.date;
    EXPECT_EQ(back.tm_min, 0) << c.date;
    // -1 leaves the question of daylight saving open, as a DATE does not record it.
    EXPECT_EQ(back.tm_isdst, -1);
  }
  std::tm t{};
  ASSERT_TRUE(platform::DateToCalendar(39814.5, &t));
  EXPECT_EQ(t.tm_wday, 4);  // 2009-01-01 was a Thursday
  EXPECT_EQ(t.tm_yday, 0);
  ASSERT_TRUE(platform::DateToCalendar(-1.25, &t));
  EXPECT_EQ(t.tm_wday, 5);  // 1899-12-29 was a Friday
  // tm_yday counts from 0: 29 December is the 363rd day of 1899.
  EXPECT_EQ(t.tm_yday, 362);
}

TEST(AutomationDate, RoundsToTheNearestSecond) {
  // One second as a fraction of a day. Few seconds are exact in a double, so the conversion must
  // round; cutting off could give the second before.
  const double second = 1.0 / 86400;
  struct {
    DATE date;
    int day, hour, minute, sec;
  } cases[] = {
      {39814.5 + 0.4 * second, 1, 12, 0, 0},
      {39814.5 + 0.6 * second, 1, 12, 0, 1},
      {39814.5 - 0.4 * second, 1, 12, 0, 0},  // 11:59:59.6 reads 12:00:00
      {39815.0 - 0.3 * second, 2, 0, 0, 0},   // 23:59:59.7 rolls into the next day
      {39814.5 + 15 * 60 * second, 1, 12, 15, 0},
  };
  for (const auto& c : cases) {
    std::tm t{};
    ASSERT_TRUE(platform::DateToCalendar(c.date, &t));
    EXPECT_EQ(t.tm_mday, c.day) << c.date;
    EXPECT_EQ(t.tm_hour, c.hour) << c.date;
    EXPECT_EQ(t.tm_min, c.minute) << c.date;
    EXPECT_EQ(t.tm_sec, c.sec) << c.date;
  }
}

TEST(AutomationDate, RefusesWhatIsNoDate) {
  std::tm t{};
  // The first two are one day beyond either end of the range, 9999-12-31 and 100-01-01. NaN
  // compares false with any limit, so a test for too small or too large would let it through.
  for (const DATE bad : {2958466.0, -657435.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(platform::DateToCalendar(bad, &t)) << bad;
  DATE date = 0;
  // Impossible fields are refused and not carried over into the next unit, unlike in MakeTime64.
  // Years are given in full, so 99 is the year 99, just below the range.
  for (const std::tm& bad : {LocalFields(2009, 2, 29), LocalFields(2009, 13, 1), LocalFields(2009, 4, 31),
                             LocalFields(2009, 1, 1, 24), LocalFields(2009, 1, 1, 0, 60),
                             LocalFields(2009, 1, 1, 0, 0, 60), LocalFields(99, 12, 31), LocalFields(10000, 1, 1),
                             LocalFields(2009, 1, 0)})
    EXPECT_FALSE(platform::CalendarToDate(bad, &date));
}

TEST(AutomationDate, LocalTimeOfA64BitTime) {
  testzone::CScopedZone zone("Asia/Tokyo");
  DATE date = 0;
  ASSERT_TRUE(platform::Time64ToDate(1230811200, &date));  // 2009-01-01 12:00:00 UTC
  // Noon UTC is 21:00 in Tokyo, and 21 / 24 = 0.875.
  EXPECT_DOUBLE_EQ(date, 39814.875);
  std::int64_t time = 0;
  ASSERT_TRUE(platform::DateToTime64(39814.875, &time));
  EXPECT_EQ(time, 1230811200);
  EXPECT_FALSE(platform::Time64ToDate(-1, &date));

  zone.Set("Europe/Berlin");
  ASSERT_TRUE(platform::Time64ToDate(1246449600, &date));  // 2009-07-01 12:00:00 UTC, summer time
  // Berlin is two hours ahead in summer, so noon UTC becomes 14:00.
  EXPECT_DOUBLE_EQ(date, 39995.0 + 14.0 / 24);
  ASSERT_TRUE(platform::DateToTime64(39995.0 + 14.0 / 24, &time));
  EXPECT_EQ(time, 1246449600);

  // The 7 shows that the 0 is really written, since this call succeeds.
  time = 7;
  ASSERT_TRUE(platform::DateToTime64(1.5, &time));  // 1899-12-31: a year before 1900 gives 0
  EXPECT_EQ(time, 0);
  EXPECT_FALSE(platform::DateToTime64(18264.0, &time));  // 1950 has no 64-bit time
  EXPECT_FALSE(platform::DateToTime64(3e6, &time));
}

TEST(AutomationDate, VariantsAsDates) {
  VARIANT v;
  VariantInit(&v);
  DATE date = -1;
  // An empty variant counts as day 0 and is no error.
  EXPECT_EQ(platform::VariantToDate(v, &date), S_OK);
  EXPECT_EQ(date, 0.0);

  v.vt = VT_DATE;
  v.date = 39814.5;
  EXPECT_EQ(platform::VariantToDate(v, &date), S_OK);
  EXPECT_EQ(date, 39814.5);
  v.vt = VT_I4;
  // Whole numbers are taken as days.
  v.lVal = -3;
  EXPECT_EQ(platform::VariantToDate(v, &date), S_OK);
  EXPECT_EQ(date, -3.0);
  v.vt = VT_UI8;
  v.ullVal = 40000;
  EXPECT_EQ(platform::VariantToDate(v, &date), S_OK);
  EXPECT_EQ(date, 40000.0);
  v.vt = VT_R8;
  // Beyond 2958465, the last day of the year 9999.
  v.dblVal = 3e6;
  date = 5;
  EXPECT_EQ(platform::VariantToDate(v, &date), DISP_E_OVERFLOW);
  EXPECT_EQ(date, 5.0) << "untouched on failure";
  v.dblVal = std::nan("");
  EXPECT_EQ(platform::VariantToDate(v, &date), DISP_E_OVERFLOW);

  DATE stored = 41000.25;
  VARIANT ref;
  // The variant only points at `stored` and owns nothing, so it needs no VariantClear.
  ref.vt = VT_BYREF | VT_DATE;
  ref.byref = &stored;
  EXPECT_EQ(platform::VariantToDate(ref, &date), S_OK);
  EXPECT_EQ(date, 41000.25);
  VARIANT outer;
  // A reference to a variant that is itself a reference: both steps are followed to reach the
  // date.
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.byref = &ref;
  EXPECT_EQ(platform::VariantToDate(outer, &date), S_OK);
  EXPECT_EQ(date, 41000.25);
  ref.byref = nullptr;
  EXPECT_EQ(platform::VariantToDate(ref, &date), DISP_E_TYPEMISMATCH);

  VARIANT text;
  // Text is not parsed, even when it looks like a date.
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"2009/01/01");
  EXPECT_EQ(platform::VariantToDate(text, &date), DISP_E_TYPEMISMATCH);
  VariantClear(&text);
}

}  // namespace
