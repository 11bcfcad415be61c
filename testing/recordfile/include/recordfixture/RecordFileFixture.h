// Test-only writer of record files, written from the file format alone and sharing no code
// with the record store, so that the reader and the writer are checked against an
// independent picture of the format. It writes every layout (340, 224, 2.2 and the fixed
// header before 2.2), any header records in any order (also ones that lie about their
// length), frame times, and frames of all eight streams, into memory or straight to a file
// (frames may be generated on demand, for files of any size). It also reports where each
// length and count word lies, so that tests can corrupt them one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recordfixture {

using Bytes = std::vector<std::uint8_t>;

enum class Layout {
  V340,      // "340": header records, frames, then the trailer read from the end
  V224,      // "224": header records with frame-time records, counts, frames, index
  V22,       // "220": as 224; readers take no frame times from it
  Before22,  // "210": fixed 272-byte header with 8-bit texts, stream 0 only
};

// The four version bytes a layout is written with by default.
std::string DefaultVersionText(Layout layout);

// A stored frame time (milliseconds since midnight, year << 16 | month << 8 | day).
struct FrameTime {
  std::uint32_t msOfDay = 0;
  std::uint32_t date = 0;
  bool operator==(const FrameTime&) const = default;
};
FrameTime MakeFrameTime(int year, int month, int day, int hour, int minute, int second,
                        int millisecond);

// One header or trailer record. storedLength, when set, is written as the length word in
// place of data.size() (to make records that lie about their size).
struct Record {
  std::uint16_t tag = 0;
  Bytes data;
  std::optional<std::uint32_t> storedLength;
};

Record TextRecord(std::uint16_t tag, std::u16string_view text);  // UTF-16LE, no terminator
Record UInt32Record(std::uint16_t tag, std::uint32_t value);
Record OptionRecord(Bytes data);                                  // tag 255
Record FrameTimeRecord(std::uint16_t frameType, const std::vector<FrameTime>& times);  // tag 10

struct BasicInfo {
  std::u16string type, maker, model, cameraName, fromTime, toTime;
  std::uint32_t width = 0, height = 0, modelId = 0;
};
// The nine records (tags 1 to 9) of one basic information, as a writer appends them:
// tag 7 holds the height and tag 8 the width.
std::vector<Record> BasicInfoRecords(const BasicInfo& info);

// A configuration block ("MCFG", length word, pair count, pairs of UTF-16LE key and value
// each behind its uint32 byte length). The length word is the whole block's length unless
// given.
using ConfigPairs = std::vector<std::pair<std::u16string, std::u16string>>;
Bytes ConfigBlock(const ConfigPairs& pairs, std::optional<std::uint32_t> lengthWord = {});

// The fixed header of the layout before 2.2: raw 8-bit texts (CP932 bytes), each cut or
// padded with NUL to its field (4, 32, 32, 64, 20 and 20 bytes).
struct FixedHeader {
  std::string type, maker, model, cameraName, fromTime, toTime;
  std::uint32_t headerLength = 256;  // the word at offset 8
  Bytes unused;                      // the 84 bytes at 184, padded with zeros
};

// The frames of one stream (frame type): held, or made on demand by generate(index) for
// generatedCount frames (then frames is ignored). times are written as the stream's
// frame-time record when not empty (224 and 2.2: in the header; 340: in the trailer).
struct Stream {
  std::vector<Bytes> frames;
  std::vector<FrameTime> times;
  std::uint32_t generatedCount = 0;
  std::function<Bytes(std::uint32_t index)> generate;

  std::uint32_t FrameCount() const;
  Bytes Frame(std::uint32_t index) const;
};

struct RecordFileContent {
  Layout layout = Layout::V224;
  std::string codecTag = "JPEG";  // first four bytes (cut or padded with NUL)
  std::string versionText;        // next four bytes; empty: DefaultVersionText(layout)
  std::vector<Record> header;     // header records in file order (2.2 and later)
  std::vector<Record> trailer;    // 340: further trailer records after the frame-time ones
  FixedHeader fixed;              // before 2.2
  std::array<Stream, 8> streams;  // before 2.2: only stream 0 may hold frames
  Bytes beforeFrames;             // before 2.2: bytes between the fixed header and the first
                                  // frame (the packet view's configurations, PacketView.h)
};

// A little-endian length or count word of a written file, by name ("H", "count[3]",
// "O", "record@20.length", "index[0][2].offset", "index[0][2].size").
struct Field {
  std::string name;
  std::uint64_t offset = 0;
  std::uint32_t width = 4;
};

struct IndexEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Where things lie in a written file.
struct FileLayout {
  std::uint64_t size = 0;
  std::uint64_t firstFrame = 0;
  std::array<std::vector<IndexEntry>, 8> entries;
  std::vector<Field> fields;
};

// The whole file in memory.
Bytes BuildRecordFile(const RecordFileContent& content, FileLayout* layout = nullptr);
// Streams the file to disk (generated frames are never all held). Throws on I/O failure.
FileLayout WriteRecordFile(const std::filesystem::path& path, const RecordFileContent& content);

// Ready-made pieces for tests.
// A frame that looks like a JPEG picture (SOI ... EOI) of the given size (at least 4),
// its filler bytes derived from the seed.
Bytes PseudoJpegFrame(std::uint32_t seed, std::size_t size);
// A file of the layout with everything a reader answers: basic information (maker, model
// and camera name with non-ASCII text), opaque option records before and after it, an MCFG
// block, video frames with times, audio frames with times, frames in every other stream
// (stream 2 with fewer times than frames); before 2.2: CP932 texts and stream 0 only.
RecordFileContent RichContent(Layout layout, std::string codecTag = "JPEG");

}  // namespace recordfixture
