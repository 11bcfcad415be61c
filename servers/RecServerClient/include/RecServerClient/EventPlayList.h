// The play list of a folder's event record files: stretches in ascending start order that do
// not overlap, each with its event time and the name of the file it plays.
#pragma once

#include "RecServerClient/RecordIndex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RecServerClient {

// One play-list element. The times are adjusted so that the stretches do not overlap; the name
// (without folder and extension) carries the times as recorded.
struct EventRecordList {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t event = 0;
  std::wstring name;
};

class CEventPlayList {
 public:
  CEventPlayList() = default;
  // The play list of every entry of the index, in ascending start order.
  explicit CEventPlayList(const EventRecordIndex& index);

  // Adds an entry after those added before: the first stretch starts one second after its
  // recorded start when that leaves something to play, a later one starts no earlier than the
  // last end, and a stretch that is already covered or empty is dropped. The event time is
  // kept inside the stretch. Throws std::runtime_error when a time has no local time to name
  // the file with.
  void Add(const EventRecordEntry& entry);

  std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_elements.size()); }
  // Element n, or null when n is not below the count.
  const EventRecordList* GetAt(std::uint32_t n) const {
    return n < m_elements.size() ? &m_elements[n] : nullptr;
  }

 private:
  std::vector<EventRecordList> m_elements;
  std::int64_t m_lastEnd = 0;
};

}  // namespace RecServerClient
