// Local calendar fields of times as localtime_r gives them, for the spread frame times of a
// recording, where localtime_r cost more than the rest of a frame's hand-out. The zone's
// offset is learnt once per UTC hour: when localtime_r gives the same offset at both ends of
// the hour, every second of it is that offset from UTC (no zone changes its offset twice
// within an hour, back to the first; leap seconds change it and take the slow path), and its
// fields follow by calendar arithmetic. Otherwise, localtime_r answers each time. Clear
// (when the zone may have changed) forgets every hour.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

class CLocalTimes {
 public:
  struct Fields {
    std::int64_t year;  // 1900 + tm_year
    int month, day, hour, minute, second;
  };

  // The fields of localtime_r(time); false when it gives none.
  bool Get(std::time_t time, Fields& out);
  void Clear() {
    m_hours = {};
    m_day = {};
  }

  // localtime_r's fields, the reference.
  static bool FromLocaltime(std::time_t time, Fields& out);

 private:
  struct Hour {
    std::int64_t number = 0;  // UTC hour since the epoch
    std::int64_t offset = 0;  // local minus UTC seconds over the whole hour
    bool known = false;
    bool uniform = false;     // one offset for every second of the hour
  };
  std::array<Hour, 64> m_hours{};
  // The calendar date of the last local day converted: spread times mostly fall on a few days.
  struct Day {
    std::int64_t number = INT64_MIN;  // local days since 1970-01-01
    std::int64_t year = 0;
    int month = 0, day = 0;
  } m_day;
};
