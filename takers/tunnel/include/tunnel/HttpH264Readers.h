// The readers of the H.264 streams that cameras send as the body of one HTTP GET answer: the
// "--myboundary" multipart stream (one access unit per part, with its length and camera time in
// text headers) and the bare Annex-B stream whose frames carry their camera time as text in an
// SEI NAL unit. Both take the received bytes as they come and hand out complete parts; only
// bytes held are read, so any cut of the stream gives the same parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace httph264 {

// One received unit: the body and its time (seconds since 1970 and milliseconds).
struct StreamPart {
  std::vector<std::uint8_t> data;
  std::int64_t seconds = 0;
  int milliseconds = 0;
};

class CPartReader {
 public:
  // The PC clock in whole seconds since 1970; tests replace it.
  using Clock = std::function<std::int64_t()>;

  explicit CPartReader(Clock clock = {});
  virtual ~CPartReader() = default;

  void Append(const std::uint8_t* bytes, std::size_t length);
  // The next complete part; false when more bytes are needed or after a failure.
  virtual bool Next(StreamPart& part) = 0;

  // The failure that ends the stream (0 when none): (3, -2) for a length beyond the cap.
  int ErrorType() const { return m_nErrorType; }
  int ErrorCode() const { return m_nErrorCode; }
  std::size_t Held() const { return m_held.size() - m_begin; }

 protected:
  const std::uint8_t* Data() const { return m_held.data() + m_begin; }
  void Drop(std::size_t count);
  std::int64_t Now() const;

  int m_nErrorType = 0;
  int m_nErrorCode = 0;

 private:
  Clock m_clock;
  std::vector<std::uint8_t> m_held;
  std::size_t m_begin = 0;
};

// The multipart stream: "--myboundary", header lines ("DataLen", "CamTim", "TimStamp"), an empty
// line, then DataLen body bytes. Bytes before a boundary are dropped. A part without DataLen, with
// DataLen 0, or without CamTim or TimStamp is skipped with its body. A DataLen that is negative or
// above the socket layer's cap fails the stream with (3, -2) before anything is allocated.
class CMultipartH264Reader final : public CPartReader {
 public:
  using CPartReader::CPartReader;
  bool Next(StreamPart& part) override;

  // "%d-%d-%d %s %d:%d:%d" with the word at most 31 characters: seven fields.
  static bool ParseCameraTime(const std::string& text);

 private:
  enum class State { kBoundary, kHeaders, kBody };
  // The part's time from the millisecond counter (anchored on the first part with a camera time).
  void StampPart(StreamPart& part, const std::string& camTim, const std::string& counter);

  State m_state = State::kBoundary;
  std::int64_t m_nBodyLength = 0;
  std::string m_strCamTim, m_strTimStamp;
  bool m_bAnchored = false;
  std::uint32_t m_nBaseCounter = 0, m_nLastCounter = 0;
  std::int64_t m_nBaseSeconds = 0;
};

// The bare stream: a key frame runs from its SPS (00 00 00 01 67) through its SEI (00 00 00 01 66)
// up to the next SPS or SEI, any other frame from its SEI up to the next SPS or SEI. The SEI holds
// "timestamp = " and 17 digits (YYYYMMDDhhmmssmmm). A frame without a readable time text, and one
// whose layout is broken (a second SPS before its SEI), is dropped and the stream goes on.
class CH264StreamReader final : public CPartReader {
 public:
  using CPartReader::CPartReader;
  bool Next(StreamPart& part) override;

  // The start-code search on the bytes given, from offset `from`: the offset of the next
  // 00 00 00 01 whose NAL header (the byte after it, which must be held) is 0x67 or 0x66, or -1
  // with *resume set to where a later search may go on.
  static std::ptrdiff_t FindMarker(const std::uint8_t* bytes, std::size_t length, std::size_t from,
                                   std::size_t* resume);
  enum class End { kFound, kNeedMore, kBroken };
  // A frame-end search that goes on where the last one stopped.
  struct FrameScan {
    bool started = false;
    bool key = false;         // the frame began with an SPS and its SEI has not been passed
    std::size_t next = 1;     // where the search goes on
    std::size_t sei = 0;      // the SEI's offset
  };
  // The frame that begins at offset 0 (a marker): its length once its end is held; kBroken for a
  // second SPS before a key frame's SEI, or a frame beyond 10 MiB.
  static End FindFrameEnd(const std::uint8_t* bytes, std::size_t length, FrameScan& scan, std::size_t* frameLength);
  // The 17 digits after "timestamp = " between the SEI offset and the frame end; false when they
  // are not all there.
  static bool FindTimeText(const std::uint8_t* frame, std::size_t seiOffset, std::size_t frameLength,
                           std::string* text);

 private:
  std::size_t m_nStartScan = 0;
  bool m_bInFrame = false;
  FrameScan m_scan;
  bool m_bAnchored = false;
  int m_nBaseMs = 0;
  std::int64_t m_nBasePc = 0, m_nBaseCamera = 0;
};

// Seconds since 1970 of a calendar date and time read as UTC (only differences matter).
std::int64_t CalendarSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace httph264
