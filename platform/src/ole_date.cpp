/*
 * Converts between OLE date values, calendar fields and Unix times. m_days counts days from
 * 1899-12-30 with the time of day as its fraction; before day 0 that fraction points away from
 * zero. Calendar and arithmetic work therefore goes through serial seconds, an even count from the
 * same epoch, which FromSerialSeconds and SerialSeconds translate to and from m_days.
 */
#include "platform/ole_date.h"

#include "platform/civil_date.h"
#include "platform/clock.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// 1899-12-30 counted from 1970-01-01.
const std::int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
const std::int64_t kMinSerial = (DaysFromCivil(100, 1, 1) - kOleEpochDays) * kSecondsPerDay;
// The last second of year 9999, hence the day after it minus one.
const std::int64_t kMaxSerial = (DaysFromCivil(10000, 1, 1) - kOleEpochDays) * kSecondsPerDay - 1;

}  // namespace

// The straight-line day count of an OLE value (before day 0 the fraction counts backwards).
double LinearDays(const COleDateTime& value) {
  if (value.m_days >= 0) return value.m_days;
  // For example, -1.25 is 06:00 on day -1: whole is -1 and the result -1 + 0.25 = -0.75.
  const double whole = std::trunc(value.m_days);
  return whole - (value.m_days - whole);
}

COleDateTime COleDateTime::FromSerialSeconds(std::int64_t seconds) {
  COleDateTime result;
  if (seconds < kMinSerial || seconds > kMaxSerial) return result;
  std::int64_t day = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so a negative remainder moves to the day before: -64800 gives
  // day 0, rest -64800, then day -1, rest 21600.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --day;
  }
  const double fraction = double(rest) / kSecondsPerDay;
  // Continuing that example, the fraction 0.25 is subtracted on a negative day, which stores
  // -1.25.
  result.m_days = day >= 0 ? double(day) + fraction : double(day) - fraction;
  result.m_valid = true;
  return result;
}

std::int64_t COleDateTime::SerialSeconds() const {
  // Most times of day have no exact binary fraction; rounding instead of truncating keeps them
  // from losing a second.
  return std::llround(LinearDays(*this) * kSecondsPerDay);
}

COleDateTime COleDateTime::FromFields(std::int64_t year, std::int64_t month, std::int64_t day,
                                      std::int64_t hour, std::int64_t minute, std::int64_t second) {
  // The checks come before any arithmetic, so huge fields cannot overflow it. Second 60 is refused
  // as well.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return COleDateTime();
  const std::int64_t days = DaysFromCivil(year, month, day) - kOleEpochDays;
  return FromSerialSeconds(days * kSecondsPerDay + hour * 3600 + minute * 60 + second);
}

COleDateTime COleDateTime::FromTime64(std::int64_t time) {
  std::tm fields{};
  if (!LocalTime64(time, &fields)) return COleDateTime();
  // tm counts years from 1900 and months from 0.
  return FromFields(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                    fields.tm_min, fields.tm_sec);
}

COleDateTime COleDateTime::Now() { return FromTime64(std::time(nullptr)); }

COleDateTime::Fields COleDateTime::GetFields() const {
  // An invalid value reads as all zeros, which no valid date can give since its month is at least
  // 1.
  if (!m_valid) return Fields{0, 0, 0, 0, 0, 0};
  const std::int64_t serial = SerialSeconds();
  std::int64_t day = serial / kSecondsPerDay;
  std::int64_t rest = serial % kSecondsPerDay;
  // Floors as FromSerialSeconds does, so times before the epoch keep a positive time of day.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --day;
  }
  Fields f{};
  const CivilDate date = CivilFromDays(day + kOleEpochDays);
  f.year = date.year;
  f.month = date.month;
  f.day = date.day;
  f.hour = rest / 3600;
  f.minute = rest / 60 % 60;
  f.second = rest % 60;
  return f;
}

int COleDateTime::GetYear() const { return int(GetFields().year); }
int COleDateTime::GetMonth() const { return int(GetFields().month); }
int COleDateTime::GetDay() const { return int(GetFields().day); }
int COleDateTime::GetHour() const { return int(GetFields().hour); }
int COleDateTime::GetMinute() const { return int(GetFields().minute); }
int COleDateTime::GetSecond() const { return int(GetFields().second); }

COleDateTime COleDateTime::AddSeconds(std::int64_t seconds) const {
  // Limiting the step to the whole span of valid dates keeps the addition from overflowing;
  // FromSerialSeconds then checks the sum.
  if (!m_valid || seconds > kMaxSerial - kMinSerial || seconds < kMinSerial - kMaxSerial)
    return COleDateTime();
  return FromSerialSeconds(SerialSeconds() + seconds);
}

std::int64_t DiffSeconds(const COleDateTime& later, const COleDateTime& earlier) {
  // An invalid operand gives 0, just as equal times do, so callers that care must check validity
  // first.
  if (!later.IsValid() || !earlier.IsValid()) return 0;
  // Half away from zero, as the day difference times 86400 is rounded.
  return std::llround((LinearDays(later) - LinearDays(earlier)) * kSecondsPerDay);
}

}  // namespace platform
