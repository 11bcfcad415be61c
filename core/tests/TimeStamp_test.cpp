/*
 * Checks CTimeStamp as an instant in seconds and milliseconds, paired with the zone in force when
 * it was made. Stamps are built from calendar fields or from seconds, and their text, offsets and
 * exceptions are compared with fixed values or with what the system's date command prints.
 * ZoneTest has to set the zone before a stamp is made, since the stamp takes its zone, and the
 * meaning of its calendar fields, at construction. The remaining tests cover arithmetic, order,
 * equality, the current time, and the balance of parts made and released.
 */
#include "KestraLib/TimeStamp.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include "testzone/ScopedZone.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

using KestraLib::CException_LogicError;
using KestraLib::CException_UserDataError;
using KestraLib::CTimeStamp;

namespace {

// Sets the process's zone for one test and puts the previous one back.
class ZoneTest : public testing::Test {
 protected:
  void SetZone(const char* zone) { m_zone.Set(zone); }

 private:
  // A test runs in UTC until it calls SetZone; gtest builds a new fixture, and so a new scoped
  // zone, for each test.
  testzone::CScopedZone m_zone{"UTC"};
};

// The output of `date` (which reads TZ from the environment we set), without the line break.
std::string Date(const std::string& arguments) {
  // Stays empty when the pipe cannot be opened, in which case std::stoll in the calendar test
  // would throw. Longer output is collected in pieces of up to 255 characters.
  std::string output;
  FILE* pipe = popen(("date " + arguments).c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct Fields {
  int year, month, day, hour, minute, second, millisecond;
};

std::string DateArgument(const Fields& f) {
  char text[64];
  // The single quotes keep date and time one shell word, as in '2009-03-05 07:08:09'. Milliseconds
  // are left out, so callers add them separately.
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d'", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return text;
}

CTimeStamp Make(const Fields& f) {
  return CTimeStamp(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
}

using TimeStampCalendar = ZoneTest;
using TimeStampZone = ZoneTest;

TEST_F(TimeStampCalendar, BadFieldsThrowWithTheirLineAndMessage) {
  struct Case {
    Fields fields;
    // Separates cases that share a text: "Bad Second." comes with 86 for the seconds and with 103
    // for the milliseconds.
    int line;
    const wchar_t* message;
  };
  // A year that is too late is not a "Bad Year.": 3001 and even INT_MAX pass that check and are
  // refused at 94, where the whole date is tested.
  const Case cases[] = {
      {{1969, 12, 31, 23, 59, 59, 0}, 61, L"Bad Year."},
      {{-1, 1, 1, 0, 0, 0, 0}, 61, L"Bad Year."},
      {{1970, 13, 1, 0, 0, 0, 0}, 66, L"Bad Month."},
      {{1970, 0, 1, 0, 0, 0, 0}, 66, L"Bad Month."},
      {{2009, -1, 1, 0, 0, 0, 0}, 66, L"Bad Month."},
      {{2009, 1, 0, 0, 0, 0, 0}, 71, L"Bad Day."},
      {{2009, 1, 32, 0, 0, 0, 0}, 71, L"Bad Day."},
      {{2009, 1, -1, 0, 0, 0, 0}, 71, L"Bad Day."},
      {{2009, 1, 1, 24, 0, 0, 0}, 76, L"Bad Hour."},
      {{2009, 1, 1, -1, 0, 0, 0}, 76, L"Bad Hour."},
      {{2009, 1, 1, 0, 60, 0, 0}, 81, L"Bad Minute."},
      {{2009, 1, 1, 0, -1, 0, 0}, 81, L"Bad Minute."},
      {{2009, 1, 1, 0, 0, 60, 0}, 86, L"Bad Second."},
      {{2009, 1, 1, 0, 0, -1, 0}, 86, L"Bad Second."},
      {{3001, 1, 1, 0, 0, 0, 0}, 94, L"Bad DateTime."},
      {{3001, 1, 1, 0, 0, 0, 1000}, 94, L"Bad DateTime."},  // the date is tested before the milliseconds
      {{INT_MAX, 1, 1, 0, 0, 0, 0}, 94, L"Bad DateTime."},
      {{2009, 1, 1, 0, 0, 0, 1000}, 103, L"Bad Second."},
      {{2009, 1, 1, 0, 0, 0, -1}, 103, L"Bad Second."},
  };
  for (const Case& c : cases) {
    try {
      Make(c.fields);
      ADD_FAILURE() << "accepted " << DateArgument(c.fields) << " ms " << c.fields.millisecond;
    } catch (const CException_UserDataError& e) {
      EXPECT_EQ(e.GetLine(), c.line) << DateArgument(c.fields);
      EXPECT_STREQ(e.GetWideMessage(), c.message);
      EXPECT_STREQ(e.GetRevision(), "$Rev: 2325 $");
      EXPECT_STREQ(e.GetFile(), "./KestraLib_TimeStamp.cpp");
    }
  }
}

TEST_F(TimeStampCalendar, RangeEndsFollowTheZone) {
  EXPECT_EQ(CTimeStamp(1970, 1, 1, 0, 0, 0, 0).GetTime(), 0);
  EXPECT_EQ(CTimeStamp(3000, 12, 31, 23, 59, 59, 999).GetTime(), 32535215999);
  SetZone("Asia/Tokyo");  // local midnight of 1 January 1970 lies before the range
  EXPECT_THROW(CTimeStamp(1970, 1, 1, 0, 0, 0, 0), CException_UserDataError);
  // Tokyo is nine hours ahead of UTC, so 09:00 there is second 0, while its midnight would be
  // second -32400.
  EXPECT_EQ(CTimeStamp(1970, 1, 1, 9, 0, 0, 0).GetTime(), 0);
}

TEST_F(TimeStampCalendar, DayPastTheMonthEndCarriesOver) {
  // The day is checked against 31, not against the month's length. February 2009 has 28 days, so
  // day 31 becomes 3 March; in the leap year 2008 it has 29, which gives 2 March.
  EXPECT_TRUE(CTimeStamp(2009, 2, 31, 10, 0, 0, 5) == CTimeStamp(2009, 3, 3, 10, 0, 0, 5));
  EXPECT_TRUE(CTimeStamp(2008, 2, 31, 10, 0, 0, 5) == CTimeStamp(2008, 3, 2, 10, 0, 0, 5));
}

// The local calendar time, the instant and the text agree with `date` in every zone, outside
// summer time; in summer the text keeps the standard offset.
TEST_F(TimeStampCalendar, AgreesWithDateInEveryZone) {
  struct Zone {
    const char* name;
    // Minutes to add to local standard time to reach UTC, so zones east of Greenwich are negative:
    // Tokyo at +09:00 is -540, St. John's at -03:30 is 210.
    std::int16_t timezone;
  };
  const Zone zones[] = {
      {"Asia/Tokyo", -540}, {"UTC", 0}, {"America/New_York", 300}, {"America/St_Johns", 210}, {"Asia/Kolkata", -330},
  };
  // These dates must stay outside summer time in all five zones, because in summer the offset from
  // date differs from the stamp's. 5 March 2009 is three days before New York's change.
  const Fields winter[] = {
      {2009, 3, 5, 7, 8, 9, 12},         {1999, 12, 31, 23, 59, 59, 999}, {2021, 1, 15, 0, 0, 0, 0},
      {2038, 1, 19, 3, 14, 8, 1},        {2100, 11, 30, 12, 30, 45, 500}, {1971, 2, 28, 1, 2, 3, 4},
      {2024, 2, 29, 18, 45, 0, 250},
  };
  for (const Zone& zone : zones) {
    SetZone(zone.name);
    for (const Fields& f : winter) {
      SCOPED_TRACE(std::string(zone.name) + " " + DateArgument(f));
      const CTimeStamp stamp = Make(f);
      const std::int64_t seconds = std::stoll(Date("-d " + DateArgument(f) + " +%s"));
      EXPECT_EQ(stamp.GetTime(), seconds);
      char at[64];
      // The padding to three digits matters: 12 ms must become .012, since .12 would mean 120 ms.
      std::snprintf(at, sizeof at, "-d @%lld.%03d", static_cast<long long>(seconds), f.millisecond);
      EXPECT_EQ(Narrow(stamp.ToString()), Date(std::string(at) + " '+%Y-%m-%dT%H:%M:%S.%3N%:z'"));

      int year, month, day, hour, minute, second, millisecond;
      std::int16_t timezone;
      stamp.GetLocalTime(year, month, day, hour, minute, second, millisecond, timezone);
      EXPECT_EQ(year, f.year);
      EXPECT_EQ(month, f.month);
      EXPECT_EQ(day, f.day);
      EXPECT_EQ(hour, f.hour);
      EXPECT_EQ(minute, f.minute);
      EXPECT_EQ(second, f.second);
      EXPECT_EQ(millisecond, f.millisecond);
      EXPECT_EQ(timezone, zone.timezone);
      EXPECT_EQ(stamp.GetTimezone(), zone.timezone);
    }
  }
}

TEST_F(TimeStampCalendar, SummerTimeKeepsTheStandardOffset) {
  struct Case {
    const char* zone;
    Fields fields;
    // Both texts show the same clock time and differ only in the offset: for noon on 1 July in New
    // York the stamp writes the standard -05:00 where date writes -04:00.
    const char* ours;
    const char* date;
  };
  const Case cases[] = {
      {"America/New_York", {2009, 7, 1, 12, 0, 0, 0}, "2009-07-01T12:00:00.000-05:00", "2009-07-01T12:00:00.000-04:00"},
      {"America/St_Johns", {2015, 8, 20, 6, 30, 0, 7}, "2015-08-20T06:30:00.007-03:30", "2015-08-20T06:30:00.007-02:30"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    const CTimeStamp stamp = Make(c.fields);
    EXPECT_EQ(Narrow(stamp.ToString()), c.ours);
    // Adding 1000 and dropping the first digit pads to three places: 7 gives 1007, then 007.
    const std::string at = "-d @" + std::to_string(stamp.GetTime()) + "." + std::to_string(1000 + c.fields.millisecond).substr(1);
    // Since date turns GetTime back into the clock time that was put in, the instant does allow
    // for summer time; only the offset in the stamp's text does not.
    EXPECT_EQ(Date(at + " '+%Y-%m-%dT%H:%M:%S.%3N%:z'"), c.date);
  }
}

TEST_F(TimeStampZone, TextForm) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    int ms;
    const char* text;
  };
  // The rows that read 07:08:09 are different instants, set apart by their offsets: New York's is
  // 50400 seconds, or 14 hours, after Tokyo's.
  const Case cases[] = {
      {"Asia/Tokyo", 1236204489, 12, "2009-03-05T07:08:09.012+09:00"},
      {"UTC", 0, 0, "1970-01-01T00:00:00.000+00:00"},
      {"America/New_York", 1236254889, 999, "2009-03-05T07:08:09.999-05:00"},
      {"America/St_Johns", 1236249489, 1, "2009-03-05T07:08:09.001-03:30"},
      {"Asia/Kolkata", 1236217089, 100, "2009-03-05T07:08:09.100+05:30"},
      {"UTC", 32535215999, 999, "3000-12-31T23:59:59.999+00:00"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    EXPECT_EQ(Narrow(CTimeStamp(c.seconds, c.ms).ToString()), c.text);
  }
}

TEST_F(TimeStampZone, OutsideTheRangeThereIsNoLocalTime) {
  // A stamp can hold an instant past either end, here -1 s with 999 ms and 32535216000 s with 0
  // ms. The error comes only when it is converted to local time.
  const CTimeStamp stamps[] = {CTimeStamp(0, 0).AddMilliseconds(-1), CTimeStamp(32535215999, 999).AddMilliseconds(1)};
  for (const CTimeStamp& stamp : stamps) {
    try {
      stamp.ToString();
      ADD_FAILURE() << "text outside the range";
    } catch (const CException_LogicError& e) {
      // ToString reports 163 and GetLocalTime 202, so the number in the message tells which
      // conversion failed.
      EXPECT_EQ(e.GetLine(), 163);
      EXPECT_STREQ(e.GetWideMessage(), L"Unknown Exception(Ke_a-163)");
      EXPECT_STREQ(e.GetRevision(), "$Rev: 2325 $");
    }
    int y, mo, d, h, mi, s, ms;
    std::int16_t tz;
    try {
      stamp.GetLocalTime(y, mo, d, h, mi, s, ms, tz);
      ADD_FAILURE() << "local time outside the range";
    } catch (const CException_LogicError& e) {
      EXPECT_EQ(e.GetLine(), 202);
      EXPECT_STREQ(e.GetWideMessage(), L"Unknown Exception(Ke_a-202)");
    }
  }
}

TEST(TimeStamp, AddMilliseconds) {
  struct Case {
    std::int64_t seconds;
    int ms, delta;
    std::int64_t wantSeconds;
    int wantMs;
  };
  // Milliseconds stay within 0 to 999 and the seconds take the carry or borrow: 10 s less 1001 ms
  // is 8999 ms, so 8 and 999. With INT_MIN, 10000000000 - 2147483648 = 7852516352, so 7852516 and
  // 352, a sum that needs more than 32 bits.
  const Case cases[] = {
      {999, 500, 500, 1000, 0},
      {1000, 0, -1, 999, 999},
      {5, 250, 0, 5, 250},
      {10, 0, -1000, 9, 0},
      {10, 0, -1001, 8, 999},
      {0, 999, 1, 1, 0},
      {100, 0, 123456, 223, 456},
      {100, 500, -2500, 98, 0},
      {4294967295, 999, 1, 4294967296, 0},  // the seconds carry past 32 bits
      {0, 999, INT_MAX, 2147484, 646},
      {10000000, 0, INT_MIN, 7852516, 352},
  };
  for (const Case& c : cases) {
    const CTimeStamp start(c.seconds, c.ms);
    const CTimeStamp moved = start.AddMilliseconds(c.delta);
    EXPECT_EQ(moved.GetTime(), c.wantSeconds) << c.seconds << "." << c.ms << " + " << c.delta;
    EXPECT_EQ(moved.GetMillitm(), c.wantMs) << c.seconds << "." << c.ms << " + " << c.delta;
    EXPECT_EQ(moved.GetTimezone(), start.GetTimezone());
    EXPECT_EQ(moved.GetDstFlag(), start.GetDstFlag());
  }
  EXPECT_TRUE(CTimeStamp(7, 3).AddMilliseconds(0) == CTimeStamp(7, 3));
  EXPECT_EQ(CTimeStamp(7, 2500).GetTime(), 9);  // milliseconds past 999 carry at construction
  // A negative part borrows at construction as well: 7 s and -1 ms become 6 s and 999 ms.
  EXPECT_EQ(CTimeStamp(7, -1).GetMillitm(), 999);
}

TEST(TimeStamp, DifferenceAndOrder) {
  const CTimeStamp early(100, 0);
  const CTimeStamp late(101, 250);
  // The result is the argument minus this stamp, 101250 - 100000 = 1250, so it is positive when
  // the argument is later.
  EXPECT_EQ(early.DiffMilliseconds(late), 1250);
  EXPECT_EQ(late.DiffMilliseconds(early), -1250);
  EXPECT_TRUE(late.IsLaterThan(early));
  EXPECT_FALSE(early.IsLaterThan(late));
  EXPECT_TRUE(late.IsLaterOrEqual(early));
  EXPECT_FALSE(early.IsLaterOrEqual(late));
  EXPECT_FALSE(early.IsLaterThan(early));
  EXPECT_TRUE(early.IsLaterOrEqual(early));
  // Across the 32-bit boundary of the seconds.
  EXPECT_EQ(CTimeStamp(4294967295, 0).DiffMilliseconds(CTimeStamp(4294967296, 500)), 1500);
  EXPECT_EQ(CTimeStamp(4294967296, 500).DiffMilliseconds(CTimeStamp(4294967295, 0)), -1500);
}

TEST_F(TimeStampZone, EqualityCopiesAndZones) {
  // Equality includes the zone taken at construction, while DiffMilliseconds compares only the
  // instants. That is why the two stamps below differ and yet lie 0 ms apart.
  SetZone("Asia/Tokyo");
  const CTimeStamp tokyo(1236204489, 12);
  SetZone("UTC");
  const CTimeStamp utc(1236204489, 12);
  EXPECT_FALSE(tokyo == utc);  // the same instant made in another zone
  EXPECT_TRUE(tokyo != utc);
  EXPECT_EQ(tokyo.DiffMilliseconds(utc), 0);

  const CTimeStamp copy(tokyo);
  EXPECT_TRUE(copy == tokyo);
  CTimeStamp assigned(utc);
  assigned = tokyo;
  EXPECT_TRUE(assigned == tokyo);
  CTimeStamp& self = assigned;
  assigned = self;
  EXPECT_TRUE(assigned == tokyo);
  EXPECT_FALSE(CTimeStamp(1, 0) == CTimeStamp(1, 1));
}

TEST(TimeStamp, NowHasMilliseconds) {
  // The precise real-time clock, as the stamp reads it: time() may run on a coarser clock
  // and lag a stamp taken just after a second boundary.
  const auto seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  const std::time_t before = seconds();
  // Taken between two clock readings, so its whole seconds cannot lie outside them.
  const CTimeStamp now;
  const std::time_t after = seconds();
  EXPECT_GE(now.GetTime(), before);
  EXPECT_LE(now.GetTime(), after);
  EXPECT_LT(now.GetMillitm(), 1000);
  const CTimeStamp later;
  EXPECT_TRUE(later.IsLaterOrEqual(now));
}

// Every part a stamp makes (its implementation part, and the handle itself on the heap) goes
// back through this library's release functions; copies get parts of their own.
TEST(TimeStamp, PartsAreSelfFreeing) {
  // The checks use differences from this reading, so parts made by earlier tests do not count.
  const KestraLib::CPartCounts before = KestraLib::GetPartCounts();
  {
    std::unique_ptr<CTimeStamp> held(new CTimeStamp(2009, 3, 5, 7, 8, 9, 12));
    const CTimeStamp copy(*held);
    // The heap handle, its part and the copy's part make 3; the copy's own handle is on the stack
    // and is not counted.
    EXPECT_EQ(KestraLib::GetPartCounts().made - before.made, 3u);  // heap handle and two parts
    held.reset();
    // The heap handle and its part are released together; copy stays readable because its part is
    // its own.
    EXPECT_EQ(KestraLib::GetPartCounts().released - before.released, 2u);
    EXPECT_EQ(copy.GetMillitm(), 12);
    CTimeStamp assigned(1, 0);
    assigned = copy;  // fields copied into the existing part
    // The fourth part is the one assigned received at construction; the assignment itself adds
    // none.
    EXPECT_EQ(KestraLib::GetPartCounts().made - before.made, 4u);
  }
  // The constructor throws after memory for the handle was obtained. The language then frees that
  // memory, and the equal differences below show that nothing made on the way is left over.
  EXPECT_THROW(std::unique_ptr<CTimeStamp>(new CTimeStamp(1969, 1, 1, 0, 0, 0, 0)), CException_UserDataError);
  const KestraLib::CPartCounts after = KestraLib::GetPartCounts();
  EXPECT_EQ(after.made - before.made, after.released - before.released);
}

}  // namespace
