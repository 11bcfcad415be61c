/*
 * Reads camera recordings in a RIFF-like container and delivers their frames as time-stamped JPEG
 * pictures. Parse takes the files in order: ReadContainer checks the headers and lists the frames
 * from the index, then either ParseJpeg sends the frames out unchanged or ParseMpeg4 decodes and
 * re-encodes them and replaces the source with an empty container. Both passes get their times
 * from text lines inside the frames through PictureTime, which shares its base time and its first,
 * event and last picture across the files. At the end AssignFrameTimes gives the entries still
 * listed a time computed from the frame rate.
 */
#include "events/Parser.h"

#include "events/EventBinaryThread.h"

#include "DecodeMpeg4PanasonicBB/DecoderMpeg4.h"
#include "KestraLib/Exception.h"
#include "imaging/JpegEncoder.h"
#include "media/mpeg.h"
#include "platform/image.h"
#include "platform/pending_file.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

namespace events {

namespace {

// The settings of the tree's DIB-to-JPEG conversion: libjpeg's default quality, 4:2:0.
constexpr imaging::CJpegSettings kJpegSettings{75, imaging::EChroma::k420};

// Each byte is widened before its shift, as a top byte of 128 or more shifted by 24 would not fit
// a signed int. The bytes 1, 2, 0, 0 give 513.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
// The caller must have sized out to at least at + 4 bytes.
void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(value >> (8 * i));
}

// Sequential reads of the container; every read is checked against the file size.
class CCursor {
 public:
  explicit CCursor(const CByteFile& file) : m_file(file) {}
  // The position moves on only after a successful read, and value is left alone on failure.
  bool Word(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!m_file.ReadAt(m_pos, bytes, 4)) return false;
    m_pos += 4;
    value = Le32(bytes);
    return true;
  }
  // A code that does not match has still been consumed, so callers give up at the first mismatch
  // instead of trying another code.
  bool Code(std::uint32_t expected) {
    std::uint32_t value = 0;
    return Word(value) && value == expected;
  }
  bool Bytes(void* out, std::size_t size) {
    if (!m_file.ReadAt(m_pos, out, size)) return false;
    m_pos += size;
    return true;
  }
  // Moves on by n bytes that must lie inside the file.
  bool Skip(std::uint64_t n) {
    // The test subtracts instead of adding, so a huge n cannot wrap past it. In a file of 100
    // bytes at position 90, n = 10 passes and n = 11 fails.
    if (n > m_file.Size() || m_pos > m_file.Size() - n) return false;
    m_pos += n;
    return true;
  }
  bool Seek(std::uint64_t at) {
    if (at > m_file.Size()) return false;
    m_pos = at;
    return true;
  }
  std::uint64_t Position() const { return m_pos; }

 private:
  // Held by reference: the file must outlive the cursor.
  const CByteFile& m_file;
  std::uint64_t m_pos = 0;
};

// The value after label up to the next "\r\n" inside the text; empty when either is missing.
std::string_view LineValue(std::string_view text, std::string_view label, bool withLabel = false) {
  const std::size_t at = text.find(label);
  // A missing label returns a view whose data() is null, whereas a label followed directly by
  // "\r\n" returns an empty view with a real pointer. ReadFrameRate depends on that difference.
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + label.size();
  const std::size_t end = text.find("\r\n", begin);
  if (end == std::string_view::npos) return {};
  return text.substr(withLabel ? at : begin, end - (withLabel ? at : begin));
}

// A decimal number of leading digits (0 when none), held at the limit when it is too large.
std::int64_t LeadingNumber(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Tested before the multiplication, because a signed overflow afterwards would be undefined.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
      return std::numeric_limits<std::int64_t>::max();
    value = value * 10 + (c - '0');
  }
  return value;
}

// Reads "%d-%d-%d %s %d:%d:%d" like the C library's scanner: the number of fields read. The
// word field is bounded by the text itself.
int ScanCamTim(std::string_view text, int (&fields)[6]) {
  std::size_t pos = 0;
  const auto skipSpace = [&] {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  };
  const auto number = [&](int& out) {
    skipSpace();
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t start = pos;
    long long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // The value stops growing at twelve digits at the latest, which fits a long long, while the
      // loop still consumes the rest of the digits so that the next separator is found. The clamp
      // below then brings it into int range.
      if (value < 100000000000LL) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;
    value = std::min<long long>(value, std::numeric_limits<int>::max());
    out = static_cast<int>(negative ? -value : value);
    return true;
  };
  const auto literal = [&](char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  int count = 0;
  if (!number(fields[0])) return count;
  ++count;
  if (!literal('-') || !number(fields[1])) return count;
  ++count;
  if (!literal('-') || !number(fields[2])) return count;
  ++count;
  skipSpace();
  // The word is counted but not stored, so a full match returns 7 for six numbers: "1-2-3 x 4:5:6"
  // fills the array with 1 to 6.
  const std::size_t word = pos;
  while (pos < text.size() && !(text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  if (pos == word) return count;
  ++count;
  if (!number(fields[3])) return count;
  ++count;
  if (!literal(':') || !number(fields[4])) return count;
  ++count;
  if (!literal(':') || !number(fields[5])) return count;
  return ++count;
}

// Does not guard against overflow, so count must stay small; ParseCamTimText asks for at most four
// characters.
int SmallNumber(const char* text, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

platform::COleDateTime FromSystemTime(const SYSTEMTIME& t) {
  return platform::COleDateTime::FromFields(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

CByteFile::CByteFile(const std::wstring& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from waiting on a pipe that has no writer.
  const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  // The check uses the open descriptor, not the path, so it describes the very file that will be
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return;
  }
  m_fd = fd;
  m_size = static_cast<std::uint64_t>(st.st_size);
}

CByteFile::~CByteFile() {
  if (m_fd >= 0) ::close(m_fd);
}

// Returns how many bytes were read, which is less than asked near the end of the file or after an
// error. The limit is the size taken when the file was opened, so data appended later is not seen.
std::size_t CByteFile::ReadSomeAt(std::uint64_t offset, void* out, std::size_t size) const {
  if (m_fd < 0 || offset >= m_size) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(m_fd, static_cast<std::uint8_t*>(out) + done, size - done, off_t(offset + done));
    // A read interrupted by a signal is repeated; another error, or an end of file that comes
    // early, ends the loop with what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Succeeds only when the full range was read. After a failure the buffer may already hold part of
// the data.
bool CByteFile::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  if (offset > m_size || size > m_size - offset) return false;
  return ReadSomeAt(offset, out, size) == size;
}

struct CParser::Impl {
  int isMpeg = 0;
  CEventBinaryThread* owner = nullptr;
  CParser* parser = nullptr;
  // One frame list per path, in the order given to Parse, so the file index of GetFrame is the
  // index of the path.
  std::vector<std::vector<FrameEntry>> files;
  int streamInfo[2] = {0, 0};
};

CParser::CParser() : impl(std::make_unique<Impl>()) {
  // This is day zero of OLE dates, a placeholder until OffsetTime takes a camera time as the base.
  groupTime = platform::COleDateTime::FromFields(1899, 12, 30, 0, 0, 0);
  baseTime = groupTime;
  platform::FTime64(&firstPicture);
  eventPicture = firstPicture;
  lastPicture = firstPicture;
}

CParser::~CParser() = default;

std::vector<std::vector<CParser::FrameEntry>>& CParser::Files() { return impl->files; }

// Returns false at the first file that cannot be opened or read and drops the frame lists of the
// files before it. Pictures of those earlier files have by then been delivered, since delivery
// happens inside the loop.
bool CParser::Parse(const std::wstring* paths, int count) {
  impl->owner = owner;
  impl->parser = this;
  impl->files.clear();
  if (paths == nullptr || count <= 0) return false;
  SnchHeader snch{};
  MovhHeader movh{};
  SYSTEMTIME cameraTime{};
  // Declared outside the loop so that just the first frame of the whole set of files supplies the
  // camera time.
  bool cameraTimeSet = false;
  std::uint32_t firstRate = 0;
  for (int i = 0; i < count; ++i) {
    CByteFile file(paths[i]);
    std::vector<FrameEntry> frames;
    if (!file.IsOpen() || !ReadContainer(cameraTime, snch, file, cameraTimeSet, frames, movh)) {
      impl->files.clear();
      return false;
    }
    impl->isMpeg = movh.codec == FourCc("mpeg") ? 1 : 0;
    // Keeps the first rate that is not zero; AssignFrameTimes applies it to the frames of all
    // files.
    if (firstRate == 0) firstRate = movh.rate;
    frameRate = static_cast<int>(movh.rate);
    impl->files.push_back(std::move(frames));
    // Both calls are made for each file and the codec decides which one does the work: "mpeg" goes
    // to ParseCodedFile, anything else to ParseJpeg.
    ParseJpeg(i, file, movh);
    ParseCodedFile(i, file, paths[i], snch, movh);
  }
  AssignFrameTimes(cameraTime, firstRate);
  return true;
}

int CParser::GetFrameCount(int file) const {
  // The cast turns a negative index into a very large one, so a single comparison rejects both
  // ends of the range.
  if (static_cast<unsigned>(file) >= impl->files.size()) return 0;
  return static_cast<int>(impl->files[static_cast<unsigned>(file)].size());
}

bool CParser::GetFrame(int file, int frame, FrameEntry& entry) const {
  if (static_cast<unsigned>(file) >= impl->files.size()) return false;
  const auto& frames = impl->files[static_cast<unsigned>(file)];
  if (static_cast<unsigned>(frame) >= frames.size()) return false;
  entry = frames[static_cast<unsigned>(frame)];
  return true;
}

void CParser::GetStreamInfo(int& first, int& second) const {
  first = impl->streamInfo[0];
  second = impl->streamInfo[1];
}

// Walks the container strictly in order: header list, optional audio header, movie list, index.
// The sizes stored for snch and movh are read past but not used, as both blocks have a fixed
// length here.
bool CParser::ReadContainer(SYSTEMTIME& cameraTime, SnchHeader& snch, CByteFile& file, bool& cameraTimeSet,
                            std::vector<FrameEntry>& frames, MovhHeader& movh) {
  CCursor in(file);
  std::uint32_t size = 0;
  std::uint8_t snchBytes[176];
  std::uint8_t movhBytes[16];
  if (!in.Code(FourCc("RIFF")) || !in.Word(size) || !in.Code(FourCc("SNCF")) || !in.Code(FourCc("LIST")) ||
      !in.Word(size) || !in.Code(FourCc("hdrl")) || !in.Code(FourCc("snch")) || !in.Word(size) ||
      !in.Bytes(snchBytes, sizeof snchBytes) || !in.Code(FourCc("movh")) || !in.Word(size) ||
      !in.Bytes(movhBytes, sizeof movhBytes))
    return false;
  for (int w = 0; w < 4; ++w) snch.word[w] = Le32(snchBytes + 4 * w);
  std::memcpy(snch.text, snchBytes + 16, sizeof snch.text);
  movh = MovhHeader{Le32(movhBytes), Le32(movhBytes + 4), Le32(movhBytes + 8), Le32(movhBytes + 12)};
  // A value of 2 here means that an audh block sits between the headers and the movie list; its
  // content is skipped.
  if (snch.word[1] == 2) {
    std::uint32_t n = 0;
    if (!in.Code(FourCc("audh")) || !in.Word(n) || !in.Skip(n)) return false;
  }
  std::uint32_t listSize = 0;
  if (!in.Code(FourCc("LIST")) || !in.Word(listSize) || !in.Code(FourCc("movi"))) return false;
  // The list size counts from the "movi" code, which ends at p, so the list ends at p - 4 +
  // listSize. With p = 244 and a size of 4 that is 244 again, directly after the code.
  const std::uint64_t p = in.Position();
  if (listSize < 4 || !in.Seek(p - 4 + listSize)) return false;
  std::uint32_t indexSize = 0;
  if (!in.Code(FourCc("idx1")) || !in.Word(indexSize)) return false;
  // The division drops an incomplete entry at the end. The check that follows comes before the
  // allocation, so a false index size cannot ask for more memory than the file has bytes.
  const std::uint64_t entries = indexSize / 12;
  if (entries * 12 > file.Size() - in.Position()) return false;  // the index ends past the file
  std::vector<std::uint8_t> index(static_cast<std::size_t>(entries * 12));
  if (!in.Bytes(index.data(), index.size())) return false;
  for (std::uint64_t k = 0; k < entries; ++k) {
    const std::uint8_t* e = index.data() + k * 12;
    if (Le32(e) != FourCc("00dc")) continue;
    // Index offsets count from p, and the 8 skips the code and size in front of the frame data:
    // offset 0 with p = 244 puts the data at 252.
    const std::uint64_t position = p + std::uint64_t(Le32(e + 4)) + 8;
    const std::uint32_t frameSize = Le32(e + 8);
    // A frame outside the file is no frame.
    if (position > file.Size() || frameSize > file.Size() - position || position > 0xFFFFFFFFu) continue;
    // The cast loses nothing, because positions above 32 bits were passed over just before.
    frames.push_back(FrameEntry{static_cast<std::uint32_t>(position), frameSize, SYSTEMTIME{}});
    if (!cameraTimeSet) {
      // The first frame of the event gives the event's camera time and may give the rate.
      cameraTimeSet = true;
      char text[32] = {};
      // The frame's own camera time is preferred and is also written into the header text, which
      // EmptyContainer later copies. Without one, the time already in the header is used.
      if (ReadFirstCamTim(file, frames.back().position, text))
        std::memcpy(snch.text[4], text, sizeof text);
      else
        std::memcpy(text, snch.text[4], sizeof text);
      cameraTime = ParseCamTimText(text);
      ReadFrameRate(file, frames.back().position, movh);
    }
  }
  return true;
}

// Looks only at the first 256 bytes of the frame. At most 23 characters are copied into the zeroed
// 32, so the text stays NUL-terminated.
bool CParser::ReadFirstCamTim(CByteFile& file, std::uint32_t position, char (&text)[32]) {
  char bytes[256];
  const std::size_t got = file.ReadSomeAt(position, bytes, sizeof bytes);
  const std::string_view read(bytes, got);
  const std::size_t at = read.find("CamTim: ");
  if (at == std::string_view::npos) return false;
  const std::string_view value = read.substr(at + 8, 23);  // only bytes that were read
  std::memset(text, 0, sizeof text);
  std::memcpy(text, value.data(), value.size());
  return true;
}

// Reads fixed columns without checking the separators: year at 0, month at 5, day at 8, hour at
// 15, minute at 18, second at 21. The last column used is 22, which matches the 23 characters that
// ReadFirstCamTim copies. A field starting beyond the end of the text becomes 0, and the
// milliseconds stay 0.
SYSTEMTIME CParser::ParseCamTimText(const char (&text)[32]) {
  const std::size_t length = strnlen(text, sizeof text);
  const auto field = [&](std::size_t at, std::size_t count) {
    return at < length ? SmallNumber(text + at, std::min(count, length - at)) : 0;
  };
  SYSTEMTIME t{};
  t.wYear = static_cast<std::uint16_t>(field(0, 4));
  t.wMonth = static_cast<std::uint16_t>(field(5, 2));
  t.wDay = static_cast<std::uint16_t>(field(8, 2));
  t.wHour = static_cast<std::uint16_t>(field(15, 2));
  t.wMinute = static_cast<std::uint16_t>(field(18, 2));
  t.wSecond = static_cast<std::uint16_t>(field(21, 2));
  return t;
}

void CParser::ReadFrameRate(CByteFile& file, std::uint32_t position, MovhHeader& movh) {
  char bytes[256];
  const std::size_t got = file.ReadSomeAt(position, bytes, sizeof bytes);
  const std::string_view value = LineValue(std::string_view(bytes, got), "FrmRate: ");
  // Without the line the rate from the movh header stays in force. A line whose value has no
  // digits gives 0, which AssignFrameTimes takes as no step.
  if (value.data() == nullptr) return;
  // The value is read as the C library reads a decimal int from it.
  const std::string digits(value);
  movh.rate = static_cast<std::uint32_t>(std::atoi(digits.c_str()));
}

// Builds the time of one picture from the text lines in it and updates the first, event and last
// picture times. An empty result means that the picture has no usable time, and both passes then
// leave it out.
std::optional<KestraLib::CTimeStamp> CParser::PictureTime(const char* text, std::size_t length, Pass pass) {
  const std::string_view view(text, length);
  const std::string_view camTim = LineValue(view, "CamTim: ");
  const std::string_view timStamp = LineValue(view, "TimStamp: ");
  bool isAlarm = false;
  if (alarmSeen == 0) {
    // Searched until the first alarm is found. The label itself contains no '1', so a hit comes
    // from the value.
    const std::string_view alarm = LineValue(view, "AlmEvent: ", true);
    if (!alarm.empty() && alarm.find('1') != std::string_view::npos) {
      isAlarm = true;
      alarmSeen = 1;
    }
  }
  int f[6] = {};
  // A picture without a complete camera time leaves here, before OffsetTime could adopt it as the
  // base. A missing TimStamp line, by contrast, reads as 0.
  if (ScanCamTim(camTim, f) < 7) return std::nullopt;
  const platform::COleDateTime cameraTime = platform::COleDateTime::FromFields(f[0], f[1], f[2], f[3], f[4], f[5]);
  platform::COleDateTime t;
  int ms = 0;
  if (!OffsetTime(LeadingNumber(timStamp), pass, cameraTime, t, ms)) return std::nullopt;
  const bool valid = t.IsValid();
  const int year = valid ? t.GetYear() : -1, month = valid ? t.GetMonth() : -1, day = valid ? t.GetDay() : -1;
  const int hour = valid ? t.GetHour() : -1, minute = valid ? t.GetMinute() : -1, second = valid ? t.GetSecond() : -1;
  std::optional<KestraLib::CTimeStamp> stamp;
  try {
    stamp.emplace(year, month, day, hour, minute, second, ms);
  } catch (const KestraLib::CException_UserDataError&) {
    return std::nullopt;  // a time the stamps cannot hold: this picture has none
  }
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t seconds = platform::MakeTime64(&fields);
  const auto set = [&](platform::TimeB64& target) {
    target.time = seconds;
    target.millitm = static_cast<std::uint16_t>(ms);
  };
  // The first picture also serves as the event picture, so eventPicture has a value even if no
  // alarm ever comes; a picture with the alarm then replaces it below.
  if (firstSeen == 0) {
    firstSeen = 1;
    set(firstPicture);
    set(eventPicture);
  }
  set(lastPicture);
  if (isAlarm) set(eventPicture);
  return stamp;
}

// Camera text has whole seconds only, so it is used for the base picture and later times are that
// base plus the distance between the millisecond stamps. With base 5000, stamp 7250 is 2 seconds
// and 250 ms after the base time.
bool CParser::OffsetTime(std::int64_t stamp, Pass pass, const platform::COleDateTime& cameraTime,
                         platform::COleDateTime& t, int& ms) {
  // A base of -1 means that none has been taken yet. In the JPEG pass a stamp below the base
  // starts a new base, which keeps the difference from going negative.
  if (baseStamp == -1 || (pass == Pass::kJpeg && stamp < baseStamp)) {
    baseStamp = stamp;
    baseTime = cameraTime;
  }
  // In the other pass the difference is taken modulo 2 to the 32nd, so a counter that starts again
  // at 0 goes on smoothly: from base 4294967000 to stamp 200 is 496 ms.
  std::int64_t d = 0;
  if (pass == Pass::kJpeg) {
    d = stamp - baseStamp;  // both are counts of digits, never negative
  } else {
    // A 32-bit millisecond counter that wraps.
    d = static_cast<std::int64_t>((static_cast<std::uint64_t>(stamp) - static_cast<std::uint64_t>(baseStamp)) &
                                  0xFFFFFFFFu);
  }
  const std::int64_t seconds = d / 1000;
  ms = static_cast<int>(d - seconds * 1000);
  t = baseTime.AddSeconds(seconds);
  return true;
}

void CParser::Deliver(const std::uint8_t* bytes, std::size_t size, const KestraLib::CTimeStamp& time) {
  // Counted even when there is no owner to receive the picture.
  ++pictureCount;
  if (impl->owner != nullptr) impl->owner->DeliverFrame(bytes, static_cast<unsigned>(size), time);
}

bool CParser::TakesJpegPass(const MovhHeader& movh) const { return movh.codec != FourCc("mpeg"); }

void CParser::ParseJpeg(int file, CByteFile& source, const MovhHeader& movh) {
  if (!TakesJpegPass(movh)) return;  // only JPEG-coded frames go out unchanged
  std::vector<std::uint8_t> bytes;
  for (const FrameEntry& entry : impl->files[static_cast<std::size_t>(file)]) {
    if (entry.size == 0) continue;
    bytes.resize(entry.size);
    // A frame that cannot be read is left out without ending the file; the same holds below for
    // one without a usable time.
    if (!source.ReadAt(entry.position, bytes.data(), bytes.size())) continue;
    const auto stamp = PictureTime(reinterpret_cast<const char*>(bytes.data()), bytes.size(), Pass::kJpeg);
    if (stamp) Deliver(bytes.data(), bytes.size(), *stamp);
  }
}

void CParser::ParseCodedFile(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                             const MovhHeader& movh) {
  if (impl->isMpeg != 0) ParseMpeg4(file, source, path, snch, movh);
}

// Decodes the frames of one file piece by piece, sends each picture that has a time out as a JPEG,
// and finally swaps the source for a container without frames. A piece that fails at some step is
// skipped and the next one is tried.
void CParser::ParseMpeg4(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                         const MovhHeader& movh) {
  // The replacement is made beside the source first: without it no picture of the file goes
  // out (the source would be parsed again by the next thread otherwise).
  platform::CPendingFile pending;
  if (!pending.Create(platform::WideToUtf8(path))) return;
  MyCamera::CDecoderMpeg4 decoder;
  // The decoder keeps its engine across the pieces of a file: the size is set once.
  decoder.Configure(static_cast<int>(movh.width), static_cast<int>(movh.height), "", "");
  std::vector<std::uint8_t> jpeg(kJpegBufferSize);
  std::vector<std::uint8_t> bytes;
  platform::CImage picture;
  for (const FrameEntry& entry : impl->files[static_cast<std::size_t>(file)]) {
    if (entry.size == 0) continue;
    bytes.resize(entry.size);
    if (!source.ReadAt(entry.position, bytes.data(), bytes.size())) continue;
    // Pieces begin at a sequence start (B0), or at user data (B2) outside a sequence header.
    std::vector<std::size_t> starts;
    // Starts afresh with each frame. User data between a B0 and the next B6 belongs to the piece
    // that the B0 opened, so the codes B0, B2, B6, B2, B6 give two pieces, one at the B0 and one
    // at the second B2.
    bool inSequenceHeader = false;
    for (std::size_t pos = 0, offset = 0;
         pos < bytes.size() && ::FindMpegStartCode(bytes.data() + pos, bytes.size() - pos, offset);) {
      const std::size_t at = pos + offset;
      const std::uint8_t code = bytes[at + 3];
      if (code == 0xB0) {
        starts.push_back(at);
        inSequenceHeader = true;
      } else if (code == 0xB2) {
        if (!inSequenceHeader) starts.push_back(at);
      } else if (code == 0xB6) {
        inSequenceHeader = false;
      }
      pos = at + 4;
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::uint8_t* piece = bytes.data() + starts[k];
      // A piece runs up to the start of the next one, or to the end of the frame for the last;
      // bytes before the first start are not decoded.
      const std::size_t length = (k + 1 < starts.size() ? starts[k + 1] : bytes.size()) - starts[k];
      try {
        // Decoding comes before the search for the text, so a piece that is later dropped for want
        // of a time has still passed through the decoder, whose state the following pieces share.
        if (!decoder.Decode(piece, length, picture) || picture.GetWidth() == 0) continue;
      } catch (const KestraLib::CException_UserDataError&) {
        continue;
      }
      // The text headers follow the piece's first user-data start code, up to a NUL.
      std::size_t user = 0;
      bool found = false;
      for (std::size_t i = 0; i + 3 < length; ++i) {
        if (piece[i] == 0 && piece[i + 1] == 0 && piece[i + 2] == 1 && piece[i + 3] == 0xB2) {
          user = i + 4;
          found = true;
          break;
        }
      }
      if (!found) continue;
      const char* text = reinterpret_cast<const char*>(piece + user);
      // The length is bounded by the rest of the piece, so text without a NUL does not run into
      // the next one.
      const std::size_t textLength = strnlen(text, length - user);
      const auto stamp = PictureTime(text, textLength, Pass::kMpeg4);
      if (!stamp) continue;
      const std::uint32_t size = imaging::EncodeJpeg(imaging::RowsOf(picture), kJpegSettings, jpeg.data(),
                                                     static_cast<std::uint32_t>(jpeg.size()));
      if (size == 0) continue;
      Deliver(jpeg.data(), size, *stamp);
    }
    std::this_thread::yield();
  }
  // The entries are offsets into the source that is about to be replaced, so they must not remain
  // available through GetFrame. AssignFrameTimes then finds nothing to do for this file.
  impl->files[static_cast<std::size_t>(file)].clear();
  // One rename replaces the source; a failure leaves it whole and removes the temporary.
  const std::vector<std::uint8_t> container = EmptyContainer(snch, movh);
  if (pending.Write(container.data(), container.size())) pending.Commit();
}

// Lays out a complete container with no frames by fixed offsets, in the order that ReadContainer
// expects. The last field ends at byte 252, so kContainerSize must be no smaller.
std::vector<std::uint8_t> CParser::EmptyContainer(const SnchHeader& snch, const MovhHeader& movh) {
  std::vector<std::uint8_t> out(kContainerSize, 0);
  const auto code = [&](std::size_t at, const char (&c)[5]) { PutLe32(out, at, FourCc(c)); };
  code(0, "RIFF");
  // RIFF sizes leave out their own code and size field: 252 - 8 = 244.
  PutLe32(out, 4, 244);
  code(8, "SNCF");
  code(12, "LIST");
  // Covers "hdrl" (4), snch with its code and size (8 + 176) and movh likewise (8 + 16), 212 in
  // total, so this list ends at 232 where the next one begins.
  PutLe32(out, 16, 212);
  code(20, "hdrl");
  code(24, "snch");
  PutLe32(out, 28, 176);
  PutLe32(out, 32, snch.word[0]);
  // Set to 1 instead of copied, because a 2 would make ReadContainer expect an audh block that is
  // not written here.
  PutLe32(out, 36, 1);
  PutLe32(out, 40, snch.word[2]);
  PutLe32(out, 44, snch.word[3]);
  std::memcpy(out.data() + 48, snch.text, sizeof snch.text);
  code(208, "movh");
  PutLe32(out, 212, 16);
  // The codec changes to "jpeg", so a later Parse of this file does not enter the MPEG-4 pass
  // again.
  code(216, "jpeg");
  PutLe32(out, 220, movh.width);
  PutLe32(out, 224, movh.height);
  PutLe32(out, 228, movh.rate);
  code(232, "LIST");
  PutLe32(out, 236, 4);
  code(240, "movi");
  code(244, "idx1");
  // An index of size 0 lists no frames, so reading this container back succeeds and delivers
  // nothing.
  PutLe32(out, 248, 0);
  return out;
}

// Gives the listed frames evenly spaced times, running on from one file to the next. At rate 4 the
// step is 250 ms: the first three entries get 250, 500 and 750, and the fourth gets 0 ms of the
// next second.
void CParser::AssignFrameTimes(const SYSTEMTIME& cameraTime, std::uint32_t rate) {
  // A rate of 0 gives no step: every entry gets the event's camera time.
  const double step = rate == 0 ? 0.0 : 1000.0 / double(rate);
  double acc = 0.0;
  SYSTEMTIME t = cameraTime;
  for (auto& frames : impl->files) {
    for (FrameEntry& entry : frames) {
      acc += step;
      // One subtraction is enough: a rate of at least 1 keeps the step at 1000 or less, so acc is
      // below 2000 here and below 1000 afterwards.
      if (acc >= 1000.0) {
        const platform::COleDateTime next = FromSystemTime(t).AddSeconds(1);
        // If the camera time is not a valid date the seconds stand still, while the milliseconds
        // go on cycling.
        if (next.IsValid()) {
          t.wYear = static_cast<std::uint16_t>(next.GetYear());
          t.wMonth = static_cast<std::uint16_t>(next.GetMonth());
          t.wDay = static_cast<std::uint16_t>(next.GetDay());
          t.wHour = static_cast<std::uint16_t>(next.GetHour());
          t.wMinute = static_cast<std::uint16_t>(next.GetMinute());
          t.wSecond = static_cast<std::uint16_t>(next.GetSecond());
        }
        acc -= 1000.0;
      }
      t.wMilliseconds = static_cast<std::uint16_t>(acc);
      entry.time = t;
    }
  }
}

}  // namespace events
