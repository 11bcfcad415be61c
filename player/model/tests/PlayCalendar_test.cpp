// The local-calendar helpers: hour starts against Python's zoneinfo across both summer-time
// changes of a year, the failures as CAtlException with their result codes, and the order
// of system times.
#include "model/PlayCalendar.h"
#include "platform/clock.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using playcalendar::KeyOf;
using playcalendar::LocalHourStart;

// S_OK stands for a call that did not throw, so one table can mix failing and succeeding cases.
// Another exception type passes through to gtest and fails the test.
HRESULT ThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const CAtlException& e) {
    // CAtlException converts to the HRESULT it carries.
    return e;
  }
  return S_OK;
}

// Python's hour start of each time: the local fields of t, minute and second 0, read back
// as local time (a repeated hour reads as its first occurrence, as datetime's fold 0 does).
std::vector<std::int64_t> PythonHourStarts(const char* zone, const std::vector<std::int64_t>& times) {
  std::string list;
  for (std::int64_t t : times) list += std::to_string(t) + ",";
  // The shell gets the script inside double quotes, so the Python text keeps to single quotes. The
  // comma left after the last time is legal in a Python list.
  const std::string command = std::string("python3 -c \"from zoneinfo import ZoneInfo; from datetime import datetime\n"
                                          "tz = ZoneInfo('") + zone + "')\nfor t in [" + list + "]:\n"
                              "  d = datetime.fromtimestamp(t, tz)\n"
                              "  print(int(datetime(d.year, d.month, d.day, d.hour, tzinfo=tz).timestamp()))\"";
  std::vector<std::int64_t> starts;
  FILE* pipe = popen(command.c_str(), "r");
  // A pipe that cannot be opened gives an empty list, which the caller's size check turns into a
  // failure.
  if (pipe == nullptr) return starts;
  long long value = 0;
  while (std::fscanf(pipe, "%lld", &value) == 1) starts.push_back(value);
  pclose(pipe);
  return starts;
}

TEST(PlayCalendar, HourStartsAcrossSummerTimeChangesEqualZoneinfos) {
  testzone::CScopedZone zone("Europe/Berlin");
  std::vector<std::int64_t> times;
  // Every 7 minutes 13 seconds from 22:00 UTC the day before each change to 6 hours after it.
  for (const std::int64_t change : {std::int64_t{1711846800}, std::int64_t{1729990800}}) {
    // The step does not divide an hour, so the samples drift through the minutes and seconds;
    // eleven hours give 92 times per change. One of them, 1729990986, is 02:03:06 in the repeated
    // October hour, and its expected start is 1729987200, the first 02:00, 3786 seconds earlier.
    for (std::int64_t t = change - 5 * 3600; t < change + 6 * 3600; t += 433) times.push_back(t);
  }
  const std::vector<std::int64_t> expected = PythonHourStarts("Europe/Berlin", times);
  // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
  ASSERT_EQ(expected.size(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(LocalHourStart(times[i]), expected[i]) << times[i];
}

TEST(PlayCalendar, SameLocalHour) {
  // POSIX zone strings count westwards, so this is nine hours ahead of UTC, without summer time.
  testzone::CScopedZone zone("JST-9");
  const std::int64_t ten = 1704848400;  // 2024-01-10 10:00 in Tokyo
  EXPECT_TRUE(playcalendar::IsSameLocalHour(ten, ten + 3599));
  EXPECT_FALSE(playcalendar::IsSameLocalHour(ten, ten + 3600));
  EXPECT_FALSE(playcalendar::IsSameLocalHour(ten, ten - 1));
  EXPECT_EQ(LocalHourStart(ten + 1799), ten);
}

TEST(PlayCalendar, FailuresCarryTheirResultCodes) {
  testzone::CScopedZone zone("JST-9");
  auto fields = [](int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME st;
    st.wYear = std::uint16_t(y);
    st.wMonth = std::uint16_t(mo);
    st.wDay = std::uint16_t(d);
    st.wHour = std::uint16_t(h);
    st.wMinute = std::uint16_t(mi);
    st.wSecond = std::uint16_t(s);
    return st;
  };
  struct {
    const char* name;
    std::function<void()> call;
    // E_FAIL is expected for a field outside its range, E_INVALIDARG for a time outside the
    // supported span, S_OK for a call that must return. The year 1800 row also has its month, day
    // and hour out of range and still gives 0, so the year has to be looked at before them. 31
    // February passes the range test and rolls over: February 2024 has 29 days, so the two days
    // too many give 2 March.
    HRESULT hr;
  } const cases[] = {
      {"before 1970", [] { LocalHourStart(-1); }, E_INVALIDARG},
      {"after 3000", [] { LocalHourStart(platform::kMaxTime64 + 1); }, E_INVALIDARG},
      {"same hour before 1970", [] { playcalendar::IsSameLocalHour(0, -3600); }, E_INVALIDARG},
      {"system time before 1970", [] { playcalendar::LocalSystemTime(-5, 0); }, E_INVALIDARG},
      {"month 13", [&] { KeyOf(fields(2024, 13, 1, 0, 0, 0)); }, E_FAIL},
      {"day 0", [&] { KeyOf(fields(2024, 1, 0, 0, 0, 0)); }, E_FAIL},
      {"hour 24", [&] { KeyOf(fields(2024, 1, 1, 24, 0, 0)); }, E_FAIL},
      {"second 60", [&] { KeyOf(fields(2024, 1, 1, 0, 0, 60)); }, E_FAIL},
      {"1950: no instant", [&] { KeyOf(fields(1950, 6, 1, 0, 0, 0)); }, E_INVALIDARG},
      {"3001: no instant", [&] { KeyOf(fields(3001, 6, 1, 0, 0, 0)); }, E_INVALIDARG},
      {"year below 1900 counts as 0", [&] { EXPECT_EQ(KeyOf(fields(1800, 13, 40, 30, 0, 0)).seconds, 0); }, S_OK},
      {"31 February is 2 March", [&] { EXPECT_EQ(KeyOf(fields(2024, 2, 31, 0, 0, 0)).seconds, KeyOf(fields(2024, 3, 2, 0, 0, 0)).seconds); }, S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(ThrownBy(c.call), c.hr) << c.name;
}

TEST(PlayCalendar, SystemTimesOrderBySecondsThenMilliseconds) {
  testzone::CScopedZone zone("JST-9");
  const SYSTEMTIME a = playcalendar::LocalSystemTime(1704848400, 999);
  const SYSTEMTIME b = playcalendar::LocalSystemTime(1704848401, 0);
  const SYSTEMTIME c = playcalendar::LocalSystemTime(1704848401, 1);
  EXPECT_EQ(a.wYear, 2024);
  EXPECT_EQ(a.wMonth, 1);
  EXPECT_EQ(a.wDay, 10);
  EXPECT_EQ(a.wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(a.wHour, 10);
  EXPECT_EQ(a.wMilliseconds, 999);
  // 999 against 0 milliseconds: an order that looked at the milliseconds first would turn these
  // two round.
  EXPECT_LT(KeyOf(a), KeyOf(b));
  EXPECT_LT(KeyOf(b), KeyOf(c));
  // The key's seconds are the instant the fields were made from, so the way to local fields and
  // back loses nothing.
  EXPECT_EQ(KeyOf(b).seconds, 1704848401);
  SYSTEMTIME sameInstant = b;
  sameInstant.wDayOfWeek = 6;  // not part of the order
  EXPECT_EQ(KeyOf(sameInstant), KeyOf(b));
}

}  // namespace
