// Local-calendar arithmetic of the play items and camera stores: hour starts, same-hour tests
// and system times, over the platform's 64-bit time functions (1970 to 3000). Every failure
// is thrown as CAtlException with the result code: E_FAIL for calendar fields out of range,
// E_INVALIDARG for a time that has no local calendar form or no instant.
#pragma once

#include "platform/com/types.h"
#include "platform/systemtime.h"

#include <cstdint>

class CAtlException {
 public:
  explicit CAtlException(HRESULT hr) : m_hr(hr) {}
  operator HRESULT() const { return m_hr; }

  HRESULT m_hr;
};

namespace playcalendar {

// The instant of minute 0, second 0 of t's local hour (daylight saving left to the zone's
// rules, so a repeated hour answers its first occurrence).
std::int64_t LocalHourStart(std::int64_t t);

// Whether a and b lie in the same local year, month, day and hour.
bool IsSameLocalHour(std::int64_t a, std::int64_t b);

// The local calendar fields of t with the given milliseconds.
SYSTEMTIME LocalSystemTime(std::int64_t t, int milliseconds);

// The order of system times: the seconds of the fields read as local calendar time (a year
// below 1900 counts as 0), then the milliseconds.
struct SystemTimeKey {
  std::int64_t seconds = 0;
  int milliseconds = 0;
  friend auto operator<=>(const SystemTimeKey&, const SystemTimeKey&) = default;
};
SystemTimeKey KeyOf(const SYSTEMTIME& time);

}  // namespace playcalendar
