// The index files of a recording folder: basicIndex.dat for its basic record files
// ("<start>_<end>" names) and eventIndex.dat for its event record files
// ("<start>_<end>_<event>"). Each index object reads its file into a table ordered by start
// time, or rebuilds the table from the folder's file names when the file is missing or
// unusable; it writes the table back and deletes the file on request.
//
// File layout, little-endian: an unsigned 32-bit count n, then n entries of signed 64-bit times
// (start, end, and for events the event time), nothing before or after. Times are seconds since
// 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace RecServerClient {

struct BasicRecordEntry {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const BasicRecordEntry&, const BasicRecordEntry&) = default;
};

struct EventRecordEntry {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t event = 0;
  friend bool operator==(const EventRecordEntry&, const EventRecordEntry&) = default;
};

inline constexpr wchar_t kBasicIndexFileName[] = L"basicIndex.dat";
inline constexpr wchar_t kEventIndexFileName[] = L"eventIndex.dat";

// The files are read whole; a larger one is treated as unreadable (a time folder's index holds
// a few hundred bytes).
inline constexpr std::size_t kIndexFileLimit = 1 << 20;

// The index of one folder, over its entry type: BasicRecordEntry (basicIndex.dat) or
// EventRecordEntry (eventIndex.dat).
// Used by one thread; never writes on construction.
template <class Entry>
class CRecordIndex {
 public:
  using EntryType = Entry;
  using Table = std::map<std::int64_t, Entry>;

  // Builds the index path (the folder, "/" unless it ends with one, the file name) and loads.
  explicit CRecordIndex(std::wstring folder);

  // Fills the table from the index file; when that gives nothing (missing, unreadable, not a
  // regular file, shorter than its count says, count 0), from the folder's names. True only
  // when the entries came from the file.
  bool Load();
  // Writes the table under a temporary name beside the index file and renames it over the
  // index file, so no reader sees half a file. False when it cannot be written.
  bool Save() const;
  // Anything, of any kind, has the index file's name.
  bool IndexFileExists() const;
  // Removes the index file, trying again twice after 100 ms while it is busy. True when the
  // last try removed it.
  bool DeleteIndexFile() const;

  std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_table.size()); }
  // The n-th entry in ascending start order; false when n is not below the count.
  bool GetAt(std::uint32_t n, Entry* entry) const;

  const std::wstring& Folder() const { return m_folder; }
  const std::filesystem::path& IndexPath() const { return m_indexPath; }

 protected:
  const Table& table() const { return m_table; }

 private:
  bool LoadFile();
  void Rebuild();

  std::wstring m_folder;
  std::wstring m_listedFolder;
  std::filesystem::path m_indexPath;
  Table m_table;
};

extern template class CRecordIndex<BasicRecordEntry>;
extern template class CRecordIndex<EventRecordEntry>;

// basicIndex.dat, with the time search of the basic files.
class BasicRecordIndex : public CRecordIndex<BasicRecordEntry> {
 public:
  using CRecordIndex::CRecordIndex;

  // The position in start order of the entry whose span [start, end) holds the time.
  bool Find(std::int64_t time, std::uint32_t* position) const;
};

// eventIndex.dat.
class EventRecordIndex : public CRecordIndex<EventRecordEntry> {
 public:
  using CRecordIndex::CRecordIndex;
};

}  // namespace RecServerClient
