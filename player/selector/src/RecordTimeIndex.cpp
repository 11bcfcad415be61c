/*
 * Indexes recorded spans by local date, then hour, then a key built from minute and second. Times
 * are converted to local calendar fields, which supply all three levels. EnterFiles takes a batch
 * of file entries, cuts some spans at a five-minute mark, merges spans that share a key, and
 * returns notices naming the date-hours concerned. Dates must already be indexed before files are
 * entered, since entries for other dates are dropped.
 */
#include "selector/RecordTimeIndex.h"

#include <ctime>

#include "platform/clock.h"

namespace {

bool Local(std::int64_t time, std::tm* fields) { return platform::LocalTime64(time, fields); }

}  // namespace

int RecordTimeIndex::TimeKey(int kind, int minute, int second, int milliseconds) {
  // Kind 4 keeps milliseconds, so 15:07.860 gives 1507860 and two events within one second stay
  // apart; other kinds give 1507.
  return kind == 4 ? minute * 100000 + second * 1000 + milliseconds : minute * 100 + second;
}

// The subscript alone creates the date and an empty hour; an hour already present keeps its spans.
void RecordTimeIndex::AddHour(int date, int hour) { m_dates[date][hour]; }

bool RecordTimeIndex::HasHour(int date, int hour) const { return FindHour(date, hour) != nullptr; }

const RecordTimeIndex::Hour* RecordTimeIndex::FindHour(int date, int hour) const {
  const auto d = m_dates.find(date);
  if (d == m_dates.end()) return nullptr;
  const auto h = d->second.find(hour);
  return h == d->second.end() ? nullptr : &h->second;
}

std::vector<int> RecordTimeIndex::HoursOf(int date) const {
  std::vector<int> hours;
  const auto d = m_dates.find(date);
  if (d != m_dates.end())
    for (const auto& [hour, spans] : d->second) hours.push_back(hour);
  return hours;
}

int RecordTimeIndex::DateOf(std::int64_t time) {
  std::tm t{};
  if (!Local(time, &t)) return -1;
  return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

int RecordTimeIndex::HourOf(std::int64_t time) {
  std::tm t{};
  return Local(time, &t) ? t.tm_hour : -1;
}

std::int64_t RecordTimeIndex::DateHourOf(std::int64_t time) {
  std::tm t{};
  if (!Local(time, &t)) return 0;
  // The LL suffix makes the arithmetic 64-bit, as ten-digit values such as 2009102310 would
  // overflow an int from the year 2148.
  return ((t.tm_year + 1900) * 10000LL + (t.tm_mon + 1) * 100 + t.tm_mday) * 100 + t.tm_hour;
}

std::int64_t RecordTimeIndex::SlotSplitPoint(std::int64_t begin, std::int64_t end) {
  std::int64_t mid = (begin + end) / 2;
  std::tm t{};
  if (!Local(mid, &t)) return -1;
  // A midpoint in the last ten seconds of a minute counts as the next one: 10:04:55 yields the
  // mark 10:05, not 10:00.
  if (t.tm_sec >= 50) {
    mid += 60;
    if (!Local(mid, &t)) return -1;
  }
  std::tm mark = platform::LocalFields(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min - t.tm_min % 5, 0);
  return platform::MakeTime64(&mark);
}

void RecordTimeIndex::Widen(RecordSpan& stored, const RecordSpan& added) {
  // Zero means unset here, so any added bound replaces it.
  if (stored.begin == 0 || added.begin < stored.begin) stored.begin = added.begin;
  if (stored.end == 0 || added.end > stored.end) stored.end = added.end;
}

void RecordTimeIndex::Enter(int date, int hour, int key, const RecordSpan& span) {
  Hour& spans = m_dates[date][hour];
  const auto found = spans.find(key);
  if (found == spans.end())
    spans.emplace(key, span);
  else
    Widen(found->second, span);
}

std::vector<RecordTimeIndex::TimesNotice> RecordTimeIndex::EnterFiles(int kind, const std::vector<RecordFileEntry>& files) {
  std::vector<TimesNotice> notices;
  RecordSpan first;
  // Enters a span under the key of an instant in its hour; a missing hour of an indexed date is
  // created with the span and told.
  const auto enterAt = [&](std::int64_t at, int milliseconds, const RecordSpan& span) {
    const int date = DateOf(at);
    if (!HasDate(date)) return;
    std::tm t{};
    Local(at, &t);
    const int key = TimeKey(kind, t.tm_min, t.tm_sec, milliseconds);
    // Test before calling Enter, which would create the hour silently and lose the notice.
    if (!HasHour(date, t.tm_hour)) {
      m_dates[date][t.tm_hour].emplace(key, span);
      notices.emplace_back(DateHourOf(at), 0);
      return;
    }
    Enter(date, t.tm_hour, key, span);
  };
  for (const RecordFileEntry& q : files) {
    const bool slotKind = IsSlotKind(kind);
    const std::int64_t split = slotKind ? SlotSplitPoint(q.begin, q.end) : q.end;
    RecordSpan g{q.begin, q.end, q.eventTime, q.eventMilliseconds}, h;
    // 10:03-10:08 has its midpoint at 10:05:30 and is cut at 10:05; 10:16:10-10:19 gets 10:15,
    // before its begin, and stays whole.
    if (q.begin <= split && split < q.end) {
      g.end = split;
      h = RecordSpan{split, q.end, 0, 0};
    }
    if (first.begin == 0) first = g;
    if (slotKind) {
      std::tm t{};
      const int date = DateOf(g.begin);
      if (Local(g.begin, &t) && HasHour(date, t.tm_hour)) Enter(date, t.tm_hour, TimeKey(kind, t.tm_min, t.tm_sec, 0), g);
      enterAt(h.begin, 0, h);
    } else if (kind == 2) {
      enterAt(q.eventTime, 0, g);
    } else if (kind == 4) {
      if (q.path.empty()) enterAt(q.eventTime, q.eventMilliseconds, g);
    }
  }
  // This closing notice is added even when no file was entered.
  if (IsSlotKind(kind))
    notices.emplace_back(DateHourOf(first.begin), DateHourOf(first.end));
  else
    notices.emplace_back(DateHourOf(first.end), DateHourOf(first.eventTime));
  return notices;
}
