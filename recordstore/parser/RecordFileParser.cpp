/*
 * Turns a record file into tables that answer lookups without parsing again. Open maps the start
 * of the file, and OpenMapped picks one of three layouts by the version digits, collects records
 * and frame counts, and has the index read and checked. Records and frame times stay as pointers
 * into the mapped views, while index entries are copied into a buffer of the parser's own.
 * GetFrameEntry then finds a frame, and GetFrameBytes or ReadFrame fetches its bytes. Close drops
 * views and tables together, because the tables point into the views; the work folders live on
 * until they are released.
 */
#include "recordstore/RecordFileParser.h"

#include "recordstore/FrameIndexScan.h"
#include "platform/bytes.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "recordstore/RecordStoreCodes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr std::uint16_t kTagType = 1;
constexpr std::uint16_t kTagHeight = 7;
constexpr std::uint16_t kTagWidth = 8;
constexpr std::uint16_t kTagFrameTime = 10;
constexpr std::uint16_t kTagOption = 255;

// Layout sizes (see the record file format).
constexpr std::uint64_t kFileStart = 12;         // codec tag, version, H
constexpr std::uint64_t kCountBlock = 32;        // eight uint32 frame counts
// The old layout's single frame count occupies the last four bytes before this end: 268 + 4 = 272.
constexpr std::uint64_t kFixedHeaderEnd = 272;   // fixed header and count of the old layout
constexpr std::uint64_t kFixedCountOffset = 268;
// One uint32 trailer length plus eight uint32 counts: 4 + 32 = 36 bytes, at the very end of the
// file.
constexpr std::uint64_t kTrailerEnd = 36;        // O and the counts of a 340 file
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kRecordHead = 6;         // uint16 tag, uint32 length
constexpr std::uint64_t kFourGiB = 1ull << 32;
constexpr std::size_t kIndexChunk = 256 * 1024;  // a multiple of kEntrySize

// Work folders are shared between parsers of the process, which may be destroyed on other
// threads than the one that made them: each use is counted, and a folder is removed only
// when its last user gives it up, so no parser loses its folder while it still decodes.
std::mutex g_workFolderLock;
// Built on first use, so it does not depend on the order in which static objects are initialised.
// Callers hold g_workFolderLock while they use the map.
std::map<std::filesystem::path, int>& WorkFolderUsers() {
  static std::map<std::filesystem::path, int> users;
  return users;
}

// Making the folder and counting its user happen under one lock. Otherwise another parser could
// give up the last use between the two steps and remove the folder just handed out. A folder that
// cannot be made is not counted.
bool TakeWorkFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(g_workFolderLock);
  if (!platform::MakePrivateFolder(folder)) return false;
  ++WorkFolderUsers()[folder];
  return true;
}

// Undoes one TakeWorkFolder. With two parsers on a folder the count goes from 2 to 1 and the
// folder stays; the second call brings it to 0 and attempts the removal. The path is cleared at
// the end, so a repeated call returns at once and cannot lower the count twice.
void GiveWorkFolderUp(std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::lock_guard<std::mutex> lock(g_workFolderLock);
  auto& users = WorkFolderUsers();
  if (const auto it = users.find(folder); it != users.end() && --it->second == 0) {
    users.erase(it);
    platform::RemoveEmptyFolder(folder);
  }
  folder.clear();
}

// Reads four bytes without a length check; OpenMapped has already refused files shorter than 12
// bytes. The comparison is case-sensitive.
int CodecOfTag(const std::uint8_t* p) {
  if (std::memcmp(p, "JPEG", 4) == 0) return KES_RECORD_FILE_CODEC_TYPE_MJPEG;
  if (std::memcmp(p, "MPEG", 4) == 0) return KES_RECORD_FILE_CODEC_TYPE_MPEG4;
  if (std::memcmp(p, "H264", 4) == 0) return KES_RECORD_FILE_CODEC_TYPE_H264;
  return KES_RECORD_FILE_CODEC_TYPE_NONE;
}

bool IsTrimmed(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// The work-folder name of a record file: its name without folders and extension, trimmed.
// Names that would leave the root ("", ".", "..") give none.
std::wstring WorkFolderName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'/');
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Just the last extension goes: "/rec/cam1.2024.kes" gives "cam1.2024". A name such as ".kes"
  // becomes empty and so gets no folder.
  const std::size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  const auto first = std::find_if_not(name.begin(), name.end(), IsTrimmed);
  const auto last = std::find_if_not(name.rbegin(), name.rend(), IsTrimmed).base();
  // In a name made of blanks alone, first ends up behind last; the test yields an empty name
  // instead of building a string from a reversed range.
  name = first < last ? std::wstring(first, last) : std::wstring();
  if (name == L"." || name == L"..") name.clear();
  return name;
}

}  // namespace

// Day 31 passes for any month, so a date such as 31 February counts as valid here. Callers that
// need a real calendar date have to check further.
bool RecordFrameTime::IsValid() const {
  return Year() <= 9999 && Month() >= 1 && Month() <= 12 && Day() >= 1 && Day() <= 31 &&
         msOfDay < 86'400'000u;
}

// Works for unchecked values too: snprintf is bounded by the buffer, and a year above 9999 merely
// makes the text longer than 17 characters. ToDigits has no such tolerance.
std::wstring RecordFrameTime::ToText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", Year(), Month(), Day(),
                static_cast<int>(msOfDay / 3'600'000u % 24), static_cast<int>(msOfDay / 60'000u % 60),
                static_cast<int>(msOfDay / 1000u % 60), static_cast<int>(msOfDay % 1000u));
  return std::wstring(text, text + std::strlen(text));
}

// Splits the milliseconds by division and remainder: 45,296,789 gives hour 12, minute 34, second
// 56 and 789 ms. The caller checks IsValid first, because a year above 9999 would index past the
// digit table in WriteTimeDigits.
void RecordFrameTime::ToDigits(char16_t* out) const {
  WriteTimeDigits(Year(), Month(), Day(), static_cast<int>(msOfDay / 3'600'000u % 24),
                  static_cast<int>(msOfDay / 60'000u % 60), static_cast<int>(msOfDay / 1000u % 60),
                  static_cast<int>(msOfDay % 1000u), out);
}

// The caller provides room for 17 characters and keeps each field in its range, since values index
// the table unchecked. The year is written as two pairs, so 2024 becomes 20 and 24; the
// milliseconds as one pair and a digit, so 789 becomes 78 and 9.
void WriteTimeDigits(int year, int month, int day, int hour, int minute, int second, int ms, char16_t* out) {
  // Computed at compile time: entry v holds the two digits of v, with a leading zero below 10.
  static constexpr auto kPairs = [] {
    std::array<std::array<char16_t, 2>, 100> pairs{};
    for (int v = 0; v < 100; ++v) pairs[v] = {char16_t(u'0' + v / 10), char16_t(u'0' + v % 10)};
    return pairs;
  }();
  const auto pair = [&out](int value) {  // 0-99
    out[0] = kPairs[value][0];
    out[1] = kPairs[value][1];
    out += 2;
  };
  pair(year / 100);
  pair(year % 100);
  pair(month);
  pair(day);
  pair(hour);
  pair(minute);
  pair(second);
  pair(ms / 10);
  *out = char16_t(u'0' + ms % 10);
}

RecordFileParser::RecordFileParser() { Initialize(); }

RecordFileParser::~RecordFileParser() {
  Close();
  ReleaseWorkFolders();
}

void RecordFileParser::ReleaseWorkFolders() {
  // The recording's folder lies inside the root, so it has to go first; the root would otherwise
  // not be empty when its turn comes.
  GiveWorkFolderUp(m_fileFolder);
  GiveWorkFolderUp(m_tempRoot);
}

// Beyond Close, this also forgets the path and version, which Close leaves readable. The
// granularity fetched here is the divisor in GetFrameBytes, so it has to be set before frames are
// read.
void RecordFileParser::Initialize() {
  Close();
  m_path.clear();
  m_digits = {};
  m_granularity = platform::AllocationGranularity();
}

// Makes versions comparable as one number: the digits 2, 2, 4, 0 give 2240, and 3, 4, 0, 0 give
// 3400, the thresholds OpenMapped tests.
std::uint32_t RecordFileParser::VersionNumber() const {
  return static_cast<std::uint32_t>(m_digits[0] * 1000 + m_digits[1] * 100 + m_digits[2] * 10 +
                                    m_digits[3]);
}

bool RecordFileParser::IsVersionAtLeast22() const {
  return m_digits[0] > 2 || (m_digits[0] == 2 && m_digits[1] >= 2);
}

// Refusing an open parser comes first, so a second Open leaves the current file and its tables
// untouched. Exceptions, such as a failed allocation, end here as a code and do not reach the
// caller.
std::uint32_t RecordFileParser::Open(const std::wstring& path) {
  if (IsOpen()) return COMERR_ALREADY_OPEN;
  if (path.empty()) return COMERR_INVALID_ARGUMENT;
  try {
    m_path = path;
    switch (m_file.Open(platform::WideToUtf8(path))) {
      case platform::CReadOnlyFile::OpenResult::Ok: break;
      case platform::CReadOnlyFile::OpenResult::NotFound: return COMERR_NOT_EXIST;
      case platform::CReadOnlyFile::OpenResult::Failed: return COMERR_CANNOT_OPEN;
    }
    // Has no result to test: without work folders the file can still be opened and read, and the
    // folder paths just stay empty.
    PrepareWorkFolders();
    const std::uint32_t code = OpenMapped();
    // OpenMapped returns from many points with tables half filled; this one Close empties them
    // all.
    if (code != 0) Close();
    return code;
  } catch (...) {
    Close();
    return COMERR_UNEXPECTED;
  }
}

std::uint32_t RecordFileParser::OpenMapped() {
  m_fileSize = m_file.Size();
  // The format's 32-bit offsets cannot describe a file of 4 GiB or more.
  if (m_fileSize >= kFourGiB || m_fileSize < kFileStart) return COMERR_BAD_FILE;
  // Header parsing below is bounded by this mapped length, not by the file size, because in a
  // larger file the bytes past the main view are not addressable through p.
  const std::uint64_t mapped = std::min<std::uint64_t>(m_fileSize, kMainViewLimit);
  if (!m_main.Map(m_file, 0, static_cast<std::size_t>(mapped))) return COMERR_MAP;
  const std::uint8_t* p = m_main.Data();

  m_codecType = CodecOfTag(p);
  if (m_codecType == KES_RECORD_FILE_CODEC_TYPE_NONE) return COMERR_BAD_FILE;
  // A byte that is not a digit counts as 0, so "224A" reads as version 2240.
  for (int i = 0; i < 4; ++i) m_digits[i] = p[4 + i] >= '0' && p[4 + i] <= '9' ? p[4 + i] - '0' : 0;
  const std::uint32_t version = VersionNumber();
  // Held in 64 bits so that sums such as h + 12 cannot wrap for a length word near the 32-bit
  // limit and slip past the checks.
  const std::uint64_t h = platform::LoadLe32(p + 8);

  if (version >= 3400) {
    if (mapped < h + kFileStart) return COMERR_BAD_FILE;
    // No tag 10 list is asked for: in this layout the frame-time tables are taken from the
    // trailer's records.
    if (!ParseRecords(p + kFileStart, h, nullptr)) return COMERR_BAD_FILE;
    if (const std::uint32_t code = ReadTrailer340(h + kFileStart)) return code;
  } else {
    if (mapped < h + 16) return COMERR_BAD_FILE;
    std::uint64_t firstFrame;
    if (version >= 2240 || IsVersionAtLeast22()) {
      // Header records and the count block must lie in the main view.
      if (mapped < h + kFileStart + kCountBlock) return COMERR_BAD_FILE;
      std::uint64_t total = 0;
      for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) {
        m_counts[t] = platform::LoadLe32(p + kFileStart + h + 4 * t);
        total += m_counts[t];
      }
      // An entry takes 8 bytes, so a file cannot hold more entries than its size divided by 8. As
      // the file is below 4 GiB, this also proves that the total fits the 32-bit m_total.
      if (total > m_fileSize / kEntrySize) return COMERR_BAD_FILE;
      m_total = static_cast<std::uint32_t>(total);
      std::vector<RecordData> tag10;
      if (!ParseRecords(p + kFileStart, h, &tag10)) return COMERR_BAD_FILE;
      // Versions from 2.2 up to 2240 take the same path but get no frame-time tables, so
      // GetFrameTime answers nothing for them.
      if (version >= 2240) ReadFrameTimeTables(tag10);
      firstFrame = h + kFileStart + kCountBlock;
    } else {
      if (m_fileSize < kFixedHeaderEnd) return COMERR_BAD_FILE;
      // The old layout has one stream, type 0; the other counts keep the zeros that Close set.
      m_counts[0] = platform::LoadLe32(p + kFixedCountOffset);
      m_total = m_counts[0];
      ReadFixedHeader();
      firstFrame = kFixedHeaderEnd;
    }
    if (const std::uint32_t code = ReadIndex(firstFrame)) return code;
  }
  m_optionCount = static_cast<std::uint32_t>(m_records.count(kTagOption));
  return 0;
}

// Walks the records head by head, storing pointers into the view, not copies. A record with 4 data
// bytes advances pos by 10, and a zero-length record is accepted. The area has to end exactly at a
// record's end: leftover bytes too few for a head fail the parse. Records added before a failure
// remain until Open closes the file.
bool RecordFileParser::ParseRecords(const std::uint8_t* begin, std::uint64_t length,
                                    std::vector<RecordData>* tag10) {
  std::uint64_t pos = 0;
  while (pos < length) {
    if (length - pos < kRecordHead) return false;
    const std::uint16_t tag = platform::LoadLe16(begin + pos);
    const std::uint32_t dataLength = platform::LoadLe32(begin + pos + 2);
    // Compares against what remains instead of adding to pos; the check before it guarantees that
    // the subtraction does not go below zero.
    if (dataLength > length - pos - kRecordHead) return false;
    const RecordData record{begin + pos + kRecordHead, dataLength};
    m_records.emplace(tag, record);
    if (tag10 && tag == kTagFrameTime) tag10->push_back(record);
    pos += kRecordHead + dataLength;
  }
  return true;
}

void RecordFileParser::ReadFrameTimeTables(const std::vector<RecordData>& tag10) {
  m_frameTimes = {};
  for (const RecordData& record : tag10) {
    // The data is a uint16 frame type followed by 8-byte times, hence a remainder of 2 and at
    // least 10 bytes: length 26 means three times. Other shapes are skipped without failing the
    // open. If a type occurs twice, the later record wins.
    if (!record.data || record.length <= 9 || record.length % 8 != 2) continue;
    const std::uint16_t type = platform::LoadLe16(record.data);
    if (type < kRecordFileStreamCount) m_frameTimes[type] = {record.data + 2, (record.length - 2) / 8};
  }
}

// This layout has no tags or lengths in the file, so records are made up from fixed positions to
// let the getters work alike for every layout. The fields end at 12 + 172 = 184, inside the 272
// bytes already checked. No height or width record is made, so both getters answer 0.
void RecordFileParser::ReadFixedHeader() {
  static constexpr struct { std::uint16_t tag; std::uint32_t length; } kFields[] = {
      {1, 4}, {2, 32}, {3, 32}, {4, 64}, {5, 20}, {6, 20}};
  const std::uint8_t* p = m_main.Data() + kFileStart;
  for (const auto& field : kFields) {
    m_records.emplace(field.tag, RecordData{p, field.length});
    p += field.length;
  }
}

// In these layouts the index is the last thing in the file, so its start follows from its length:
// 100 entries in a 50,000-byte file begin at 49,200.
std::uint32_t RecordFileParser::ReadIndex(std::uint64_t firstFrame) {
  const std::uint64_t indexBytes = kEntrySize * m_total;
  // The index lies between the first frame and the end of the file.
  if (firstFrame > m_fileSize || indexBytes > m_fileSize - firstFrame) return COMERR_BAD_FILE;
  return ReadAndCheckIndex(m_fileSize - indexBytes);
}

// Works backwards from the file's end: the last 36 bytes give the sizes, the index lies before
// them and the trailer records before the index. With 1,000,000 bytes, 50 frames and a 100-byte
// trailer, the index starts at 999,564 and the records at 999,464.
std::uint32_t RecordFileParser::ReadTrailer340(std::uint64_t firstFrame) {
  if (firstFrame > m_fileSize || m_fileSize - firstFrame < kTrailerEnd) return COMERR_BAD_FILE;
  std::uint8_t end[kTrailerEnd];
  if (m_fileSize <= kMainViewLimit) {
    // A file within the limit is wholly in the main view; in a larger one the end lies outside it
    // and is read directly.
    std::memcpy(end, m_main.At(m_fileSize - kTrailerEnd), kTrailerEnd);
  } else if (!m_file.ReadAt(m_fileSize - kTrailerEnd, end, kTrailerEnd)) {
    return COMERR_BAD_FILE;
  }
  m_trailerLength = platform::LoadLe32(end);
  std::uint64_t total = 0;
  for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) {
    m_counts[t] = platform::LoadLe32(end + 4 + 4 * t);
    total += m_counts[t];
  }
  if (total > m_fileSize / kEntrySize) return COMERR_BAD_FILE;
  m_total = static_cast<std::uint32_t>(total);

  // Trailer records, index and the last 36 bytes all lie after the first frame offset.
  const std::uint64_t room = m_fileSize - firstFrame - kTrailerEnd;
  const std::uint64_t indexBytes = kEntrySize * m_total;
  // The index is tested first so that room - indexBytes cannot wrap in the second test.
  if (indexBytes > room || m_trailerLength > room - indexBytes) return COMERR_BAD_FILE;
  const std::uint64_t indexStart = m_fileSize - kTrailerEnd - indexBytes;
  const std::uint64_t trailerStart = indexStart - m_trailerLength;
  m_frameTimes = {};
  if (m_trailerLength != 0) {
    // The records are answered in place: only they need a view, not the index after them.
    const platform::CMappedView* view = &m_main;
    if (m_fileSize > kMainViewLimit) {
      // m_tail stays mapped until Close, because the stored records and frame times point into it.
      if (!m_tail.MapRange(m_file, trailerStart, indexStart)) return COMERR_MAP;
      view = &m_tail;
    }
    std::vector<RecordData> tag10;
    if (!ParseRecords(view->At(trailerStart), m_trailerLength, &tag10)) return COMERR_BAD_FILE;
    ReadFrameTimeTables(tag10);
  }
  return ReadAndCheckIndex(indexStart);
}

// Reads the m_total entries at indexStart into the index buffer and checks that every entry
// describes bytes inside the file, noting the largest frame. One read of the file per chunk,
// each chunk checked while it is still in the cache: cheaper than faulting a mapping of the
// index in and out on every open, and the entries stay readable if the file shrinks later.
std::uint32_t RecordFileParser::ReadAndCheckIndex(std::uint64_t indexStart) {
  m_largestFrame = 0;
  if (m_total == 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(kEntrySize * m_total);
  // The buffer is kept for the next open (a reader goes through recordings of one length),
  // unless it is far larger than needed.
  if (bytes > m_indexCapacity || bytes < m_indexCapacity / 4) {
    m_indexBuffer.reset();
    // Zeroed before the allocation: if new throws, the capacity matches the empty pointer and the
    // next open allocates afresh.
    m_indexCapacity = 0;
    m_indexBuffer.reset(new std::uint8_t[bytes]);  // not zeroed: every byte is read over
    m_indexCapacity = bytes;
  }
  std::uint32_t largest = 0;
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t chunk = std::min<std::size_t>(bytes - done, kIndexChunk);
    std::uint8_t* at = m_indexBuffer.get() + done;
    if (!m_file.ReadAt(indexStart + done, at, chunk)) return COMERR_BAD_FILE;
    const FrameIndexScan scan = ScanFrameIndex(at, chunk / kEntrySize, m_fileSize);
    if (!scan.inside) return COMERR_BAD_FILE;
    largest = std::max(largest, scan.largestFrame);
    done += chunk;
  }
  // Set after the last chunk has passed, so a failed read or check never exposes entries;
  // GetFrameEntry treats a null index as out of range.
  m_index = m_indexBuffer.get();
  m_largestFrame = largest;
  return 0;
}

// Can be called in any state, also twice. The path, version digits, index buffer and work folders
// are kept. Pointers handed out earlier, from GetOptionRecord or GetFrameBytes for instance, are
// no longer valid afterwards.
void RecordFileParser::Close() {
  m_frame.Unmap();
  m_tail.Unmap();
  m_main.Unmap();
  m_file.Close();
  m_fileSize = 0;
  m_codecType = KES_RECORD_FILE_CODEC_TYPE_NONE;
  m_counts = {};
  m_total = 0;
  m_index = nullptr;
  m_largestFrame = 0;
  m_trailerLength = 0;
  m_records.clear();
  m_frameTimes = {};
  m_optionCount = 0;
}

const RecordData* RecordFileParser::FirstRecord(std::uint16_t tag) const {
  // Records of one tag keep their file order in the multimap.
  const auto it = m_records.find(tag);
  return it == m_records.end() ? nullptr : &it->second;
}

std::uint32_t RecordFileParser::GetUInt32Record(std::uint16_t tag) const {
  const RecordData* record = FirstRecord(tag);
  if (!record) return 0;
  std::uint8_t bytes[4] = {};
  // Copies at most four bytes over zeros, so a two-byte record 80 07 reads as 1920 and an empty
  // one as 0; bytes past the fourth are ignored.
  std::memcpy(bytes, record->data, std::min<std::uint32_t>(record->length, 4));
  return platform::LoadLe32(bytes);
}

std::wstring RecordFileParser::GetTextRecord(std::uint16_t tag) const {
  const RecordData* record = FirstRecord(tag);
  if (!record) return {};
  if (IsVersionAtLeast22()) {
    // Halving the length drops an odd last byte.
    std::u16string text(record->length / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), record->data, text.size() * 2);
    for (char16_t& c : text) {  // the file is little-endian
      const auto* b = reinterpret_cast<const std::uint8_t*>(&c);
      // Rebuilds each character from its two bytes, which gives the same text whatever the byte
      // order of the processor.
      c = static_cast<char16_t>(b[0] | b[1] << 8);
    }
    return platform::Utf16ToWide(text);
  }
  // The search for the NUL never leaves the record; text without one is taken up to the record's
  // length, at most 256 bytes.
  const std::uint32_t length = std::min<std::uint32_t>(record->length, 256);
  const auto* begin = reinterpret_cast<const char*>(record->data);
  const auto* nul = static_cast<const char*>(std::memchr(begin, 0, length));
  return platform::Cp932ToWide(std::string_view(begin, nul ? nul - begin : length));
}

std::uint32_t RecordFileParser::GetHeight() const {
  const auto& d = m_digits;
  const bool upTo221 = d[0] < 2 || (d[0] == 2 && d[1] < 2) || (d[0] == 2 && d[1] == 2 && d[2] <= 1);
  // The type text is looked at only for versions that can be swapped, so newer files skip the
  // conversion. GetWidth makes the same decision, and the two have to change together.
  const bool swapped = upTo221 && GetTextRecord(kTagType) == L"EVNT";
  return GetUInt32Record(swapped ? kTagWidth : kTagHeight);
}

std::uint32_t RecordFileParser::GetWidth() const {
  const auto& d = m_digits;
  const bool upTo221 = d[0] < 2 || (d[0] == 2 && d[1] < 2) || (d[0] == 2 && d[1] == 2 && d[2] <= 1);
  const bool swapped = upTo221 && GetTextRecord(kTagType) == L"EVNT";
  return GetUInt32Record(swapped ? kTagHeight : kTagWidth);
}

std::optional<RecordData> RecordFileParser::GetOptionRecord(std::uint32_t index) const {
  if (index >= m_optionCount) return std::nullopt;
  auto it = m_records.lower_bound(kTagOption);
  // Steps through the map one record at a time, so the cost grows with the index; the check
  // against m_optionCount keeps it within tag 255.
  std::advance(it, index);
  return it->second;
}

// The index holds all of type 0, then type 1 and so on, so the counts of the lower types are
// added: with 100 frames of type 0, frame 3 of type 1 is entry 103, at byte 824. entry is written
// on success alone.
std::uint32_t RecordFileParser::GetFrameEntry(std::uint32_t frameType, std::uint32_t index,
                                              FrameEntry& entry) const {
  if (frameType >= kRecordFileStreamCount || index >= m_counts[frameType] || !m_index)
    return COMERR_OUT_OF_RANGE;
  std::uint64_t position = index;
  for (std::uint32_t t = 0; t < frameType; ++t) position += m_counts[t];
  const std::uint8_t* p = m_index + kEntrySize * position;
  const FrameEntry found{platform::LoadLe32(p), platform::LoadLe32(p + 4)};
  if (std::uint64_t{found.offset} + found.size > m_fileSize) return COMERR_BAD_FILE;
  entry = found;
  return 0;
}

std::optional<RecordFrameTime> RecordFileParser::GetFrameTime(std::uint32_t frameType,
                                                              std::uint32_t index) const {
  if (frameType >= kRecordFileStreamCount) return std::nullopt;
  const FrameTimeTable& table = m_frameTimes[frameType];
  // With a count that differs from the number of frames there is no telling which time belongs to
  // which frame, so none is given for the whole type.
  if (!table.times || table.count != m_counts[frameType] || index >= table.count)
    return std::nullopt;
  const std::uint8_t* p = table.times + 8 * std::uint64_t{index};
  return RecordFrameTime{platform::LoadLe32(p), platform::LoadLe32(p + 4)};
}

RecordData RecordFileParser::GetFrameTimeRecord(std::uint32_t frameType) const {
  if (frameType >= kRecordFileStreamCount || !m_frameTimes[frameType].times) return {};
  // Points past the uint16 type word of the stored record, so a caller that writes the record
  // again has to put the type in front.
  return {m_frameTimes[frameType].times, 8 * m_frameTimes[frameType].count};
}

// The pointer lasts until Close or, when it lies in the frame view, until a later call moves that
// view; a caller that needs two frames together copies the first.
std::uint32_t RecordFileParser::GetFrameBytes(const FrameEntry& entry, const std::uint8_t*& bytes) {
  static const std::uint8_t kNothing = 0;
  const std::uint64_t offset = entry.offset;
  const std::uint64_t size = entry.size;
  if (size == 0) {
    // An empty frame gets a valid pointer instead of null, though there is nothing to read behind
    // it.
    bytes = &kNothing;
    return 0;
  }
  if (offset + size > m_fileSize) return COMERR_BAD_FILE;
  if (m_main.Contains(offset, size)) {
    bytes = m_main.At(offset);
    return 0;
  }
  if (!m_frame.Contains(offset, size)) {
    // A new window at the frame, as long as the main view (or the frame, if longer).
    m_frame.Unmap();
    // A view has to start on a multiple of the granularity: at 65,536 a frame at offset 20,000,000
    // gets a window from 19,988,480. Frames that follow nearby are then served without mapping
    // again.
    const std::uint64_t start = offset - offset % m_granularity;
    const std::uint64_t end = std::min(m_fileSize, std::max(start + kMainViewLimit, offset + size));
    if (!m_frame.MapRange(m_file, start, end)) return COMERR_MAP;
  }
  bytes = m_frame.At(offset);
  return 0;
}

// Needs entry.size bytes at destination. It leaves the views alone, so pointers from GetFrameBytes
// stay good.
std::uint32_t RecordFileParser::ReadFrame(const FrameEntry& entry, void* destination) const {
  if (std::uint64_t{entry.offset} + entry.size > m_fileSize) return COMERR_BAD_FILE;
  if (entry.size == 0) return 0;
  return m_file.ReadAt(entry.offset, destination, entry.size) ? 0u : std::uint32_t{COMERR_BAD_FILE};
}

void RecordFileParser::PrepareWorkFolders() {
  if (m_tempRoot.empty()) {
    const std::filesystem::path base = platform::PrivateWorkBase();
    if (base.empty()) return;
    // Process and thread ids in the name keep other processes and threads in separate roots, while
    // parsers opened on one thread share theirs through the use count.
    const std::filesystem::path root =
        base / ("KesRecFiles_" + std::to_string(platform::CurrentProcessId()) + "_" +
                std::to_string(platform::CurrentThreadId()));
    if (!TakeWorkFolder(root)) return;
    m_tempRoot = root;
  }
  if (m_fileFolder.empty()) {
    const std::wstring name = WorkFolderName(m_path);
    if (name.empty()) return;
    const std::filesystem::path folder = m_tempRoot / platform::WideToUtf8(name);
    // The member is set only after the folder was made and counted, so GiveWorkFolderUp never
    // releases a use that was not taken. If the name is unusable, the root is still kept.
    if (TakeWorkFolder(folder)) m_fileFolder = folder;
  }
}
