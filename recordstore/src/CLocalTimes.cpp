/*
 * Turns a time_t into local calendar fields while calling localtime_r as rarely as it can. Get
 * keeps the UTC offset of recently used hours and the date of the last day, and works out the rest
 * by arithmetic. Hours whose offset is not constant go through FromLocaltime each time.
 */
#include "recordstore/CLocalTimes.h"

#include "platform/civil_date.h"

namespace {

// Rounds down, also below zero: -1 / 3600 is 0 in C++, and the correction makes it -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Local minus UTC seconds that the fields of time show (leap seconds included).
std::int64_t OffsetOf(std::time_t time, const CLocalTimes::Fields& f) {
  // Time 0 shown as 09:00:00 on 1 January 1970 gives 32400.
  return platform::DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second -
         static_cast<std::int64_t>(time);
}

}  // namespace

bool CLocalTimes::FromLocaltime(std::time_t time, Fields& out) {
  std::tm tm{};
  if (!localtime_r(&time, &tm)) return false;
  out = {std::int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool CLocalTimes::Get(std::time_t time, Fields& out) {
  const auto t = static_cast<std::int64_t>(time);
  const std::int64_t number = FloorDiv(t, 3600);
  // 64 consecutive hours fit without collision; hour 64 replaces hour 0, and hour -1 uses slot 63.
  Hour& hour = m_hours[static_cast<std::size_t>(number & 63)];
  if (!hour.known || hour.number != number) {
    // Stored as not uniform first, so a failed probe below leaves the hour on the slow path.
    hour = Hour{number, 0, true, false};
    Fields first{}, last{};
    // Hours at the ends of time_t's range take the slow path.
    if (number > INT64_MIN / 3600 + 1 && number < INT64_MAX / 3600 - 1 &&
        FromLocaltime(static_cast<std::time_t>(number * 3600), first) &&
        FromLocaltime(static_cast<std::time_t>(number * 3600 + 3599), last) && first.second < 60 &&
        last.second < 60) {
      hour.offset = OffsetOf(static_cast<std::time_t>(number * 3600), first);
      hour.uniform = hour.offset == OffsetOf(static_cast<std::time_t>(number * 3600 + 3599), last);
    }
  }
  if (!hour.uniform) return FromLocaltime(time, out);
  const std::int64_t local = t + hour.offset;
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t second = local - days * 86400;
  if (days != m_day.number) {
    m_day.number = days;
    const platform::CivilDate date = platform::CivilFromDays(days);
    m_day.year = date.year;
    m_day.month = date.month;
    m_day.day = date.day;
  }
  out.year = m_day.year;
  out.month = m_day.month;
  out.day = m_day.day;
  out.hour = static_cast<int>(second / 3600);
  out.minute = static_cast<int>(second / 60 % 60);
  out.second = static_cast<int>(second % 60);
  return true;
}
