/*
 * Converts between automation dates (a double counting days from 1899-12-30, with the time of day
 * as fraction), calendar fields and 64-bit times. DateToCalendar holds the range check that the
 * other conversions from a date reuse, and CalendarToDate is its counterpart. The 64-bit times
 * pass through local time in both directions, so their results depend on the zone in force.
 */
#include "platform/com/date.h"

#include "platform/civil_date.h"
#include "platform/clock.h"

#include <cmath>
#include <type_traits>

namespace platform {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Day 0 of the automation calendar, counted from 1970-01-01.
const std::int64_t kEpochDay = DaysFromCivil(1899, 12, 30);

// The calendar fields serve as a range check; the date is stored as given, not rounded to a
// second.
HRESULT CheckedDate(double days, DATE* date) {
  std::tm fields{};
  if (!DateToCalendar(days, &fields)) return DISP_E_OVERFLOW;
  *date = days;
  return S_OK;
}

}  // namespace

bool CalendarToDate(const std::tm& fields, DATE* date) {
  const std::int64_t year = std::int64_t(fields.tm_year) + 1900;
  const int month = fields.tm_mon + 1;
  // The month is tested before DaysInMonth is asked about it.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || fields.tm_mday < 1 ||
      fields.tm_mday > DaysInMonth(year, month) || fields.tm_hour < 0 || fields.tm_hour > 23 ||
      fields.tm_min < 0 || fields.tm_min > 59 || fields.tm_sec < 0 || fields.tm_sec > 59)
    return false;
  const std::int64_t days = DaysFromCivil(year, month, fields.tm_mday) - kEpochDay;
  // For 1899-12-29 06:00 days is -1 and the fraction 0.25, which gives -1.25 and not -0.75.
  const double fraction =
      double(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec) / double(kSecondsPerDay);
  // Before day 0 the fraction still counts forwards from midnight, so it is subtracted.
  *date = days >= 0 ? double(days) + fraction : double(days) - fraction;
  return true;
}

bool DateToCalendar(DATE date, std::tm* fields) {
  // Runs before the cast below, which is undefined for NaN or values too large for the integer.
  if (!std::isfinite(date) || date <= -657435.0 || date >= 2958466.0) return false;
  std::int64_t days = static_cast<std::int64_t>(std::trunc(date));
  // Truncating towards zero undoes the negative form: -1.25 splits into day -1 and 0.25, which is
  // 06:00.
  const double fraction = std::fabs(date - double(days));
  std::int64_t seconds = std::llround(fraction * double(kSecondsPerDay));
  if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
    seconds -= kSecondsPerDay;
    ++days;
  }
  const std::int64_t absolute = days + kEpochDay;
  const CivilDate civil = CivilFromDays(absolute);
  const std::int64_t year = civil.year;
  const int month = civil.month, day = civil.day;
  // Rounding can carry the last half second of 9999 into the year 10000, which is refused here.
  if (year < kMinYear || year > kMaxYear) return false;
  *fields = std::tm{};
  fields->tm_year = static_cast<int>(year - 1900);
  fields->tm_mon = month - 1;
  fields->tm_mday = day;
  fields->tm_hour = static_cast<int>(seconds / 3600);
  fields->tm_min = static_cast<int>(seconds / 60 % 60);
  fields->tm_sec = static_cast<int>(seconds % 60);
  // The remainder may be negative, and adding 11 makes it positive: day 0 gives 4 (Thursday), day
  // -1 gives 3.
  fields->tm_wday = static_cast<int>(((absolute % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  fields->tm_yday = static_cast<int>(absolute - DaysFromCivil(year, 1, 1));
  // Leaves it to mktime to work out whether daylight saving applies.
  fields->tm_isdst = -1;
  return true;
}

bool Time64ToDate(std::int64_t time, DATE* date) {
  std::tm fields{};
  if (!LocalTime64(time, &fields)) return false;
  return CalendarToDate(fields, date);
}

bool DateToTime64(DATE date, std::int64_t* time) {
  std::tm fields{};
  if (!DateToCalendar(date, &fields)) return false;
  // Years before 1900, and so date 0.0, answer time 0 with success; from 1900 to the epoch
  // MakeTime64 fails instead.
  if (fields.tm_year < 0) {
    *time = 0;
    return true;
  }
  const std::int64_t made = MakeTime64(&fields);
  if (made < 0) return false;
  *time = made;
  return true;
}

HRESULT VariantToDate(const VARIANT& value, DATE* date) {
  const bool byRef = (value.vt & VT_BYREF) != 0;
  if (byRef && value.byref == nullptr) return DISP_E_TYPEMISMATCH;
  // The member pointer picks both the field to read and the type that byref is read as.
  auto days = [&](auto VARIANT::*member) {
    using T = std::remove_cvref_t<decltype(value.*member)>;
    return CheckedDate(double(byRef ? *static_cast<const T*>(value.byref) : value.*member), date);
  };
  switch (value.vt & ~VT_BYREF) {
    case VT_EMPTY:
      if (byRef) return DISP_E_TYPEMISMATCH;
      *date = 0.0;
      return S_OK;
    case VT_DATE: return days(&VARIANT::date);
    case VT_R8: return days(&VARIANT::dblVal);
    case VT_I1: return days(&VARIANT::cVal);
    case VT_UI1: return days(&VARIANT::bVal);
    case VT_I2: return days(&VARIANT::iVal);
    case VT_UI2: return days(&VARIANT::uiVal);
    // VARIANT_TRUE is -1, so true becomes 1899-12-29.
    case VT_BOOL: return days(&VARIANT::boolVal);
    case VT_I4:
    case VT_INT: return days(&VARIANT::lVal);
    case VT_UI4:
    case VT_UINT: return days(&VARIANT::ulVal);
    case VT_I8: return days(&VARIANT::llVal);
    case VT_UI8: return days(&VARIANT::ullVal);
    case VT_VARIANT: {
      if (!byRef) return DISP_E_BADVARTYPE;
      const VARIANT& inner = *static_cast<const VARIANT*>(value.byref);
      // Also stops a variant that refers to itself from recursing without end.
      if ((inner.vt & ~VT_BYREF) == VT_VARIANT) return DISP_E_TYPEMISMATCH;  // one level only
      return VariantToDate(inner, date);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace platform
