// The reading core of the record store: opens a record file of any layout (340, 224, 2.2 and
// the fixed-header layout before 2.2), maps it read-only and builds the tables the reader
// answers from. Every size, offset and length in a file is outside input: a file in which a
// structure does not lie wholly inside it is refused with COMERR_BAD_FILE, so that nothing
// is ever read outside the mapped views. Not thread-safe: the owning reader serialises calls.
#pragma once

#include "platform/mapped_file.h"
#include "recordstore/RecordStoreTypes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One record (tag, length, data) of the header or the 340 trailer, in place in a view.
struct RecordData {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

// One index entry: absolute file offset and size of a frame.
struct FrameEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// A stored frame time: milliseconds since midnight and the date (year << 16 | month << 8 |
// day), local calendar time.
struct RecordFrameTime {
  std::uint32_t msOfDay = 0;
  std::uint32_t date = 0;

  int Year() const { return static_cast<int>(date >> 16); }
  int Month() const { return static_cast<int>((date >> 8) & 0xFF); }
  int Day() const { return static_cast<int>(date & 0xFF); }
  // Year at most 9999, month 1 to 12, day 1 to 31, milliseconds below one day.
  bool IsValid() const;
  // The 17-digit text "YYYYMMDDhhmmssmmm".
  std::wstring ToText() const;
  // The 17 digits of ToText into out, without a terminator; for a valid time only.
  void ToDigits(char16_t* out) const;
};

// The 17 digits "YYYYMMDDhhmmssmmm" of a local time into out, without a terminator: year
// 0-9999, the other fields two digits each (milliseconds three). Frames are handed out with
// this text, so it is written two digits at a time.
void WriteTimeDigits(int year, int month, int day, int hour, int minute, int second, int ms, char16_t* out);

class RecordFileParser {
 public:
  // Files up to this size are mapped whole; larger ones keep a main view of this size.
  static constexpr std::uint32_t kMainViewLimit = 16'000'000;

  RecordFileParser();
  RecordFileParser(const RecordFileParser&) = delete;
  RecordFileParser& operator=(const RecordFileParser&) = delete;
  ~RecordFileParser();

  // Clears the state; the reader calls it when it is created.
  void Initialize();
  // 0 or a COMERR code. After a failure the file is closed, the tables are empty and the
  // path is kept.
  std::uint32_t Open(const std::wstring& path);
  // Unmaps every view and closes the file; always allowed.
  void Close();
  bool IsOpen() const { return m_file.IsOpen(); }

  const std::wstring& Path() const { return m_path; }
  std::uint64_t FileSize() const { return m_fileSize; }
  int CodecType() const { return m_codecType; }
  // The four version bytes, each read as one decimal digit (not a digit: 0).
  const std::array<int, 4>& VersionDigits() const { return m_digits; }
  std::uint32_t VersionNumber() const;
  bool IsVersionAtLeast22() const;

  std::uint32_t FrameCount(std::uint32_t frameType) const {
    return frameType < kRecordFileStreamCount ? m_counts[frameType] : 0;
  }
  std::uint32_t TotalCount() const { return m_total; }
  std::uint32_t OptionCount() const { return m_optionCount; }
  std::uint32_t LargestFrame() const { return m_largestFrame; }
  std::uint32_t TrailerLength() const { return m_trailerLength; }

  // The first record of a tag as uint32 (a shorter record is padded with zeros); 0 if none.
  std::uint32_t GetUInt32Record(std::uint16_t tag) const;
  // The first record of a tag as text: UTF-16LE for 2.2 and later, else 8-bit CP932 text up
  // to its first NUL. Empty when there is none.
  std::wstring GetTextRecord(std::uint16_t tag) const;
  // Tags 7 and 8, swapped for event recordings up to version 2.2.1.
  std::uint32_t GetHeight() const;
  std::uint32_t GetWidth() const;
  // The index-th option record (tag 255) in file order.
  std::optional<RecordData> GetOptionRecord(std::uint32_t index) const;
  // 0, COMERR_OUT_OF_RANGE (no such frame) or COMERR_BAD_FILE (entry past the end).
  std::uint32_t GetFrameEntry(std::uint32_t frameType, std::uint32_t index,
                              FrameEntry& entry) const;
  // A hint that GetFrameEntry of the frame follows: starts loading its entry.
  void PrefetchFrameEntry(std::uint32_t frameType, std::uint32_t index) const {
    if (frameType >= kRecordFileStreamCount || index >= m_counts[frameType] || !m_index) return;
    std::uint64_t position = index;
    for (std::uint32_t t = 0; t < frameType; ++t) position += m_counts[t];
    __builtin_prefetch(m_index + 8 * position);
  }
  // The stored time of a frame, when the type's frame-time table holds exactly one time per
  // frame of the type. The value is as stored; the caller checks IsValid.
  std::optional<RecordFrameTime> GetFrameTime(std::uint32_t frameType,
                                              std::uint32_t index) const;
  // The times of the type's frame-time record as stored (8 bytes each, length a multiple
  // of 8), whatever their count: what a rewrite of the file copies. Empty when none.
  RecordData GetFrameTimeRecord(std::uint32_t frameType) const;
  // Pointer to the bytes of a frame whose entry came from GetFrameEntry: inside the main
  // view, or inside a frame view that is moved over the file as needed. 0 or COMERR_MAP.
  std::uint32_t GetFrameBytes(const FrameEntry& entry, const std::uint8_t*& bytes);
  // Copies the bytes of a frame into the caller's memory with one read of the file (no
  // view needed). 0, or COMERR_BAD_FILE when the file no longer holds them.
  std::uint32_t ReadFrame(const FrameEntry& entry, void* destination) const;

  // The work folders of the decoding, kept for the parser's lifetime (empty if they could
  // not be made).
  const std::filesystem::path& TempRoot() const { return m_tempRoot; }
  const std::filesystem::path& FileWorkFolder() const { return m_fileFolder; }
  // Gives the work folders up, removing each one that is empty and that no other parser of
  // the process still uses (parsers of one thread share the root, parsers of one recording
  // its folder). Also done by the destructor.
  void ReleaseWorkFolders();

 private:
  struct FrameTimeTable {
    const std::uint8_t* times = nullptr;
    std::uint32_t count = 0;
  };

  std::uint32_t OpenMapped();
  bool ParseRecords(const std::uint8_t* begin, std::uint64_t length,
                    std::vector<RecordData>* tag10);
  void ReadFrameTimeTables(const std::vector<RecordData>& tag10);
  void ReadFixedHeader();
  std::uint32_t ReadIndex(std::uint64_t firstFrame);
  std::uint32_t ReadTrailer340(std::uint64_t firstFrame);
  std::uint32_t ReadAndCheckIndex(std::uint64_t indexStart);
  void PrepareWorkFolders();
  const RecordData* FirstRecord(std::uint16_t tag) const;

  std::wstring m_path;
  platform::CReadOnlyFile m_file;
  std::uint64_t m_fileSize = 0;
  platform::CMappedView m_main;
  platform::CMappedView m_tail;
  platform::CMappedView m_frame;
  std::uint32_t m_granularity = 0;
  int m_codecType = KES_RECORD_FILE_CODEC_TYPE_NONE;
  std::array<int, 4> m_digits{};
  std::array<std::uint32_t, kRecordFileStreamCount> m_counts{};
  std::uint32_t m_total = 0;
  const std::uint8_t* m_index = nullptr;  // the entries of every type, in m_indexBuffer
  std::unique_ptr<std::uint8_t[]> m_indexBuffer;
  std::size_t m_indexCapacity = 0;
  std::uint32_t m_largestFrame = 0;
  std::uint32_t m_trailerLength = 0;
  std::multimap<std::uint16_t, RecordData> m_records;
  std::array<FrameTimeTable, kRecordFileStreamCount> m_frameTimes{};
  std::uint32_t m_optionCount = 0;
  std::filesystem::path m_tempRoot;
  std::filesystem::path m_fileFolder;
};
