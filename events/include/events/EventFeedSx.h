// The Sx build of the event feed: the event-data parser also takes H.264 event video (a text
// header in an SEI unit before every picture), and the picture times of every codec follow a
// 32-bit millisecond counter that wraps.
#pragma once

#include "events/EventBinaryThread.h"
#include "events/EvnBinaryTaker.h"
#include "events/Parser.h"

#include <cstdint>

namespace events {

class CParserSx : public CParser {
 public:
  int baseSet = 0;
  // The counter's base and last value (these hide the base class's signed base).
  std::uint32_t baseStamp = 0;
  std::uint32_t prevStamp = 0;

  // The preset time of a picture before its text header is read: 2010-01-01 00:00:00.000
  // local time. A picture that keeps it is not delivered.
  static KestraLib::CTimeStamp PresetTime();

 protected:
  void ParseCodedFile(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                      const MovhHeader& movh) override;
  bool TakesJpegPass(const MovhHeader& movh) const override;
  bool OffsetTime(std::int64_t stamp, Pass pass, const platform::COleDateTime& cameraTime, platform::COleDateTime& t,
                  int& ms) override;

  // The time of the text header whose start code lies at header (length bytes up to the
  // picture's start); false when it holds no start code or no readable camera time.
  bool ParseSeiText(const std::uint8_t* header, std::size_t length, KestraLib::CTimeStamp& time);
  void ParseH264(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                 const MovhHeader& movh);
};

class CEventBinaryThreadSx : public CEventBinaryThread {
 public:
  using CEventBinaryThread::CEventBinaryThread;

 protected:
  std::unique_ptr<CParser> MakeParser() override;
};

using CEvnBinaryTakerSx = CEvnBinaryTakerOf<CEventBinaryThreadSx>;

}  // namespace events
