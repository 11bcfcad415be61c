// The event-data file parser: reads the RIFF "SNCF" files of one event, hands every picture to
// the folder thread as JPEG with the time its text headers give, keeps the three event times,
// and lists each file's frames with a time for each. MPEG-4 coded files are decoded, their
// pictures re-encoded as JPEG, and the file is replaced by an empty JPEG-coded container.
//
// A build that takes further codecs derives from CParser: ParseCodedFile, TakesJpegPass and
// OffsetTime are its hooks, and the container, text-header and delivery helpers are shared.
#pragma once

#include "platform/clock.h"
#include "platform/ole_date.h"
#include "platform/systemtime.h"

#include "KestraLib/TimeStamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace events {

class CEventBinaryThread;
class CByteFile;

class CParser {
 public:
  struct SnchHeader {
    std::uint32_t word[4];
    char text[5][32];  // the fifth: the event's camera date-time "YYYY-MM-DD Www HH:MM:SS"
  };
  struct MovhHeader {
    std::uint32_t codec;  // four-character code in reading order: "mpeg", "jpeg", ...
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rate;
  };
  struct FrameEntry {
    std::uint32_t position = 0;  // file offset of the frame data
    std::uint32_t size = 0;
    SYSTEMTIME time;
  };

  CParser();
  virtual ~CParser();
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // Parses the event's files in order; false when paths is null, count is not above 0, or a
  // file cannot be opened or does not hold a valid container.
  virtual bool Parse(const std::wstring* paths, int count);
  virtual int GetFrameCount(int file) const;
  virtual bool GetFrame(int file, int frame, FrameEntry& entry) const;
  virtual void GetStreamInfo(int& first, int& second) const;

  platform::COleDateTime groupTime;  // set by the caller, not read
  int frameRate = 0;
  int pictureCount = 0;
  platform::TimeB64 firstPicture{};
  platform::TimeB64 eventPicture{};
  platform::TimeB64 lastPicture{};
  std::int64_t baseStamp = -1;
  platform::COleDateTime baseTime;
  int firstSeen = 0;
  int alarmSeen = 0;
  CEventBinaryThread* owner = nullptr;

  static constexpr std::uint32_t FourCc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
  }
  static constexpr std::size_t kJpegBufferSize = 4194304;
  static constexpr std::size_t kContainerSize = 252;

 protected:
  enum class Pass { kJpeg, kMpeg4, kH264 };

  // After the JPEG pass of a file: the codec's own pass (here MPEG-4).
  virtual void ParseCodedFile(int file, CByteFile& source, const std::wstring& path,
                              const SnchHeader& snch, const MovhHeader& movh);
  // Whether the JPEG pass hands out the frames of a file with this codec.
  virtual bool TakesJpegPass(const MovhHeader& movh) const;
  // The picture's time from its stamp: updates the base and gives t and ms; false for no time.
  virtual bool OffsetTime(std::int64_t stamp, Pass pass, const platform::COleDateTime& cameraTime,
                          platform::COleDateTime& t, int& ms);

  // Step by step, as the codec passes share them.
  bool ReadContainer(SYSTEMTIME& cameraTime, SnchHeader& snch, CByteFile& file, bool& cameraTimeSet,
                     std::vector<FrameEntry>& frames, MovhHeader& movh);
  bool ReadFirstCamTim(CByteFile& file, std::uint32_t position, char (&text)[32]);
  static SYSTEMTIME ParseCamTimText(const char (&text)[32]);
  void ReadFrameRate(CByteFile& file, std::uint32_t position, MovhHeader& movh);
  void ParseJpeg(int file, CByteFile& source, const MovhHeader& movh);
  void ParseMpeg4(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                  const MovhHeader& movh);
  void AssignFrameTimes(const SYSTEMTIME& cameraTime, std::uint32_t rate);

  // The time of a frame or piece from its text headers (none when it has no readable time);
  // also takes the alarm and updates the three event times.
  std::optional<KestraLib::CTimeStamp> PictureTime(const char* text, std::size_t length, Pass pass);
  // The container that replaces a decoded file: header list, empty frame list, empty index.
  static std::vector<std::uint8_t> EmptyContainer(const SnchHeader& snch, const MovhHeader& movh);
  void Deliver(const std::uint8_t* bytes, std::size_t size, const KestraLib::CTimeStamp& time);
  std::vector<std::vector<FrameEntry>>& Files();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// A regular file opened for reading (never through a link, never blocking), read by offset
// and checked against its size.
class CByteFile {
 public:
  explicit CByteFile(const std::wstring& path);
  ~CByteFile();
  CByteFile(const CByteFile&) = delete;
  CByteFile& operator=(const CByteFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  std::uint64_t Size() const { return m_size; }
  // Exactly size bytes at offset; false when they are not all in the file.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) const;
  // Up to size bytes at offset; the count read.
  std::size_t ReadSomeAt(std::uint64_t offset, void* out, std::size_t size) const;

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

}  // namespace events
