/*
 * Handles coded container files by codec: mpeg goes to the base parser, h264 is parsed here, and
 * the rest belong to the JPEG pass. For h264, each frame entry is read whole, cut into pictures at
 * its text headers, timed from the header text, decoded, encoded again as JPEG and delivered. The
 * file is then replaced by an empty container, whose temporary is created before any picture goes
 * out and committed after the last. OffsetTime keeps its time base in members, so its result
 * depends on the order of the calls.
 */
#include "events/EventFeedSx.h"

#include "DecodeH264/DecoderH264.h"
#include "KestraLib/Exception.h"
#include "imaging/JpegEncoder.h"
#include "media/h264.h"
#include "platform/image.h"
#include "platform/pending_file.h"
#include "platform/text.h"

#include <cstring>
#include <thread>

namespace events {

namespace {

// The settings of the tree's DIB-to-JPEG conversion: libjpeg's default quality, 4:2:0.
constexpr imaging::CJpegSettings kJpegSettings{75, imaging::EChroma::k420};

// Both bytes must match: payload type 5 is unregistered user data, and other SEI messages do not
// count as text headers.
constexpr std::uint8_t kTextHeaderUnit = 0x06;  // SEI
constexpr std::uint8_t kTextHeaderType = 5;
// The whole byte is compared, so a slice with another reference indicator, such as 0x65, does not
// start a picture.
constexpr std::uint8_t kIdrSlice = 0x25;  // reference indicator 1, type 5
constexpr std::uint8_t kSlice = 0x21;     // reference indicator 1, type 1

}  // namespace

// Marks a picture whose header gave no time; ParseH264 compares against it and does not deliver
// such a picture.
KestraLib::CTimeStamp CParserSx::PresetTime() { return KestraLib::CTimeStamp(2010, 1, 1, 0, 0, 0, 0); }

// Must stay the exact complement of the two branches in ParseCodedFile, which does nothing for any
// other codec.
bool CParserSx::TakesJpegPass(const MovhHeader& movh) const {
  return movh.codec != FourCc("mpeg") && movh.codec != FourCc("h264");
}

void CParserSx::ParseCodedFile(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                               const MovhHeader& movh) {
  if (movh.codec == FourCc("mpeg"))
    CParser::ParseCodedFile(file, source, path, snch, movh);
  else if (movh.codec == FourCc("h264"))
    ParseH264(file, source, path, snch, movh);
}

// Turns a millisecond counter into a time relative to the first stamp seen. That first call takes
// cameraTime as the base and gives it back with ms 0; later calls ignore cameraTime. With a base
// stamp of 1000, a stamp of 3250 gives d = 2250, so two seconds after the base and ms 250.
bool CParserSx::OffsetTime(std::int64_t stamp, Pass, const platform::COleDateTime& cameraTime,
                           platform::COleDateTime& t, int& ms) {
  const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(stamp));
  if (baseSet == 0) {
    baseSet = 1;
    baseStamp = now;
    prevStamp = now;
    baseTime = cameraTime;
  }
  const std::uint32_t previous = prevStamp;
  prevStamp = now;
  // Unsigned subtraction stays right across a wrap: base 4294967000 and now 954 give d = 1250. The
  // base stamp then becomes 704, so a picture 100 ms later still gets ms 350.
  const std::uint32_t d = now - baseStamp;
  ms = static_cast<int>(d % 1000);
  t = baseTime.AddSeconds(d / 1000);
  if (now < previous) {
    // The counter wrapped or restarted: the base moves to this picture's whole second.
    baseStamp = now - static_cast<std::uint32_t>(ms);
    baseTime = t;
  }
  return true;
}

// Leaves time untouched on failure, so the caller's preset survives. The text ends at the first
// zero byte or at length, whichever comes first, and needs no terminator.
bool CParserSx::ParseSeiText(const std::uint8_t* header, std::size_t length, KestraLib::CTimeStamp& time) {
  std::size_t offset = 0;
  int codeLength = 0;
  if (!FindH264StartCode(header, length, offset, codeLength)) return false;
  const std::size_t begin = offset + static_cast<std::size_t>(codeLength);
  if (begin >= length) return false;
  const char* text = reinterpret_cast<const char*>(header + begin);
  const auto stamp = PictureTime(text, strnlen(text, length - begin), Pass::kH264);
  if (!stamp) return false;
  time = *stamp;
  return true;
}

void CParserSx::ParseH264(int file, CByteFile& source, const std::wstring& path, const SnchHeader& snch,
                          const MovhHeader& movh) {
  // Without the replacement beside the source no picture of the file goes out.
  platform::CPendingFile pending;
  if (!pending.Create(platform::WideToUtf8(path))) return;
  MyCamera::CDecoderH264 decoder(MyCamera::H264Build::kGeneric);
  bool initialised = false;
  bool refused = false;  // the file's parameter sets cannot be read: no more pictures
  const KestraLib::CTimeStamp preset = PresetTime();
  std::vector<std::uint8_t> jpeg(kJpegBufferSize);
  std::vector<std::uint8_t> bytes;
  platform::CImage picture;
  // An entry that is empty or cannot be read is skipped without giving up the rest of the file.
  for (const FrameEntry& entry : Files()[static_cast<std::size_t>(file)]) {
    if (refused) break;
    if (entry.size == 0) continue;
    bytes.resize(entry.size);
    if (!source.ReadAt(entry.position, bytes.data(), bytes.size())) continue;
    H264AccessUnitInfo info;
    ScanH264AccessUnit(bytes.data(), bytes.size(), info);

    // Text headers and picture starts, as start-code positions; one time per picture.
    std::vector<std::size_t> headers;
    std::vector<std::size_t> starts;
    std::vector<KestraLib::CTimeStamp> times;
    bool pictureTaken = false;
    bool headerPending = false;
    std::size_t pos = 0;
    std::size_t offset = 0;
    int codeLength = 0;
    // Only the first matching slice after a text header opens a picture; further slices fall into
    // that picture's byte range. Starts and times grow together, so index k means the same picture
    // in both.
    while (pos < bytes.size() && FindH264StartCode(bytes.data() + pos, bytes.size() - pos, offset, codeLength)) {
      const std::size_t at = pos + offset;
      const std::size_t unit = at + static_cast<std::size_t>(codeLength);
      if (unit >= bytes.size()) break;
      const std::uint8_t h = bytes[unit];
      if (h == kTextHeaderUnit && unit + 1 < bytes.size() && bytes[unit + 1] == kTextHeaderType) {
        if (!pictureTaken && !headers.empty()) headers.pop_back();  // a header no picture took
        headers.push_back(at);
        pictureTaken = false;
        headerPending = true;
      } else if ((h == kIdrSlice || h == kSlice) && headerPending) {
        // A picture's 4-byte start code goes to the decoder in its 3-byte form.
        starts.push_back(codeLength == 4 ? at + 1 : at);
        pictureTaken = true;
        KestraLib::CTimeStamp time = preset;
        // The length stops at the picture's own start code, which keeps slice data out of the
        // text.
        ParseSeiText(bytes.data() + headers.back(), at - headers.back(), time);
        times.push_back(time);
        headerPending = false;
      }
      pos = unit + 1;
    }

    // Done once, on the first entry read. Bytes before the first picture start never reach Decode,
    // so the parameter sets have to be passed separately.
    if (!initialised) {
      std::string sprop;
      if ((info.flags & kH264SpsSeen) != 0 && (info.flags & kH264PpsSeen) != 0)
        BuildSpropParameterSets(bytes.data() + info.spsOffset, static_cast<std::size_t>(info.spsLength),
                                bytes.data() + info.ppsOffset, static_cast<std::size_t>(info.ppsLength), sprop);
      if (!sprop.empty()) {
        const H264SpsInfo sps = ParseH264Sps(sprop);
        if (GetSpsWidth(sps) <= 0 || GetSpsHeight(sps) <= 0) {
          refused = true;
          break;
        }
      }
      decoder.Configure(static_cast<int>(movh.width), static_cast<int>(movh.height), "");
      decoder.SetParameterSets(sprop);
      initialised = true;
    }

    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
      try {
        if (!decoder.Decode(bytes.data() + starts[k], end - starts[k], picture) || picture.GetWidth() == 0) continue;
      } catch (const KestraLib::CException_UserDataError&) {
        continue;
      }
      const std::uint32_t size = imaging::EncodeJpeg(imaging::RowsOf(picture), kJpegSettings, jpeg.data(),
                                                     static_cast<std::uint32_t>(jpeg.size()));
      if (size == 0) continue;
      // The time is tested only after decoding, because later pictures may be predicted from one
      // that is not delivered.
      if (!(times[k] == preset)) Deliver(jpeg.data(), size, times[k]);
    }
    std::this_thread::yield();
  }
  // The entries hold positions in the old content, which the empty container is about to replace.
  Files()[static_cast<std::size_t>(file)].clear();
  // One rename replaces the source; a failure leaves it whole and removes the temporary.
  const std::vector<std::uint8_t> container = EmptyContainer(snch, movh);
  if (pending.Write(container.data(), container.size())) pending.Commit();
}

std::unique_ptr<CParser> CEventBinaryThreadSx::MakeParser() { return std::make_unique<CParserSx>(); }

}  // namespace events
