// A stretch of recorded time [start, end), in seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>

struct TimeSpan64 {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const TimeSpan64&, const TimeSpan64&) = default;
};
