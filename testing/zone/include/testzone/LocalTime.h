// Local times for zone tests: the time of a local date and clock time in the process's current
// zone (see CScopedZone), and date(1)'s own reading of one in a named zone, to check against.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace testzone {

inline std::int64_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  return platform::MakeTime64(&fields);
}

// The instant date(1) gives for a local time ("2009-07-15 12:00:00") in a zone; -1 when it
// gives none.
inline std::int64_t DateCommand(const char* zone, const std::string& local) {
  const std::string command = std::string("TZ=") + zone + " date -d '" + local + "' +%s";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char line[64] = {};
  if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr) return -1;
  char* end = nullptr;
  const long long seconds = std::strtoll(line, &end, 10);
  return end == line ? -1 : seconds;
}

}  // namespace testzone
