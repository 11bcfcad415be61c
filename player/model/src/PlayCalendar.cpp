/*
 * Converts between instants in seconds and local calendar fields. LocalFieldsOf takes an instant
 * apart and FormLocal checks fields and puts them together; both throw CAtlException when that
 * fails, so the public functions built on them can throw too.
 */
#include "model/PlayCalendar.h"

#include "platform/clock.h"

#include <ctime>

namespace playcalendar {

namespace {

std::tm LocalFieldsOf(std::int64_t t) {
  std::tm fields{};
  if (!platform::LocalTime64(t, &fields)) throw CAtlException(E_INVALIDARG);
  return fields;
}

// The checks a calendar-time object makes of its fields before it forms an instant.
void CheckFields(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    throw CAtlException(E_FAIL);
}

std::int64_t FormLocal(int year, int month, int day, int hour, int minute, int second) {
  CheckFields(year, month, day, hour, minute, second);
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t time = platform::MakeTime64(&fields);
  // The value -1 reports failure, so the real instant one second before the 1970 epoch is refused
  // as well.
  if (time == -1) throw CAtlException(E_INVALIDARG);
  return time;
}

}  // namespace

std::int64_t LocalHourStart(std::int64_t t) {
  const std::tm f = LocalFieldsOf(t);
  // 10:47:12 becomes 10:00:00 of the same day. Cutting t to a multiple of 3600 would miss the
  // local hour in zones whose offset is not in whole hours.
  return FormLocal(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, 0, 0);
}

bool IsSameLocalHour(std::int64_t a, std::int64_t b) {
  const std::tm x = LocalFieldsOf(a);
  const std::tm y = LocalFieldsOf(b);
  // The date counts too: 10:05 and 10:55 of one day match, 10:05 on two days does not.
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday && x.tm_hour == y.tm_hour;
}

SYSTEMTIME LocalSystemTime(std::int64_t t, int milliseconds) {
  const std::tm f = LocalFieldsOf(t);
  SYSTEMTIME st;
  st.wYear = static_cast<std::uint16_t>(f.tm_year + 1900);
  st.wMonth = static_cast<std::uint16_t>(f.tm_mon + 1);
  st.wDayOfWeek = static_cast<std::uint16_t>(f.tm_wday);
  st.wDay = static_cast<std::uint16_t>(f.tm_mday);
  st.wHour = static_cast<std::uint16_t>(f.tm_hour);
  st.wMinute = static_cast<std::uint16_t>(f.tm_min);
  st.wSecond = static_cast<std::uint16_t>(f.tm_sec);
  st.wMilliseconds = static_cast<std::uint16_t>(milliseconds);
  return st;
}

SystemTimeKey KeyOf(const SYSTEMTIME& time) {
  SystemTimeKey key;
  key.milliseconds = time.wMilliseconds;
  // CheckFields would throw for a year below 1900, so such a time, an all-zero one for example,
  // keeps the key's default seconds.
  if (time.wYear >= 1900)
    key.seconds = FormLocal(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
  return key;
}

}  // namespace playcalendar
