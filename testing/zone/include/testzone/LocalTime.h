// The time of a local date and clock time in the process's current zone (see CScopedZone).
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <ctime>

namespace testzone {

inline std::int64_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  return platform::MakeTime64(&fields);
}

}  // namespace testzone
