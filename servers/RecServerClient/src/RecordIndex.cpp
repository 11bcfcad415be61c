#include "RecServerClient/RecordIndex.h"

#include "RecServerClient/FileNameTime.h"
#include "platform/bytes.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "platform/text.h"
#include "platform/whole_file.h"
#include "platform/work_folder.h"
#include "base/CDirOperation.h"

#include <array>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace RecServerClient {
namespace {

// What differs between the two kinds: the file name and the times of an entry, in file order.
template <class Entry>
struct Kind;

template <>
struct Kind<BasicRecordEntry> {
  static constexpr const wchar_t* kFileName = kBasicIndexFileName;
  using Times = std::array<std::int64_t, 2>;
  static Times TimesOf(const BasicRecordEntry& e) { return {e.start, e.end}; }
  static BasicRecordEntry FromTimes(const Times& t) { return {t[0], t[1]}; }
};

template <>
struct Kind<EventRecordEntry> {
  static constexpr const wchar_t* kFileName = kEventIndexFileName;
  using Times = std::array<std::int64_t, 3>;
  static Times TimesOf(const EventRecordEntry& e) { return {e.start, e.end, e.event}; }
  static EventRecordEntry FromTimes(const Times& t) { return {t[0], t[1], t[2]}; }
};

constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kTimeBytes = 8;

// The times of a record file name without its extension: 14-digit local times joined by "_"
// (29 characters for two times, 44 for three). False for a name of another shape.
template <class Times>
bool ParseName(std::u16string_view name, Times* times) {
  constexpr std::size_t kStride = kFileNameTimeLength + 1;
  if (name.size() != kStride * times->size() - 1) return false;
  for (std::size_t i = 0; i < times->size(); ++i) {
    if (i > 0 && name[i * kStride - 1] != u'_') return false;
    if (!ParseFileNameTime(name.substr(i * kStride, kFileNameTimeLength), &(*times)[i]))
      return false;
  }
  return true;
}

// A name without its last extension (the final "." and what follows); a name without a dot
// stays whole.
std::u16string_view WithoutExtension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

template <class Entry>
CRecordIndex<Entry>::CRecordIndex(std::wstring folder) : m_folder(std::move(folder)) {
  std::wstring indexPath = m_folder;
  if (indexPath.empty() || indexPath.back() != L'/') indexPath += L'/';
  // The folder that a rebuild lists: the index path without its last component.
  const std::size_t slash = indexPath.size() - 1;
  m_listedFolder = slash == 0 ? L"/" : indexPath.substr(0, slash);
  indexPath += Kind<Entry>::kFileName;
  m_indexPath = platform::FsPath(indexPath);
  Load();
}

template <class Entry>
bool CRecordIndex<Entry>::Load() {
  m_table.clear();
  bool fromFile = false;
  try {
    fromFile = LoadFile();
    if (m_table.empty()) Rebuild();
  } catch (const std::exception&) {
    // Ends the load with what was taken so far, and without a rebuild.
  }
  return fromFile;
}

template <class Entry>
bool CRecordIndex<Entry>::LoadFile() {
  using Times = typename Kind<Entry>::Times;
  constexpr std::size_t kEntryBytes = kTimeBytes * std::tuple_size_v<Times>;
  std::vector<std::uint8_t> bytes;
  if (platform::ReadWholeFile(m_indexPath, bytes, kIndexFileLimit) != platform::WholeFileStatus::Ok)
    return false;
  if (bytes.size() < kCountBytes) return false;
  const std::uint32_t count = platform::LoadLe32(bytes.data());
  // In 64 bits, so that no count wraps; a count the file does not hold counts as truncated.
  const std::uint64_t needed = kCountBytes + std::uint64_t{count} * kEntryBytes;
  if (count == 0 || needed > bytes.size()) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* record = bytes.data() + kCountBytes + std::size_t{k} * kEntryBytes;
    Times times{};
    for (std::size_t i = 0; i < times.size(); ++i)
      times[i] = static_cast<std::int64_t>(platform::LoadLe64(record + i * kTimeBytes));
    m_table.insert_or_assign(times[0], Kind<Entry>::FromTimes(times));  // a later start wins
  }
  return true;
}

template <class Entry>
void CRecordIndex<Entry>::Rebuild() {
  using Times = typename Kind<Entry>::Times;
  CDirOperation folder(m_listedFolder, nullptr);
  if (!folder.IsDirectory() || !folder.Enumerate(0)) return;
  // Names ordered by UTF-16 code units; names equal without their extension count once.
  std::map<std::u16string, Times> names;
  for (std::size_t i = 0; i < folder.GetCount(); ++i) {
    const std::u16string name = platform::WideToUtf16(folder.GetAt(i));
    const std::u16string_view stem = WithoutExtension(name);
    Times times{};
    if (ParseName(stem, &times)) names.emplace(stem, times);
  }
  // With equal starts the later name wins: the greater end, then the greater event time.
  for (const auto& [name, times] : names)
    m_table.insert_or_assign(times[0], Kind<Entry>::FromTimes(times));
}

template <class Entry>
bool CRecordIndex<Entry>::Save() const {
  try {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kCountBytes + m_table.size() * sizeof(Entry));
    platform::AppendLe32(buffer, static_cast<std::uint32_t>(m_table.size()));
    for (const auto& [start, entry] : m_table)
      for (const std::int64_t time : Kind<Entry>::TimesOf(entry))
        platform::AppendLe64(buffer, static_cast<std::uint64_t>(time));
    platform::CPendingFile file;
    if (!file.Create(m_indexPath)) return false;
    // Every player of the recording disk reads the index, not only its writer.
    if (::fchmod(file.Descriptor(), 0644) != 0) return false;
    return file.Write(buffer.data(), buffer.size()) && file.Commit();
  } catch (const std::exception&) {
    return false;
  }
}

template <class Entry>
bool CRecordIndex<Entry>::IndexFileExists() const {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(m_indexPath, error));
}

template <class Entry>
bool CRecordIndex<Entry>::DeleteIndexFile() const {
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    if (platform::RemoveFile(m_indexPath)) return true;
    // Only a busy file may become free; any other failure stays.
    if (errno != EBUSY || attempt == kTries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

template <class Entry>
bool CRecordIndex<Entry>::GetAt(std::uint32_t n, Entry* entry) const {
  if (n >= m_table.size()) return false;
  *entry = std::next(m_table.begin(), n)->second;
  return true;
}

template class CRecordIndex<BasicRecordEntry>;
template class CRecordIndex<EventRecordEntry>;

bool BasicRecordIndex::Find(std::int64_t time, std::uint32_t* position) const {
  const Table& entries = table();
  auto it = entries.upper_bound(time);  // the first start after the time
  if (it == entries.begin()) return false;
  --it;
  if (time >= it->second.end) return false;
  *position = static_cast<std::uint32_t>(std::distance(entries.begin(), it));
  return true;
}

}  // namespace RecServerClient
