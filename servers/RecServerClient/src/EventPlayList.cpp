/*
 * Turns event records into stretches that can be played one after another. Each record is cut to
 * begin no earlier than the end of the last stretch kept, and is dropped when nothing remains. The
 * name keeps the uncut times, because it has to match the record file.
 */
#include "RecServerClient/EventPlayList.h"

#include "RecServerClient/FileNameTime.h"

#include <algorithm>
#include <stdexcept>

namespace RecServerClient {
namespace {

std::wstring NameOf(const EventRecordEntry& entry) {
  std::wstring start, end, event;
  if (!FormatFileNameTime(entry.start, &start) || !FormatFileNameTime(entry.end, &end) ||
      !FormatFileNameTime(entry.event, &event))
    throw std::runtime_error("event record time without a local time");
  return start + L'_' + end + L'_' + event;
}

}  // namespace

CEventPlayList::CEventPlayList(const EventRecordIndex& index) {
  EventRecordEntry entry;
  for (std::uint32_t n = 0; index.GetAt(n, &entry); ++n) Add(entry);
}

void CEventPlayList::Add(const EventRecordEntry& entry) {
  const std::int64_t s = entry.start, e = entry.end, v = entry.event;
  // Formatted before the list changes, so a throw leaves the list as it was; a record that would
  // be dropped can throw too.
  std::wstring name = NameOf(entry);
  std::int64_t start = 0, event = 0;
  if (m_elements.empty()) {
    // The first stretch skips one second: 100 to 160 starts at 101. For 100 to 101 that would
    // leave nothing, so the start goes back to 100.
    start = s + 1;
    event = std::max(v, start);
    if (start >= e) {
      start = s;
      if (event >= e) event = s;
      if (s >= e) return;
    }
  } else {
    if (e <= m_lastEnd) return;  // already covered
    start = std::max(s, m_lastEnd);
    event = std::max(v, start);
    if (start >= e) return;
  }
  m_elements.push_back({start, e, event, std::move(name)});
  m_lastEnd = e;
}

}  // namespace RecServerClient
