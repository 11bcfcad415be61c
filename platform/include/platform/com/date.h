// Automation dates (VT_DATE): days since 1899-12-30 00:00:00 as a double, the fraction being
// the time of day. Before that day the whole part counts days backwards and the fraction still
// counts forwards from midnight (-1.25 is 1899-12-29 06:00). Dates run from 0100-01-01 to
// 9999-12-31 23:59:59; every conversion here works in whole seconds.
#pragma once

#include "platform/com/variant.h"

#include <cstdint>
#include <ctime>

namespace platform {

// Calendar fields (tm_year + 1900, tm_mon + 1, ...) to a date. The fields must name a real
// second of the range (no normalisation, no leap second); false otherwise.
bool CalendarToDate(const std::tm& fields, DATE* date);

// A date to its calendar fields, rounded to the nearest second; tm_wday and tm_yday are set,
// tm_isdst is -1. False outside the range or for a value that is not a number.
bool DateToCalendar(DATE date, std::tm* fields);

// A 64-bit time (seconds since 1970-01-01 UTC) as the local calendar date. False where the
// local time cannot be had (outside 0 to kMaxTime64, platform/clock.h).
bool Time64ToDate(std::int64_t time, DATE* date);

// A date read as local calendar time, back to a 64-bit time (daylight saving left to the zone's
// rules). A year before 1900 gives 0. False for a date outside the range, or a local time that
// has no 64-bit time.
bool DateToTime64(DATE date, std::int64_t* time);

// The value of a VARIANT as a date, as a change of type to VT_DATE gives it: VT_EMPTY is 0,
// VT_DATE, VT_R8, the integer types and VT_BOOL are taken as days, VT_BYREF of these and of
// VT_VARIANT is followed. DISP_E_OVERFLOW outside the range, DISP_E_TYPEMISMATCH for other
// types (texts included: reading a date text would need the user's locale).
HRESULT VariantToDate(const VARIANT& value, DATE* date);

}  // namespace platform
