/*
 * Works out what a parser should report for a record file written from known content, and compares
 * that with what RecordFileParser returns. ExpectedContent applies the rules of each layout to the
 * content in memory, without reading the file. ParsedRecordFileMatches opens the file, checks
 * codec, texts, sizes, options and frames against that result, and gathers the differences into
 * one failure message.
 */
#include "recordfixture/RecordFileCheck.h"

#include "platform/bytes.h"
#include "platform/text.h"
#include "recordstore/RecordFileParser.h"

#include <cstring>
#include <sstream>

namespace recordfixture {
namespace {

// Zero for a field past the end of the data.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // The first test keeps the unsigned subtraction from wrapping round when at lies past the end.
  return at < b.size() && b.size() - at >= 4 ? platform::LoadLe32(b.data() + at) : 0;
}

std::wstring Utf16LeText(const Bytes& data) {
  std::u16string text;
  // The low byte comes first: 41 00 becomes U+0041. An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  return platform::Utf16ToWide(text);
}

// The field is cut to its width and then at the first NUL, before decoding, so bytes after the NUL
// never reach the text.
std::wstring FixedText(const std::string& field, std::size_t width) {
  std::string text = field.substr(0, width);
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
  return platform::Cp932ToWide(text);
}

std::vector<Record> FrameTimeRecordsOf(const RecordFileContent& content) {
  std::vector<Record> records;
  for (std::uint16_t t = 0; t < 8; ++t) {
    if (!content.streams[t].times.empty()) records.push_back(FrameTimeRecord(t, content.streams[t].times));
  }
  return records;
}

}  // namespace

ExpectedFile ExpectedContent(const RecordFileContent& content) {
  ExpectedFile e;
  // Padding with NULs to four characters lets short or empty tags be compared. A tag that is none
  // of the three gives type 0.
  const std::string tag = (content.codecTag + std::string(4, '\0')).substr(0, 4);
  e.codecType = tag == "JPEG" ? 1 : tag == "MPEG" ? 2 : tag == "H264" ? 3 : 0;
  const std::string version = content.versionText.empty() ? DefaultVersionText(content.layout)
                                                       : (content.versionText + std::string(4, '\0')).substr(0, 4);
  int d[4];
  // The version is taken digit by digit, "2210" giving 2, 2, 1, 0, and a character that is no
  // digit counts as 0.
  for (int i = 0; i < 4; ++i) d[i] = version[i] >= '0' && version[i] <= '9' ? version[i] - '0' : 0;

  for (int t = 0; t < 8; ++t) e.counts[t] = content.streams[t].FrameCount();

  // This layout takes its texts from fixed-width fields and has no records to look through, so the
  // other expected values keep their defaults, apart from the codec type and frame counts set
  // above.
  if (content.layout == Layout::Before22) {
    const FixedHeader& f = content.fixed;
    e.texts = {FixedText(f.type, 4),        FixedText(f.maker, 32),   FixedText(f.model, 32),
               FixedText(f.cameraName, 64), FixedText(f.fromTime, 20), FixedText(f.toTime, 20)};
    return e;
  }

  std::vector<Record> header = content.header;
  std::vector<Record> timeSource;
  // V340 takes frame times from the stream tables followed by the trailer. In the other layouts
  // the stream tables join the header, but only V224 has times expected from them.
  if (content.layout == Layout::V340) {
    timeSource = FrameTimeRecordsOf(content);
    timeSource.insert(timeSource.end(), content.trailer.begin(), content.trailer.end());
  } else {
    for (Record& r : FrameTimeRecordsOf(content)) header.push_back(std::move(r));
    if (content.layout == Layout::V224) {
      for (const Record& r : header) if (r.tag == 10) timeSource.push_back(r);
    }
  }

  // With duplicate tags the first record counts, unlike the time tables below, where the last
  // usable one does.
  auto first = [&](std::uint16_t t) -> const Record* {
    for (const Record& r : header) if (r.tag == t) return &r;
    return nullptr;
  };
  for (std::uint16_t t = 1; t <= 6; ++t) {
    if (const Record* r = first(t)) e.texts[t - 1] = Utf16LeText(r->data);
  }
  auto number = [&](std::uint16_t t) { const Record* r = first(t); return r ? Le32(r->data, 0) : 0u; };
  // True up to version 2.2.1: "2210" passes and "2240" does not. Such files have height and width
  // in exchanged tags when their first text is EVNT, so the texts must be filled in before this
  // point.
  const bool upTo221 = d[0] < 2 || (d[0] == 2 && d[1] < 2) || (d[0] == 2 && d[1] == 2 && d[2] <= 1);
  const bool swap = upTo221 && e.texts[0] == L"EVNT";
  e.height = number(swap ? 8 : 7);
  e.width = number(swap ? 7 : 8);
  e.modelId = number(9);
  for (const Record& r : header) if (r.tag == 255) e.options.push_back(r.data);
  // Trailer options follow those of the header, and this order matters because options are
  // compared by index.
  if (content.layout == Layout::V340) {
    for (const Record& r : content.trailer) if (r.tag == 255) e.options.push_back(r.data);
  }

  std::array<std::optional<std::vector<FrameTime>>, 8> tables;
  for (const Record& r : timeSource) {
    // A usable table has two bytes of stream number and then eight for each frame, so 18 bytes
    // hold two times, at offsets 2 and 10. A record of another length is passed over and leaves an
    // earlier table for its stream in place.
    if (r.tag != 10 || r.data.size() <= 9 || r.data.size() % 8 != 2) continue;
    const unsigned type = r.data[0] | r.data[1] << 8;
    if (type >= 8) continue;
    std::vector<FrameTime> times;
    for (std::size_t i = 2; i + 8 <= r.data.size(); i += 8) times.push_back({Le32(r.data, i), Le32(r.data, i + 4)});
    tables[type] = std::move(times);
  }
  for (int t = 0; t < 8; ++t) {
    // A table counts only if it has one time for each frame: two times for three frames means that
    // no frame of the stream is expected to have one. This also keeps the index k within the table
    // in the comparison later.
    if (tables[t] && tables[t]->size() == e.counts[t]) e.times[t] = tables[t];
  }
  return e;
}

testing::AssertionResult ParsedRecordFileMatches(const std::filesystem::path& path,
                                                 const RecordFileContent& content) {
  RecordFileParser parser;
  if (const std::uint32_t code = parser.Open(platform::Utf8ToWide(path.string())))
    return testing::AssertionFailure() << "open of " << path << " failed with " << code;

  const ExpectedFile e = ExpectedContent(content);
  std::ostringstream out;
  int faults = 0;
  // Counts a difference and starts its line in the message, so the checks can go on after the
  // first one.
  auto fault = [&]() -> std::ostream& { ++faults; return out << "\n  "; };

  if (parser.CodecType() != e.codecType) fault() << "codec type " << parser.CodecType() << ", expected " << e.codecType;
  for (std::uint16_t t = 1; t <= 6; ++t) {
    const std::wstring got = parser.GetTextRecord(t);
    if (got != e.texts[t - 1])
      fault() << "text of tag " << t << " \"" << platform::WideToUtf8(got) << "\", expected \""
              << platform::WideToUtf8(e.texts[t - 1]) << "\"";
  }
  if (parser.GetHeight() != e.height) fault() << "height " << parser.GetHeight() << ", expected " << e.height;
  if (parser.GetWidth() != e.width) fault() << "width " << parser.GetWidth() << ", expected " << e.width;
  if (parser.GetUInt32Record(9) != e.modelId) fault() << "model id " << parser.GetUInt32Record(9) << ", expected " << e.modelId;
  if (parser.OptionCount() != e.options.size()) {
    fault() << "option count " << parser.OptionCount() << ", expected " << e.options.size();
  } else {
    for (std::uint32_t i = 0; i < e.options.size(); ++i) {
      const auto record = parser.GetOptionRecord(i);
      if (!record || Bytes(record->data, record->data + record->length) != e.options[i]) fault() << "option record " << i << " differs";
    }
  }
  for (std::uint32_t t = 0; t < 8; ++t) {
    if (parser.FrameCount(t) != e.counts[t]) {
      fault() << "stream " << t << ": " << parser.FrameCount(t) << " frames, expected " << e.counts[t];
      continue;
    }
    // The limit of 20 stops the frame comparison, so that a badly differing file does not flood
    // the message.
    for (std::uint32_t k = 0; k < e.counts[t] && faults < 20; ++k) {
      FrameEntry entry;
      const std::uint8_t* bytes = nullptr;
      if (const std::uint32_t code = parser.GetFrameEntry(t, k, entry)) {
        fault() << "frame " << t << "/" << k << ": entry code " << code;
        continue;
      }
      if (const std::uint32_t code = parser.GetFrameBytes(entry, bytes)) {
        fault() << "frame " << t << "/" << k << ": bytes code " << code;
        continue;
      }
      const Bytes want = content.streams[t].Frame(k);
      // The sizes are compared first, so memcmp runs only when both sides have the same length.
      if (entry.size != want.size() || std::memcmp(bytes, want.data(), want.size()) != 0)
        fault() << "frame " << t << "/" << k << ": bytes differ (size " << entry.size << ", expected " << want.size() << ")";
      const auto time = parser.GetFrameTime(t, k);
      if (e.times[t].has_value() != time.has_value()) {
        fault() << "frame " << t << "/" << k << (time ? ": has a time, expected none" : ": no time, expected one");
      } else if (time && ((*e.times[t])[k].msOfDay != time->msOfDay || (*e.times[t])[k].date != time->date)) {
        fault() << "frame " << t << "/" << k << ": time differs";
      }
    }
  }
  if (faults) return testing::AssertionFailure() << path << " differs from the content it was written from:" << out.str();
  return testing::AssertionSuccess();
}

}  // namespace recordfixture
