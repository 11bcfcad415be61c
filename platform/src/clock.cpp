#include "platform/clock.h"

#include <time.h>

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
namespace {

// The C library's zone state (tzset, localtime_r, mktime) is guarded by a lock of its own
// that ThreadSanitizer cannot see; one lock of ours around every use keeps it visible.
std::mutex& ZoneLock() {
  static std::mutex lock;
  return lock;
}

// ZoneMinutesWest with the zone lock held.
int ZoneMinutesWestLocked(std::int64_t time, bool* daylight) {
  const time_t t = static_cast<time_t>(time);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) {
    if (daylight != nullptr) *daylight = false;
    return 0;
  }
  if (daylight != nullptr) *daylight = fields.tm_isdst > 0;
  long standard = fields.tm_gmtoff;
  if (fields.tm_isdst > 0) {
    // The standard offset is the one in force at the nearest instant outside daylight saving.
    constexpr time_t kDay = 86400;
    standard -= 3600;
    for (const time_t step : {-91 * kDay, 91 * kDay, -182 * kDay, 182 * kDay, -273 * kDay, 273 * kDay}) {
      const time_t probe = t + step;
      std::tm other{};
      if (localtime_r(&probe, &other) != nullptr && other.tm_isdst == 0) {
        standard = other.tm_gmtoff;
        break;
      }
    }
  }
  return static_cast<int>(-standard / 60);
}

// The zone of the last stamp: tzset without TZ stats the zone file, which would be most of the
// cost of a stamp, so the zone is read again only when TZ changes or the second moves on (a
// zone offset changes on a second's boundary). Guarded by the zone lock.
struct ZoneOfSecond {
  std::int64_t second = -1;
  std::optional<std::string> tz;
  std::int16_t timezone = 0;
  bool daylight = false;
};

}  // namespace

bool LocalTime64(std::int64_t time, std::tm* fields) {
  if (time < 0 || time > kMaxTime64) return false;
  const time_t t = static_cast<time_t>(time);
  std::lock_guard lock(ZoneLock());
  return localtime_r(&t, fields) != nullptr;
}

std::int64_t MakeTime64(std::tm* fields) {
  std::int64_t time;
  {
    std::lock_guard lock(ZoneLock());
    time = mktime(fields);
  }
  if (time < 0 || time > kMaxTime64) return -1;
  return time;
}

int ZoneMinutesWest(std::int64_t time, bool* daylight) {
  std::lock_guard lock(ZoneLock());
  return ZoneMinutesWestLocked(time, daylight);
}

void FTime64(TimeB64* now) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  now->time = ts.tv_sec;
  now->millitm = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
  std::lock_guard lock(ZoneLock());
  static ZoneOfSecond last;
  const char* tz = std::getenv("TZ");
  if (last.second != ts.tv_sec || last.tz.has_value() != (tz != nullptr) || (tz != nullptr && *last.tz != tz)) {
    tzset();
    last.second = ts.tv_sec;
    if (tz != nullptr)
      last.tz = tz;
    else
      last.tz.reset();
    last.timezone = static_cast<std::int16_t>(ZoneMinutesWestLocked(ts.tv_sec, &last.daylight));
  }
  now->timezone = last.timezone;
  now->dstflag = last.daylight ? 1 : 0;
}

}  // namespace platform
