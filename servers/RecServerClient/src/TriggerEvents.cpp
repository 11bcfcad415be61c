/*
 * Reads a folder's trigger-event file into sorted records, formats their times and keeps the
 * records of one folder at a time. Use decides whether the cached records still serve; otherwise
 * LoadTriggerEvents reads the file and ParseTriggerEvents decodes and sorts it. Record seconds
 * count from local midnight on 1 January 2000, which FormatTriggerEventTime adds back.
 */
#include "RecServerClient/TriggerEvents.h"

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace RecServerClient {
namespace {

// Orders by keyHigh, then seconds, then milliseconds. Seconds go in as unsigned: the cast stops a
// negative value from filling the upper half with ones, and -1 sorts after every non-negative
// value with the same keyHigh.
std::pair<std::uint64_t, std::uint32_t> KeyOf(const TriggerEventRecord& r) {
  return {(std::uint64_t{r.keyHigh} << 32) | static_cast<std::uint32_t>(r.seconds),
          r.milliseconds};
}

std::wstring WithoutTrailingSlash(const std::wstring& folder) {
  if (folder.size() > 1 && folder.back() == L'/') return folder.substr(0, folder.size() - 1);
  return folder;
}

}  // namespace

std::vector<TriggerEventRecord> ParseTriggerEvents(std::span<const std::uint8_t> file) {
  std::vector<TriggerEventRecord> records;
  if (file.size() < kTriggerEventHeaderBytes) return records;
  // Division rounds down, so a partial record at the end is ignored: 8 header bytes, two 20-byte
  // records and 7 more bytes give 2.
  const std::size_t count = (file.size() - kTriggerEventHeaderBytes) / kTriggerEventRecordBytes;
  records.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* p = file.data() + kTriggerEventHeaderBytes + k * kTriggerEventRecordBytes;
    TriggerEventRecord r;
    r.seconds = static_cast<std::int32_t>(platform::LoadLe32(p));
    r.keyHigh = platform::LoadLe32(p + 4);
    r.milliseconds = platform::LoadLe32(p + 8);
    r.pre = static_cast<std::int32_t>(platform::LoadLe32(p + 12));
    r.post = static_cast<std::int32_t>(platform::LoadLe32(p + 16));
    records.push_back(r);
  }
  // Stable, so records with equal keys stay in file order.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return KeyOf(a) < KeyOf(b); });
  return records;
}

std::int64_t TriggerEventBaseTime() {
  // Computed once, at the first call; a later change of time zone does not move it.
  static const std::int64_t base = [] {
    std::tm fields = platform::LocalFields(2000, 1, 1);
    return platform::MakeTime64(&fields);
  }();
  return base;
}

bool FormatTriggerEventTime(const TriggerEventRecord& record, std::wstring* text) {
  std::tm fields{};
  if (!platform::LocalTime64(TriggerEventBaseTime() + record.seconds, &fields)) return false;
  wchar_t buffer[48];
  // Only the low 16 bits of the milliseconds are printed: 5 gives "005", and so does 65541.
  std::swprintf(buffer, std::size(buffer), L"%04d-%02d-%02d %02d:%02d:%02d.%03d",
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                fields.tm_min, fields.tm_sec, int(record.milliseconds & 0xFFFF));
  *text = buffer;
  return true;
}

void CTriggerEventCache::Use(const std::wstring& folder) {
  const std::wstring wanted = WithoutTrailingSlash(folder);
  if (wanted != m_folder) m_records.clear();
  // An empty result is not remembered as loaded: while a folder yields no records, each call reads
  // its file again.
  if (m_records.empty()) LoadTriggerEvents(wanted);
}

void CTriggerEventCache::LoadTriggerEvents(const std::wstring& folder) {
  m_folder = WithoutTrailingSlash(folder);
  m_records.clear();
  std::vector<std::uint8_t> bytes;
  // When the file cannot be read, the records stay empty but the folder is still taken over.
  if (platform::ReadWholeFile(platform::FsPath(m_folder + L'/' + kTriggerEventFileName), bytes,
                              kTriggerEventFileLimit) == platform::WholeFileStatus::Ok)
    m_records = ParseTriggerEvents(bytes);
}

}  // namespace RecServerClient
