// An independent writer of the recording folders' files, written from their byte tables and
// sharing no code with the readers: basicIndex.dat and eventIndex.dat (a 32-bit count, then
// 64-bit times), triggerEventInfo.dat (an 8-byte header, then 20-byte records). Everything is
// little-endian. The count is given separately so that tests can write files that lie.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace indexfixture {

using Bytes = std::vector<std::uint8_t>;

inline void PutLittleEndian(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// {start, end} per basic entry, {start, end, event} per event entry.
template <std::size_t N>
Bytes IndexFile(std::uint32_t count, const std::vector<std::array<std::int64_t, N>>& entries) {
  Bytes out;
  PutLittleEndian(out, count, 4);
  for (const auto& entry : entries)
    for (const std::int64_t time : entry) PutLittleEndian(out, static_cast<std::uint64_t>(time), 8);
  return out;
}

inline Bytes BasicIndexFile(std::uint32_t count,
                            const std::vector<std::array<std::int64_t, 2>>& entries) {
  return IndexFile(count, entries);
}
inline Bytes BasicIndexFile(const std::vector<std::array<std::int64_t, 2>>& entries) {
  return IndexFile(static_cast<std::uint32_t>(entries.size()), entries);
}
inline Bytes EventIndexFile(std::uint32_t count,
                            const std::vector<std::array<std::int64_t, 3>>& entries) {
  return IndexFile(count, entries);
}
inline Bytes EventIndexFile(const std::vector<std::array<std::int64_t, 3>>& entries) {
  return IndexFile(static_cast<std::uint32_t>(entries.size()), entries);
}

struct TriggerRecord {
  std::int32_t seconds;        // after 2000-01-01 00:00:00 local time
  std::uint32_t high;          // upper half of the sort key
  std::uint32_t milliseconds;
  std::int32_t pre;
  std::int32_t post;
};

// The header holds bytes that a reader must not take for a record; `tail` bytes of a partial
// record follow the records.
inline Bytes TriggerEventFile(const std::vector<TriggerRecord>& records, std::size_t tail = 0) {
  Bytes out = {'T', 'R', 'G', 'I', 0xFF, 0xFF, 0xFF, 0xFF};
  for (const TriggerRecord& r : records) {
    PutLittleEndian(out, static_cast<std::uint32_t>(r.seconds), 4);
    PutLittleEndian(out, r.high, 4);
    PutLittleEndian(out, r.milliseconds, 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(r.pre), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(r.post), 4);
  }
  for (std::size_t i = 0; i < tail; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return out;
}

// Times of the fixtures in Asia/Tokyo (UTC+9, no summer time).
inline constexpr std::int64_t kTokyo20090101_1200 = 1230778800;  // 2009-01-01 12:00:00

// The fuzz seeds: index files of both kinds, well-formed, short, lying about their count, and
// trigger-event files with and without a partial record.
inline std::vector<Bytes> FuzzSeeds() {
  const std::int64_t t = kTokyo20090101_1200;
  return {
      BasicIndexFile({{t, t + 900}, {t + 900, t + 1800}}),
      BasicIndexFile(5, {{t, t + 900}, {t + 900, t + 1800}}),
      BasicIndexFile(0x10000000, {{t, t + 900}}),
      EventIndexFile({{t, t + 300, t + 60}, {t + 240, t + 480, t + 180}, {t + 360, t + 420, t + 390}}),
      EventIndexFile({{t, t + 1, t + 5}}),
      EventIndexFile({{-1, INT64_MAX, INT64_MIN}}),
      TriggerEventFile({{0, 0, 5, 10, 20}, {3600, 0, 0, -1, 7}, {-86400, 0xFFFFFFFF, 999, 0, 0}}, 7),
      TriggerEventFile({}),
      Bytes{0, 0, 0},
  };
}

}  // namespace indexfixture
