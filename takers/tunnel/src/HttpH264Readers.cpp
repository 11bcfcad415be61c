/*
 * Cuts two kinds of camera stream into H.264 parts with a time in seconds and milliseconds: a
 * multipart stream with text headers, and a raw start-code stream that carries its time as text
 * inside each frame. Bytes enter through Append, and the caller repeats Next until it returns
 * false, which means more bytes are needed or, in the multipart reader, that an error is held.
 * Scan state survives between calls, so input may be split anywhere. The first timed part is
 * anchored to the local clock, and later parts advance by the camera's clock.
 */
#include "tunnel/HttpH264Readers.h"

#include "net/SocketHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace httph264 {
namespace {

constexpr char kBoundary[] = "--myboundary";
constexpr std::size_t kBoundaryLength = sizeof(kBoundary) - 1;
// Header lines are read while they start before this offset from the boundary; a longer line
// ends them.
constexpr std::size_t kHeaderWindow = 128;
// An unfinished frame may hold up to this many bytes (10 MiB) before it is given up.
constexpr std::size_t kFrameBudget = 10485760;
constexpr char kTimeKey[] = "timestamp = ";
constexpr std::size_t kTimeKeyLength = sizeof(kTimeKey) - 1;
// Year 4, month, day, hour, minute and second 2 each, milliseconds 3: 17 digits without
// separators.
constexpr std::size_t kTimeDigits = 17;

std::string Trimmed(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0 && (bytes[length - 1] == '\r' || bytes[length - 1] == '\n')) --length;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Checks neither the range nor the characters; FindTimeText has verified all 17 digits before this
// is used.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

}  // namespace

// No time zone is applied. The stream reader uses only differences between two results, so the
// camera's zone cancels out.
std::int64_t CalendarSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil (proleptic Gregorian), valid for any year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Rounds towards minus infinity, because plain division would put negative years into the wrong
  // 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  // Months count from March, with January and February in the previous year, so the leap day comes
  // last. For 1970-01-01, y is 1969 and doy is 306, which leads to days = 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

CPartReader::CPartReader(Clock clock) : m_clock(std::move(clock)) {}

// May move or reallocate the buffer, so pointers obtained from Data() before the call must not be
// used after it.
void CPartReader::Append(const std::uint8_t* bytes, std::size_t length) {
  // Consumed bytes are erased only once they make up at least half of the buffer, which keeps the
  // cost of moving the rest low when many small parts are dropped.
  if (m_begin > 0 && m_begin >= m_held.size() / 2) {
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_begin));
    m_begin = 0;
  }
  m_held.insert(m_held.end(), bytes, bytes + length);
}

// Only advances the start offset, and a count beyond the held bytes empties the buffer. Data()
// must be fetched again afterwards.
void CPartReader::Drop(std::size_t count) {
  m_begin += std::min(count, Held());
  if (m_begin == m_held.size()) {
    m_held.clear();
    m_begin = 0;
  }
}

std::int64_t CPartReader::Now() const { return m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr)); }

bool CMultipartH264Reader::ParseCameraTime(const std::string& text) {
  int year, month, day, hour, minute, second;
  char word[32];
  // The width keeps the word inside its buffer; a longer word leaves the time fields unread.
  return std::sscanf(text.c_str(), "%d-%d-%d %31s %d:%d:%d", &year, &month, &day, word, &hour, &minute, &second) == 7;
}

// The calendar text only decides whether the counter is used; its fields never enter the result.
// Without a readable text the part gets the local time with 0 ms, and the anchor stays untouched.
void CMultipartH264Reader::StampPart(StreamPart& part, const std::string& camTim, const std::string& counterText) {
  const std::int64_t now = Now();
  if (!ParseCameraTime(camTim)) {
    part.seconds = now;
    part.milliseconds = 0;
    return;
  }
  std::uint32_t counter = 0;
  // Reading stops at the first character that is not a digit, so an unreadable counter counts as
  // 0.
  for (char c : counterText) {
    if (c < '0' || c > '9') break;
    counter = counter * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (!m_bAnchored) {
    m_bAnchored = true;
    m_nBaseCounter = m_nLastCounter = counter;
    m_nBaseSeconds = now;
  }
  const bool decreased = counter < m_nLastCounter;
  m_nLastCounter = counter;
  // Unsigned subtraction stays right when the 32-bit millisecond counter wraps: base 4294966296
  // and counter 500 give 1500, so 1 s and 500 ms after the base.
  const std::uint32_t d = counter - m_nBaseCounter;
  part.seconds = m_nBaseSeconds + d / 1000;
  part.milliseconds = static_cast<int>(d % 1000);
  // After a wrap the base moves to the last whole second, so the difference cannot run through a
  // full 32-bit round later. In the example above the base counter becomes 0 and the base time
  // moves on 1 s.
  if (decreased) {
    m_nBaseCounter = counter - static_cast<std::uint32_t>(part.milliseconds);
    m_nBaseSeconds = part.seconds;
  }
}

// Runs the states boundary, headers, body and back until a part is complete or bytes run out. Once
// an error code is set, each further call returns false.
bool CMultipartH264Reader::Next(StreamPart& part) {
  for (;;) {
    if (m_nErrorCode != 0) return false;
    const std::uint8_t* data = Data();
    const std::size_t held = Held();
    switch (m_state) {
      case State::kBoundary: {
        const std::uint8_t* found = std::search(data, data + held, kBoundary, kBoundary + kBoundaryLength);
        if (found == data + held) {
          // Keep a boundary cut at the end for the next bytes.
          if (held > kBoundaryLength - 1) Drop(held - (kBoundaryLength - 1));
          return false;
        }
        Drop(static_cast<std::size_t>(found - data));
        m_state = State::kHeaders;
        continue;
      }
      case State::kHeaders: {
        // The first line is the boundary's own. Nothing is dropped while headers are incomplete,
        // so each call parses them again from the boundary.
        const std::uint8_t* lineEnd = static_cast<const std::uint8_t*>(std::memchr(data, '\n', std::min(held, kHeaderWindow + 1)));
        if (lineEnd == nullptr) {
          if (held <= kHeaderWindow) return false;
          Drop(kBoundaryLength);  // a boundary line without an end: not a part
          m_state = State::kBoundary;
          continue;
        }
        std::size_t at = static_cast<std::size_t>(lineEnd - data) + 1;
        std::string dataLen, camTim, timStamp;
        bool haveDataLen = false;
        bool complete = false;
        while (at < kHeaderWindow) {
          const std::size_t room = held - at;
          const auto* end = static_cast<const std::uint8_t*>(std::memchr(data + at, '\n', std::min(room, kHeaderWindow + 1)));
          if (end == nullptr) {
            if (room <= kHeaderWindow) return false;  // the line is still arriving
            complete = true;  // a line of more than 128 bytes ends the headers
            break;
          }
          const std::size_t lineLength = static_cast<std::size_t>(end - (data + at)) + 1;
          if (lineLength > kHeaderWindow) {
            complete = true;
            break;
          }
          const std::uint8_t* line = data + at;
          at += lineLength;
          if (lineLength <= 2) {
            complete = true;
            break;
          }
          const auto* colon = static_cast<const std::uint8_t*>(std::memchr(line, ':', lineLength));
          if (colon == nullptr) continue;
          const std::string name(reinterpret_cast<const char*>(line), static_cast<std::size_t>(colon - line));
          // Skips the colon and one separator byte: "DataLen: 512" yields "512".
          const std::size_t valueAt = std::min(static_cast<std::size_t>(colon - line) + 2, lineLength);
          const std::string value = Trimmed(line + valueAt, lineLength - valueAt);
          if (name == "DataLen") {
            dataLen = value;
            haveDataLen = true;
          } else if (name == "CamTim") {
            camTim = value;
          } else if (name == "TimStamp") {
            timStamp = value;
          }
        }
        (void)complete;
        Drop(at);
        const std::int64_t length = haveDataLen ? ParsePeerLength(dataLen) : 0;
        // A refused length ends the stream for good, since the error check at the top of the loop
        // stops every later call.
        if (haveDataLen && !IsAcceptablePeerLength(length)) {
          m_nErrorType = 3;
          m_nErrorCode = -2;
          return false;
        }
        if (length <= 0 || camTim.empty() || timStamp.empty()) {
          m_state = State::kBoundary;  // the body is skipped by the boundary search
          continue;
        }
        m_nBodyLength = length;
        m_strCamTim = std::move(camTim);
        m_strTimStamp = std::move(timStamp);
        m_state = State::kBody;
        continue;
      }
      case State::kBody: {
        if (held < static_cast<std::size_t>(m_nBodyLength)) return false;
        // Copied before Drop, which may clear the buffer the pointer refers to.
        part.data.assign(data, data + m_nBodyLength);
        StampPart(part, m_strCamTim, m_strTimStamp);
        Drop(static_cast<std::size_t>(m_nBodyLength));
        m_state = State::kBoundary;
        return true;
      }
    }
  }
}

// Finds 00 00 00 01 followed by 0x67 (sequence parameter set) or 0x66 (SEI). The type byte must be
// held too, so a start code at the very end waits; *resume tells where the next search continues
// without rescanning.
std::ptrdiff_t CH264StreamReader::FindMarker(const std::uint8_t* b, std::size_t length, std::size_t from,
                                             std::size_t* resume) {
  std::size_t i = from;
  // Each step skips only offsets where no 00 00 00 01 can begin, so a start code after a longer
  // run of zeros is found too.
  while (i + 4 < length) {
    // A byte above 1 cannot belong to a start code, so none begins at any of the four offsets up
    // to it.
    if (b[i + 3] > 1) {
      i += 4;
    } else if (b[i + 2] != 0) {
      i += 3;
    } else if (b[i + 1] != 0) {
      i += 2;
    } else if (b[i] != 0 || b[i + 3] == 0) {
      i += 1;
    } else if (b[i + 4] == 0x67 || b[i + 4] == 0x66) {
      return static_cast<std::ptrdiff_t>(i);
    } else {
      i += 4;
    }
  }
  if (resume != nullptr) *resume = i;
  return -1;
}

// Expects a frame start at offset 0. A frame opening with 0x67 must contain one 0x66 before it can
// end; a frame opening with 0x66 ends at the next marker of either type. With 0x67 at 0, 0x66 at
// 40 and 0x66 at 9000, the frame is 9000 bytes long.
CH264StreamReader::End CH264StreamReader::FindFrameEnd(const std::uint8_t* bytes, std::size_t length, FrameScan& scan,
                                                       std::size_t* frameLength) {
  if (!scan.started) {
    if (length < 5) return End::kNeedMore;
    scan = FrameScan{};
    scan.started = true;
    scan.key = bytes[4] == 0x67;
  }
  for (;;) {
    std::size_t resume = scan.next;
    const std::ptrdiff_t found = FindMarker(bytes, length, scan.next, &resume);
    if (found < 0) {
      scan.next = resume;
      // Here *frameLength stays as the caller set it, 0 in Next, which then drops all held bytes.
      return length > kFrameBudget ? End::kBroken : End::kNeedMore;
    }
    const auto at = static_cast<std::size_t>(found);
    if (bytes[at + 4] == 0x67) {
      *frameLength = at;
      // A second parameter set before the SEI means that the frame never got its time unit.
      return scan.key ? End::kBroken : End::kFound;
    }
    if (scan.key) {
      scan.key = false;
      scan.sei = at;
      scan.next = at + 4;
      continue;
    }
    *frameLength = at;
    return End::kFound;
  }
}

// The first key text found decides: if its digits are cut off by the frame's end or are not all
// digits, no later one is tried.
bool CH264StreamReader::FindTimeText(const std::uint8_t* frame, std::size_t seiOffset, std::size_t frameLength,
                                     std::string* text) {
  for (std::size_t at = seiOffset; at + kTimeKeyLength <= frameLength; ++at) {
    if (frame[at] != 't' || std::memcmp(frame + at, kTimeKey, kTimeKeyLength) != 0) continue;
    const std::size_t start = at + kTimeKeyLength;
    if (start + kTimeDigits > frameLength) return false;  // only bytes inside the frame
    std::string digits(reinterpret_cast<const char*>(frame + start), kTimeDigits);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    *text = std::move(digits);
    return true;
  }
  return false;
}

// A frame is returned only after the next frame's start code and type byte have arrived, so output
// runs one frame behind the input.
bool CH264StreamReader::Next(StreamPart& part) {
  for (;;) {
    const std::uint8_t* data = Data();
    const std::size_t held = Held();
    if (!m_bInFrame) {
      std::size_t resume = m_nStartScan;
      const std::ptrdiff_t start = FindMarker(data, held, m_nStartScan, &resume);
      if (start < 0) {
        // Bytes without a frame start are dropped; the last four may begin one.
        const std::size_t keep = std::min<std::size_t>(held, 4);
        const std::size_t drop = std::min(resume, held - keep);
        Drop(drop);
        // The scan offset is relative to the buffer's front and must shrink with the drop: with 10
        // bytes held and resume 8, 6 are dropped and the search continues at 2.
        m_nStartScan = resume - drop;
        return false;
      }
      Drop(static_cast<std::size_t>(start));
      m_nStartScan = 0;
      m_bInFrame = true;
      m_scan = FrameScan{};
      continue;
    }
    std::size_t length = 0;
    const End end = FindFrameEnd(data, held, m_scan, &length);
    if (end == End::kNeedMore) return false;
    if (end == End::kBroken) {
      // Dropped up to the start code where the layout broke (all of it beyond the budget), and
      // the search goes on there.
      Drop(length > 0 && length < held ? length : held);
      m_bInFrame = false;
      continue;
    }
    std::string text;
    const bool timed = FindTimeText(data, m_scan.sei, length, &text);
    m_bInFrame = false;
    if (!timed) {
      Drop(length);  // a frame without a readable time text is dropped; the stream goes on
      continue;
    }
    const std::int64_t now = Now();
    const std::int64_t camera = CalendarSeconds(Digits(text, 0, 4), Digits(text, 4, 2), Digits(text, 6, 2),
                                                Digits(text, 8, 2), Digits(text, 10, 2), Digits(text, 12, 2));
    const int ms = Digits(text, 14, 3);
    if (!m_bAnchored) {
      m_bAnchored = true;
      m_nBaseMs = ms;
      m_nBasePc = now;
      m_nBaseCamera = camera;
    }
    std::int64_t span = camera - m_nBaseCamera;
    int d = ms - m_nBaseMs;
    // Borrows a second when the milliseconds fall below the base: from base 900 to 100 one second
    // later, -800 becomes 200 and the span 0, so 0.2 s.
    if (d < 0) {
      d += 1000;
      span -= 1;
    }
    part.data.assign(data, data + length);
    part.seconds = m_nBasePc + span;
    part.milliseconds = d;
    // The next frame's start code is now at the front, where the following search finds it at
    // once.
    Drop(length);
    return true;
  }
}

}  // namespace httph264
