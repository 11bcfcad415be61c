/*
 * Writes a described record file front to back through a Sink, which either collects the bytes in
 * memory or streams them to disk. Write picks the order of the parts for the layout, while the Put
 * helpers note in a FileLayout where each frame and each length or count word falls. Those places
 * come from the sink's position, so a part's fields are noted before its bytes are put, and the
 * index can be written only after the frames have filled the entries. The remaining functions
 * build records, configuration blocks and sample content to feed it.
 */
#include "recordfixture/RecordFileFixture.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace recordfixture {
namespace {

// Longer text is cut and shorter text is filled with zeros. Text that fills the field exactly gets
// no terminator.
void PutFixed(Bytes& out, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? std::uint8_t(text[i]) : 0);
}

// Where the file goes: collects bytes and tracks the absolute position.
class Sink {
 public:
  virtual ~Sink() = default;
  // The position counts only bytes that pass through here, and moves on only after Write has
  // returned. Offsets in the file rely on it, so derived sinks keep Write private.
  void Put(const Bytes& bytes) {
    if (!bytes.empty()) Write(bytes.data(), bytes.size());
    position_ += bytes.size();
  }
  std::uint64_t Position() const { return position_; }

 protected:
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;

 private:
  std::uint64_t position_ = 0;
};

class MemorySink final : public Sink {
 public:
  Bytes bytes;

 private:
  void Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
  }
};

class FileSink final : public Sink {
 public:
  explicit FileSink(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
    // The buffer has to be set before the first write to the stream. It holds 1 MiB, so many small
    // frames do not each cause a disk write.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  // Reached with an open file only when writing threw before Finish; the result of closing is then
  // ignored, as a destructor should not throw.
  ~FileSink() override {
    if (file_) std::fclose(file_);
  }
  // Buffered bytes may reach the disk only on closing, so a full disk can first show here. The
  // pointer is cleared before the throw so that the destructor does not close the file twice. Call
  // it once, after the last Put.
  void Finish() {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) throw std::runtime_error("cannot write the record file");
  }

 private:
  void Write(const std::uint8_t* data, std::size_t size) override {
    if (std::fwrite(data, 1, size, file_) != size) throw std::runtime_error("short write");
  }
  std::FILE* file_;
};

// "22" becomes "22" and two NULs; a fifth character and those after it are dropped.
std::string Four(std::string text) {
  text.resize(4, '\0');
  return text;
}

// The records of the header (2.2 and later) or of the 340 trailer, with their length fields
// noted at their absolute place (start = absolute offset of the first record).
Bytes EncodeRecords(const std::vector<Record>& records, std::uint64_t start,
                    std::vector<Field>& fields) {
  Bytes out;
  for (const Record& r : records) {
    const std::uint64_t at = start + out.size();
    fields.push_back({"record@" + std::to_string(at) + ".length", at + 2, 4});
    platform::AppendLe16(out, r.tag);
    platform::AppendLe32(out, r.storedLength.value_or(std::uint32_t(r.data.size())));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

// A stream without times gets no record at all, rather than an empty one. Records follow in stream
// order.
std::vector<Record> TimeRecords(const RecordFileContent& content) {
  std::vector<Record> records;
  for (std::uint16_t t = 0; t < 8; ++t) {
    if (!content.streams[t].times.empty()) records.push_back(FrameTimeRecord(t, content.streams[t].times));
  }
  return records;
}

// All eight counts are written, zeros included, 32 bytes in total. They are put in one go at the
// end, so the position stays at the first count during the loop and 4 * t gives each word's place.
void PutCounts(Sink& sink, const RecordFileContent& content, FileLayout& layout) {
  Bytes counts;
  for (int t = 0; t < 8; ++t) {
    layout.fields.push_back({"count[" + std::to_string(t) + "]", sink.Position() + 4 * t, 4});
    platform::AppendLe32(counts, content.streams[t].FrameCount());
  }
  sink.Put(counts);
}

void PutFrames(Sink& sink, const RecordFileContent& content, FileLayout& layout) {
  for (int t = 0; t < 8; ++t) {
    const Stream& s = content.streams[t];
    const std::uint32_t count = s.FrameCount();
    for (std::uint32_t k = 0; k < count; ++k) {
      // One frame is held at a time, which keeps memory low for generated streams.
      const Bytes frame = s.Frame(k);
      // Noted before the Put, while the position is still the frame's first byte.
      layout.entries[t].push_back({std::uint32_t(sink.Position()), std::uint32_t(frame.size())});
      sink.Put(frame);
    }
  }
}

// Rows come from layout.entries, not from the content, stream by stream in frame order. The
// entries must therefore be empty before the file is begun, or leftover ones would be written as
// rows too.
void PutIndex(Sink& sink, FileLayout& layout) {
  Bytes index;
  for (int t = 0; t < 8; ++t) {
    for (std::size_t k = 0; k < layout.entries[t].size(); ++k) {
      const std::string name = "index[" + std::to_string(t) + "][" + std::to_string(k) + "]";
      const std::uint64_t at = sink.Position() + index.size();
      layout.fields.push_back({name + ".offset", at, 4});
      layout.fields.push_back({name + ".size", at + 4, 4});
      platform::AppendLe32(index, layout.entries[t][k].offset);
      platform::AppendLe32(index, layout.entries[t][k].size);
    }
  }
  sink.Put(index);
}

void Write(Sink& sink, const RecordFileContent& content, FileLayout& layout) {
  const std::string version = content.versionText.empty() ? DefaultVersionText(content.layout)
                                                       : Four(content.versionText);
  Bytes start;
  PutFixed(start, Four(content.codecTag), 4);
  PutFixed(start, version, 4);
  layout.fields.push_back({"H", 8, 4});

  switch (content.layout) {
    case Layout::Before22: {
      // There is one count word in this layout, so frames of another stream could not be
      // described. The check comes before the first Put.
      for (int t = 1; t < 8; ++t) {
        if (content.streams[t].FrameCount() != 0)
          throw std::invalid_argument("the layout before 2.2 holds stream 0 only");
      }
      const FixedHeader& f = content.fixed;
      platform::AppendLe32(start, f.headerLength);
      PutFixed(start, f.type, 4);
      PutFixed(start, f.maker, 32);
      PutFixed(start, f.model, 32);
      PutFixed(start, f.cameraName, 64);
      PutFixed(start, f.fromTime, 20);
      PutFixed(start, f.toTime, 20);
      PutFixed(start, std::string(f.unused.begin(), f.unused.end()), 84);
      // The start is still unsent and begins at offset 0, so its size is the absolute offset: 12 +
      // 172 bytes of texts + 84 = 268.
      layout.fields.push_back({"count[0]", start.size(), 4});
      platform::AppendLe32(start, content.streams[0].FrameCount());
      sink.Put(start);
      sink.Put(content.beforeFrames);
      // Taken after the extra bytes, so in a packet recording it is the first packet, not the
      // configurations.
      layout.firstFrame = sink.Position();
      PutFrames(sink, content, layout);
      PutIndex(sink, layout);
      break;
    }
    case Layout::V224:
    case Layout::V22: {
      std::vector<Record> records = content.header;
      // Added before encoding, so that the header length word covers the time records as well.
      for (Record& r : TimeRecords(content)) records.push_back(std::move(r));
      const Bytes header = EncodeRecords(records, 12, layout.fields);
      // The word counts the record bytes only, neither the 12 bytes before them nor the counts
      // after them. The first frame is thus at 12 + H + 32.
      platform::AppendLe32(start, std::uint32_t(header.size()));
      sink.Put(start);
      sink.Put(header);
      PutCounts(sink, content, layout);
      layout.firstFrame = sink.Position();
      PutFrames(sink, content, layout);
      PutIndex(sink, layout);
      break;
    }
    case Layout::V340: {
      const Bytes header = EncodeRecords(content.header, 12, layout.fields);
      platform::AppendLe32(start, std::uint32_t(header.size()));
      sink.Put(start);
      sink.Put(header);
      layout.firstFrame = sink.Position();
      PutFrames(sink, content, layout);
      std::vector<Record> records = TimeRecords(content);
      records.insert(records.end(), content.trailer.begin(), content.trailer.end());
      // The trailer can be encoded only once the frames are out, because its field offsets start
      // at the current position.
      const Bytes trailer = EncodeRecords(records, sink.Position(), layout.fields);
      sink.Put(trailer);
      PutIndex(sink, layout);
      Bytes o;
      // The fixed-size end lets the file be read backwards: the counts are the last 32 bytes, O is
      // the word before them, the counts give the index size at 8 bytes per frame, and O gives the
      // trailer size.
      layout.fields.push_back({"O", sink.Position(), 4});
      platform::AppendLe32(o, std::uint32_t(trailer.size()));
      sink.Put(o);
      PutCounts(sink, content, layout);
      break;
    }
  }
  layout.size = sink.Position();
}

}  // namespace

// The explicit length 4 keeps the NUL in the string; without it the text would end after three
// characters.
std::string DefaultVersionText(Layout layout) {
  switch (layout) {
    case Layout::V340: return std::string("340\0", 4);
    case Layout::V224: return std::string("224\0", 4);
    case Layout::V22: return std::string("220\0", 4);
    case Layout::Before22: return std::string("210\0", 4);
  }
  return {};
}

// 1 January 2024, 12:00:01.100 becomes 43,201,100 ms and the date 0x07E80101. Values are not
// checked against the calendar.
FrameTime MakeFrameTime(int year, int month, int day, int hour, int minute, int second,
                        int millisecond) {
  return {std::uint32_t(hour * 3'600'000 + minute * 60'000 + second * 1000 + millisecond),
          std::uint32_t(year) << 16 | std::uint32_t(month) << 8 | std::uint32_t(day)};
}

// Each UTF-16 unit takes two bytes, low byte first, so "BSIC" gives 8 bytes of data.
Record TextRecord(std::uint16_t tag, std::u16string_view text) {
  Record r{tag, {}, {}};
  for (char16_t c : text) platform::AppendLe16(r.data, std::uint16_t(c));
  return r;
}

Record UInt32Record(std::uint16_t tag, std::uint32_t value) {
  Record r{tag, {}, {}};
  platform::AppendLe32(r.data, value);
  return r;
}

Record OptionRecord(Bytes data) { return Record{255, std::move(data), {}}; }

// The stream number comes first, then 8 bytes per time. Five times make 42 bytes, and the number
// of times is not stored but follows from the record length.
Record FrameTimeRecord(std::uint16_t frameType, const std::vector<FrameTime>& times) {
  Record r{10, {}, {}};
  platform::AppendLe16(r.data, frameType);
  for (const FrameTime& t : times) {
    platform::AppendLe32(r.data, t.msOfDay);
    platform::AppendLe32(r.data, t.date);
  }
  return r;
}

std::vector<Record> BasicInfoRecords(const BasicInfo& info) {
  return {TextRecord(1, info.type),       TextRecord(2, info.maker),
          TextRecord(3, info.model),      TextRecord(4, info.cameraName),
          TextRecord(5, info.fromTime),   TextRecord(6, info.toTime),
          UInt32Record(7, info.height),   UInt32Record(8, info.width),
          UInt32Record(9, info.modelId)};
}

// Lengths are in bytes, twice the number of UTF-16 units. The pair "Audio.Codec" and "G726" alone
// gives a body of 4 + 4 + 22 + 4 + 8 = 42 bytes and a length word of 50, since the 8 bytes of the
// mark and the word itself count too.
Bytes ConfigBlock(const ConfigPairs& pairs, std::optional<std::uint32_t> lengthWord) {
  Bytes body;
  platform::AppendLe32(body, std::uint32_t(pairs.size()));
  for (const auto& [key, value] : pairs) {
    platform::AppendLe32(body, std::uint32_t(key.size() * 2));
    for (char16_t c : key) platform::AppendLe16(body, std::uint16_t(c));
    platform::AppendLe32(body, std::uint32_t(value.size() * 2));
    for (char16_t c : value) platform::AppendLe16(body, std::uint16_t(c));
  }
  Bytes block{'M', 'C', 'F', 'G'};
  platform::AppendLe32(block, lengthWord.value_or(std::uint32_t(8 + body.size())));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// Setting generate is what switches a stream to made frames, even when generatedCount is 0 and
// frames holds some.
std::uint32_t Stream::FrameCount() const {
  return generate ? generatedCount : std::uint32_t(frames.size());
}

// An index past the held frames throws; for generated frames it is passed on unchecked.
Bytes Stream::Frame(std::uint32_t index) const {
  return generate ? generate(index) : frames.at(index);
}

Bytes BuildRecordFile(const RecordFileContent& content, FileLayout* layout) {
  MemorySink sink;
  FileLayout local;
  Write(sink, content, layout ? *layout : local);
  // The move is needed because a member of a local object would otherwise be copied, doubling the
  // memory for a large file.
  return std::move(sink.bytes);
}

// If writing throws, Finish is skipped and the partly written file stays on disk.
FileLayout WriteRecordFile(const std::filesystem::path& path, const RecordFileContent& content) {
  FileSink sink(path);
  FileLayout layout;
  Write(sink, content, layout);
  sink.Finish();
  return layout;
}

Bytes PseudoJpegFrame(std::uint32_t seed, std::size_t size) {
  if (size < 4) size = 4;
  Bytes frame(size);
  // Adding 1 keeps seed 0 from giving a zero state, which the shifts below could never leave. The
  // sum is made in 64 bits, so the largest seed does not wrap to zero either.
  std::uint64_t x = (std::uint64_t{seed} + 1) * 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 2; i + 2 < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The last step is cut short to leave room for the two closing bytes: at size 200 it starts at
    // 194 and copies 4 bytes.
    std::memcpy(frame.data() + i, &x, std::min<std::size_t>(8, size - 2 - i));
  }
  frame[0] = 0xFF;
  frame[1] = 0xD8;
  frame[size - 2] = 0xFF;
  frame[size - 1] = 0xD9;
  return frame;
}

RecordFileContent RichContent(Layout layout, std::string codecTag) {
  RecordFileContent content;
  content.layout = layout;
  content.codecTag = std::move(codecTag);
  if (layout == Layout::Before22) {
    content.fixed.type = "BSIC";
    // The space after \x89 ends the hex escape; a letter from A to F there would be read as part
    // of it.
    content.fixed.maker = "\x83\x4A\x83\x81\x83\x89 Maker";     // "カメラ Maker"
    content.fixed.model = "KX-100";
    content.fixed.cameraName = "\x93\xFC\x8C\xFB \x82\x50";    // "入口 １"
    content.fixed.fromTime = "20240101120000";
    content.fixed.toTime = "20240101120059";
    content.fixed.unused.assign(84, 0xCC);
    // Six frames of 200 to 385 bytes, each of a different size, so a mixed-up index entry shows.
    for (std::uint32_t k = 0; k < 6; ++k)
      content.streams[0].frames.push_back(PseudoJpegFrame(k, 200 + 37 * k));
    return content;
  }
  content.header.push_back(OptionRecord({1, 2, 3, 4, 5}));
  for (Record& r : BasicInfoRecords({u"BSIC", u"Kamera \u30E1\u30FC\u30AB\u30FC",
                                     u"KX-100", u"\u5165\u53E3 Camera 1", u"20240101120000",
                                     u"20240101120059", 640, 480, 0x1234}))
    content.header.push_back(std::move(r));
  content.header.push_back(OptionRecord(ConfigBlock({{u"Motion.DecodeParam.config", u"000001B0"},
                                                  {u"Audio.Codec", u"G726"}})));
  content.header.push_back(OptionRecord({0xEE}));

  for (std::uint32_t k = 0; k < 5; ++k) {
    content.streams[0].frames.push_back(PseudoJpegFrame(k, 300 + 51 * k));
    content.streams[0].times.push_back(MakeFrameTime(2024, 1, 1, 12, 0, int(k), 100 * int(k)));
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    content.streams[1].frames.push_back(Bytes(160 + k, std::uint8_t(0x10 + k)));
    content.streams[1].times.push_back(MakeFrameTime(2024, 1, 1, 12, 0, int(k), 20 * int(k)));
  }
  for (std::uint32_t t = 2; t < 8; ++t) {
    // Even streams get two frames and odd ones get one. The filler names its place: frame 1 of
    // stream 4 is 15 bytes of 0x41.
    for (std::uint32_t k = 0; k < 2 - t % 2; ++k)
      content.streams[t].frames.push_back(Bytes(10 + t + k, std::uint8_t(t << 4 | k)));
  }
  // With one time for two frames the table is incomplete, so the expected answer for this stream
  // is no times.
  content.streams[2].times.push_back(MakeFrameTime(2024, 1, 1, 12, 0, 0, 0));  // one of two
  return content;
}

}  // namespace recordfixture
