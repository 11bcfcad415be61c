// The fixture writer checked byte by byte against layouts worked out by hand from the format,
// so that the reader's tests rest on a writer that is right on its own.
#include "recordfixture/RecordFileFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace recordfixture;

// The last byte is cast before the shift so that 0x80 and above stay out of an int's sign bit.
// Four bytes must be there from at onwards.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

TEST(RecordFileFixture, V224WithOneFrameAndNoHeader) {
  RecordFileContent content;
  content.streams[0].frames.push_back(Bytes(100, 0xAB));
  FileLayout layout;
  const Bytes file = BuildRecordFile(content, &layout);
  ASSERT_EQ(file.size(), 152u);  // 12 + 32 counts + 100 + one 8-byte entry
  EXPECT_EQ(0, std::memcmp(file.data(), "JPEG224\0", 8));
  EXPECT_EQ(Le32(file, 8), 0u);
  EXPECT_EQ(Le32(file, 12), 1u);
  // All eight stream counts are stored, zero for streams without frames, so the first frame starts
  // at 12 + 8 x 4 = 44.
  for (int t = 1; t < 8; ++t) EXPECT_EQ(Le32(file, 12 + 4 * t), 0u);
  EXPECT_EQ(file[44], 0xAB);
  // The index starts right behind the frame, at 44 + 100 = 144, with the offset first and the
  // length second.
  EXPECT_EQ(Le32(file, 144), 44u);
  EXPECT_EQ(Le32(file, 148), 100u);
  EXPECT_EQ(layout.firstFrame, 44u);
}

TEST(RecordFileFixture, V224PutsFrameTimeRecordsAfterTheHeaderRecords) {
  RecordFileContent content;
  content.codecTag = "H264";
  content.header.push_back(OptionRecord({7, 8}));
  content.streams[1].frames = {Bytes{1}, Bytes{2, 3}};
  // The second frame has no time of its own but still takes an 8-byte slot, as the record length
  // below shows.
  content.streams[1].times = {MakeFrameTime(9999, 12, 31, 23, 59, 59, 999), {}};
  const Bytes file = BuildRecordFile(content);
  const std::uint32_t h = Le32(file, 8);
  // The option record takes 6 bytes of head and 2 of data. The frame-time record takes a 6-byte
  // head, 2 bytes that start with the frame type, and two 8-byte times.
  ASSERT_EQ(h, 8u + 6 + 2 + 16);
  EXPECT_EQ(file[12], 255);
  EXPECT_EQ(Le32(file, 14), 2u);
  // The option record ends at 12 + 8 = 20, so the time record starts here.
  EXPECT_EQ(file[20], 10);                 // tag 10
  EXPECT_EQ(Le32(file, 22), 18u);          // 2 + 8 x 2
  EXPECT_EQ(file[26], 1);                  // frame type 1
  // The time of day in milliseconds, one short of a full day of 86,400,000.
  EXPECT_EQ(Le32(file, 28), 86'399'999u);
  // The date packed into one word: 0x270F is 9999, 0x0C is 12 and 0x1F is 31.
  EXPECT_EQ(Le32(file, 32), 0x270F0C1Fu);
  // The counts follow the header, so they move by its length h, and the first frame lands at 12 +
  // h + 32 = h + 44.
  EXPECT_EQ(Le32(file, 12 + h), 0u);       // stream 0
  EXPECT_EQ(Le32(file, 16 + h), 2u);       // stream 1
  // Index: (H + 44, 1), (H + 45, 2) at the end.
  EXPECT_EQ(Le32(file, file.size() - 16), h + 44);
  EXPECT_EQ(Le32(file, file.size() - 8), h + 45);
  EXPECT_EQ(Le32(file, file.size() - 4), 2u);
}

TEST(RecordFileFixture, V340KeepsCountsAndTrailerAtTheEnd) {
  RecordFileContent content;
  content.layout = Layout::V340;
  content.header.push_back(UInt32Record(9, 5));
  content.streams[0].frames = {Bytes(3, 1)};
  content.streams[2].frames = {Bytes(4, 2)};
  const Bytes plain = BuildRecordFile(content);
  // 12 + 10 header + 7 frame bytes + 0 trailer + 16 index + 4 O + 32 counts.
  ASSERT_EQ(plain.size(), 81u);
  EXPECT_EQ(0, std::memcmp(plain.data() + 4, "340\0", 4));
  // The last 36 bytes are O and then the eight counts, so the fields are found by counting back
  // from the end.
  EXPECT_EQ(Le32(plain, 81 - 36), 0u);     // O = 0 without frame times
  EXPECT_EQ(Le32(plain, 81 - 32), 1u);
  EXPECT_EQ(Le32(plain, 81 - 24), 1u);     // stream 2
  // The two index entries lie before O: 81 - 36 - 16 = 81 - 52. The second one, 8 bytes later,
  // gives 22 + 3 = 25.
  EXPECT_EQ(Le32(plain, 81 - 52), 22u);    // first frame at H + 12
  EXPECT_EQ(Le32(plain, 81 - 44), 25u);

  // Only stream 0 gets times, so the trailer holds a single record of 6 + 2 + 8 = 16 bytes, and
  // stream 2 adds none.
  content.streams[0].times = {MakeFrameTime(2024, 2, 1, 9, 5, 3, 7)};
  FileLayout layout;
  const Bytes timed = BuildRecordFile(content, &layout);
  ASSERT_EQ(timed.size(), 81u + 16);
  EXPECT_EQ(Le32(timed, timed.size() - 36), 16u);   // O
  EXPECT_EQ(timed[29], 10);                          // trailer record right after the frames
  EXPECT_EQ(Le32(timed, 29 + 2), 10u);
  // 09:05:03.007 as milliseconds of the day, behind the 6-byte record head and the 2 bytes with
  // the frame type.
  EXPECT_EQ(Le32(timed, 29 + 8), 9u * 3'600'000 + 5 * 60'000 + 3'007);
  // The trailer lies behind the frames, so adding times leaves the frame offsets as they were.
  EXPECT_EQ(layout.entries[2][0].offset, 25u);
}

TEST(RecordFileFixture, Before22HasTheFixedHeader) {
  RecordFileContent content;
  content.layout = Layout::Before22;
  // The explicit length keeps the zero in the middle; built from the literal alone, the string
  // would end at "M".
  content.fixed.maker = std::string("M\0x", 3);
  content.fixed.toTime = std::string(25, '9');  // cut to its 20 bytes
  content.streams[0].frames = {Bytes(5, 0x55)};
  FileLayout layout;
  const Bytes file = BuildRecordFile(content, &layout);
  ASSERT_EQ(file.size(), 272u + 5 + 8);
  EXPECT_EQ(0, std::memcmp(file.data() + 4, "210\0", 4));
  EXPECT_EQ(Le32(file, 8), 256u);
  EXPECT_EQ(file[16], 'M');
  EXPECT_EQ(file[18], 'x');
  EXPECT_EQ(file[164 + 19], '9');
  // The field covers bytes 164 to 183. A 21st character would show up here, in the field that
  // follows.
  EXPECT_EQ(file[184], 0);
  EXPECT_EQ(Le32(file, 268), 1u);
  // The index starts behind the 5 frame bytes, at 272 + 5 = 277, and its offset counts from the
  // start of the file.
  EXPECT_EQ(Le32(file, 277), 272u);
  EXPECT_EQ(layout.firstFrame, 272u);

  // This layout has a single frame count, at 268, so frames in another stream must be refused
  // rather than dropped.
  content.streams[3].frames = {Bytes{1}};
  EXPECT_THROW(BuildRecordFile(content), std::invalid_argument);
}

TEST(RecordFileFixture, ReportsEveryLengthFieldWhereItLies) {
  const RecordFileContent content = RichContent(Layout::V340);
  FileLayout layout;
  const Bytes file = BuildRecordFile(content, &layout);
  std::size_t records = 0, entries = 0;
  for (const Field& f : layout.fields) {
    // A reported field must lie wholly inside the file, so that a test can overwrite it in place.
    ASSERT_LE(f.offset + f.width, file.size()) << f.name;
    // rfind with position 0 tests for a prefix; the comparison adds 1 or 0.
    records += f.name.rfind("record@", 0) == 0;
    entries += f.name.find(".size") != std::string::npos;
  }
  EXPECT_EQ(records, content.header.size() + 3);  // header records and three frame-time records
  std::size_t frames = 0;
  for (const Stream& s : content.streams) frames += s.FrameCount();
  EXPECT_EQ(entries, frames);
  EXPECT_EQ(layout.size, file.size());
}

TEST(RecordFileFixture, StreamsGeneratedFramesToAFile) {
  RecordFileContent content;
  content.streams[0].generatedCount = 3;
  // Called with k = 0, 1 and 2, this gives 1000 + 1001 + 1002 = 3003 bytes. The 24 in the size
  // below is three index entries of 8.
  content.streams[0].generate = [](std::uint32_t k) { return PseudoJpegFrame(k, 1000 + k); };
  const auto path = std::filesystem::path(std::getenv("HOME")) / "generated.rec";
  const FileLayout layout = WriteRecordFile(path, content);
  EXPECT_EQ(std::filesystem::file_size(path), layout.size);
  EXPECT_EQ(layout.size, 44u + 3003 + 24);
  EXPECT_EQ(BuildRecordFile(content).size(), layout.size);
  const Bytes frame = PseudoJpegFrame(2, 1002);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
  // The end marker takes the last two of the 1002 bytes, so the frame has exactly the length asked
  // for.
  EXPECT_EQ(frame[1000], 0xFF);
  EXPECT_EQ(frame[1001], 0xD9);
}

}  // namespace
