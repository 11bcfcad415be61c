// The record selector's index of what the current camera recorded: date (YYYYMMDD) -> hour ->
// time key -> span. Continuous and snapshot recordings are cut along five-minute slots, so
// that each time item of an hour stands for one slot; events are kept under their event time.
// Not thread-safe: the selector guards it with its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "index/RecordFileEntry.h"

struct RecordSpan {
  std::int64_t begin = 0;      // seconds since 1970; 0 unset
  std::int64_t end = 0;
  std::int64_t eventTime = 0;
  std::int32_t eventMilliseconds = 0;

  bool operator==(const RecordSpan&) const = default;
};

class RecordTimeIndex {
 public:
  using Hour = std::map<int, RecordSpan>;  // time key -> span
  using Date = std::map<int, Hour>;        // hour 0-23 -> spans
  // A WM_SELECTOR_TIMES notice: two date-hour keys YYYYMMDDHH (0 for none).
  using TimesNotice = std::pair<std::int64_t, std::int64_t>;

  // Continuous and snapshot recordings, whose time items are five-minute slots.
  static bool IsSlotKind(int kind) { return kind == 1 || kind == 3; }
  // The time key of local minute, second and milliseconds for a record kind.
  static int TimeKey(int kind, int minute, int second, int milliseconds);

  // Makes sure the date and the hour exist (an hour may hold no span).
  void AddHour(int date, int hour);
  bool HasDate(int date) const { return m_dates.count(date) != 0; }
  bool HasHour(int date, int hour) const;
  // The hour's spans, null when the date or the hour is missing.
  const Hour* FindHour(int date, int hour) const;
  // The hours of a date in ascending order (empty when the date is missing).
  std::vector<int> HoursOf(int date) const;
  void Clear() { m_dates.clear(); }
  bool Empty() const { return m_dates.empty(); }

  // Enters the file list of an hour for the record kind; the notices to post, in order: one
  // for each hour created next to an indexed one, then the closing one.
  std::vector<TimesNotice> EnterFiles(int kind, const std::vector<RecordFileEntry>& files);

  // Where a continuous or snapshot file is cut: the local five-minute mark at or below its
  // midpoint, moved on a minute when the midpoint's seconds are 50 or more. Summer time is left
  // to the zone. -1 when the calendar cannot form it.
  static std::int64_t SlotSplitPoint(std::int64_t begin, std::int64_t end);
  // Widens a stored span by another: the earlier begin and the later end (a stored 0 is
  // replaced); the event time stays.
  static void Widen(RecordSpan& stored, const RecordSpan& added);

  // Local date YYYYMMDD, hour, and YYYYMMDDHH of an instant; -1 when it has none.
  static int DateOf(std::int64_t time);
  static int HourOf(std::int64_t time);
  static std::int64_t DateHourOf(std::int64_t time);

 private:
  void Enter(int date, int hour, int key, const RecordSpan& span);

  std::map<int, Date> m_dates;
};
