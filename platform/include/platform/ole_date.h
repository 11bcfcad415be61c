// The OLE date-time of the Windows platform: a local calendar date-time held as days since
// 1899-12-30 in a double (the fraction is the time of day, counted away from zero before that
// day), with a validity flag. Only whole seconds are used here.
#pragma once

#include <cstdint>

namespace platform {

class COleDateTime {
 public:
  COleDateTime() = default;  // invalid

  // The date-time of calendar fields; invalid unless it exists in the calendar (years 100 to
  // 9999, months 1 to 12, the month's days, hours 0 to 23, minutes and seconds 0 to 59).
  static COleDateTime FromFields(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t hour, std::int64_t minute, std::int64_t second);
  // The local date-time of an instant (seconds since 1970 UTC); invalid outside 1970 to 3000.
  static COleDateTime FromTime64(std::int64_t time);
  // The current local date-time, to the second.
  static COleDateTime Now();

  bool IsValid() const { return m_valid; }
  double GetDays() const { return m_days; }

  // Calendar fields; 0 when invalid.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;

  // This date-time moved by whole seconds; invalid when the result leaves the calendar range.
  COleDateTime AddSeconds(std::int64_t seconds) const;

  bool operator==(const COleDateTime& other) const {
    return m_valid == other.m_valid && (!m_valid || m_days == other.m_days);
  }

 private:
  struct Fields {
    std::int64_t year, month, day, hour, minute, second;
  };
  static COleDateTime FromSerialSeconds(std::int64_t seconds);
  Fields GetFields() const;
  // Seconds since 1899-12-30 00:00:00 on a straight line.
  std::int64_t SerialSeconds() const;
  friend std::int64_t DiffSeconds(const COleDateTime& later, const COleDateTime& earlier);
  friend double LinearDays(const COleDateTime& value);

  double m_days = 0;
  bool m_valid = false;
};

// later minus earlier in whole seconds: the day difference times 86400, rounded half away from
// zero. 0 when either is invalid.
std::int64_t DiffSeconds(const COleDateTime& later, const COleDateTime& earlier);

}  // namespace platform
