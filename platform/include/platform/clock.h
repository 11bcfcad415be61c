// Wall-clock time and the local zone, with the range and rules of the 64-bit time functions the
// libraries were written against: instants from 1970-01-01 00:00:00 UTC to 3000-12-31 23:59:59
// UTC, zone offsets in minutes west of UTC. The zone is the process's TZ; after changing TZ call
// tzset().
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// The last instant the time functions accept (3000-12-31 23:59:59 UTC).
inline constexpr std::int64_t kMaxTime64 = 32535215999;

struct TimeB64 {
  std::int64_t time;      // seconds since 1970-01-01 00:00:00 UTC
  std::uint16_t millitm;  // 0 to 999
  std::int16_t timezone;  // the zone's standard offset, minutes west of UTC (Tokyo: -540)
  std::int16_t dstflag;   // non-zero while daylight saving is in force
};

// Now, to the millisecond, with the local zone's standard offset and daylight-saving flag.
void FTime64(TimeB64* now);

// The local calendar fields of an instant; false outside 0 to kMaxTime64.
bool LocalTime64(std::int64_t time, std::tm* fields);

// Calendar fields from the numbers people write (2009, 1, 31, ...), with tm_isdst -1 so that
// MakeTime64 leaves daylight saving to the zone's rules.
inline std::tm LocalFields(int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return fields;
}

// The instant of local calendar fields (normalised like mktime: 31 February is 3 March);
// tm_isdst -1 leaves daylight saving to the zone's rules. -1 when the instant lies outside
// 0 to kMaxTime64.
std::int64_t MakeTime64(std::tm* fields);

// The local zone's standard offset at an instant, in minutes west of UTC (daylight saving not
// counted), and whether daylight saving is in force then.
int ZoneMinutesWest(std::int64_t time, bool* daylight);

}  // namespace platform
