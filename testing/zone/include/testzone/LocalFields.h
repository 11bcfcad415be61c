// Calendar fields as the C time functions take them, from the numbers people write
// (2009, 1, 31, ...); tm_isdst -1 leaves daylight saving to the zone's rules.
#pragma once

#include <ctime>

namespace testzone {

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

}  // namespace testzone
