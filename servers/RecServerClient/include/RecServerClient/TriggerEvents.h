// The trigger events of a recording folder, from its triggerEventInfo.dat: an 8-byte header
// (not read), then records of 20 bytes, little-endian; a partial record at the end is ignored.
//
//   offset 0  signed 32-bit    event time, seconds after 2000-01-01 00:00:00 local time
//   offset 4  unsigned 32-bit  upper half of the sort key whose lower half is bytes 0-3
//   offset 8  unsigned 32-bit  milliseconds of the event time (the low 16 bits are shown)
//   offset 12 signed 32-bit    pre value
//   offset 16 signed 32-bit    post value
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace RecServerClient {

inline constexpr wchar_t kTriggerEventFileName[] = L"triggerEventInfo.dat";
inline constexpr std::size_t kTriggerEventHeaderBytes = 8;
inline constexpr std::size_t kTriggerEventRecordBytes = 20;
// The file is read whole; a larger one is treated as unreadable (about 800,000 events).
inline constexpr std::size_t kTriggerEventFileLimit = 16 << 20;

struct TriggerEventRecord {
  std::int32_t seconds = 0;
  std::uint32_t keyHigh = 0;
  std::uint32_t milliseconds = 0;
  std::int32_t pre = 0;
  std::int32_t post = 0;
};

// The records of a file's bytes in key order: the unsigned 64-bit number of bytes 0-7, then the
// milliseconds; equal keys keep file order. A file shorter than its header holds none.
std::vector<TriggerEventRecord> ParseTriggerEvents(std::span<const std::uint8_t> file);

// 2000-01-01 00:00:00 local time as a 64-bit time, computed on the first call in this module.
std::int64_t TriggerEventBaseTime();

// "YYYY-MM-DD hh:mm:ss.mmm": the base time plus the record's seconds as local time, then the
// low 16 bits of its milliseconds. False when that instant has no local time.
bool FormatTriggerEventTime(const TriggerEventRecord& record, std::wstring* text);

// The events of the folder asked for last, read again only for another folder or while none
// were found.
class CTriggerEventCache {
 public:
  // Makes the cache hold the folder's events: a folder other than the cached one (compared
  // without a trailing "/", by code units) empties it, an empty cache is loaded.
  void Use(const std::wstring& folder);
  // Remembers the folder first, then reads its file; a missing or unreadable file (not a
  // regular file, too large) gives no events.
  void LoadTriggerEvents(const std::wstring& folder);

  std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_records.size()); }
  // Record n in key order, or null when n is not below the count.
  const TriggerEventRecord* GetAt(std::uint32_t n) const {
    return n < m_records.size() ? &m_records[n] : nullptr;
  }
  const std::wstring& Folder() const { return m_folder; }

 private:
  std::vector<TriggerEventRecord> m_records;
  std::wstring m_folder;
};

}  // namespace RecServerClient
