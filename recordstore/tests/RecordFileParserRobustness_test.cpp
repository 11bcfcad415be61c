// Record files come from shared folders: every length and offset in them is outside input.
// Truncated and corrupted files must be refused, or read without a single byte outside the
// file; files larger than the main view must read every frame through the moving frame view.
#include "recordstore/RecordFileParser.h"

#include "ParserTestSupport.h"
#include "recordfixture/RecordFileCheck.h"
#include "recordstore/RecordStoreCodes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace recordfixture;
using recordtest::Wide;
using recordtest::WriteBytes;
using recordtest::WriteContent;

// Only the last byte is widened before its shift: the others are promoted to int, where a byte of
// 0x80 or more shifted by 24 would run into the sign bit. Nothing checks the range, so at + 3 must
// lie inside b.
std::uint32_t Le32(const Bytes& b, std::uint64_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, so the file keeps its length and only the chosen
// field changes: 0x01000000 goes in as 00 00 00 01.
void PutLe32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Reads every answer of an open parser; each frame must be the file's bytes at its entry.
void ReadEverything(RecordFileParser& parser, const Bytes& file) {
  // Both getters are asked for each tag, whatever kind of record the file holds under it, so a
  // numeric read of a text record and the reverse are exercised too. Only the reading matters; the
  // answers of a damaged file have no expected value.
  for (std::uint16_t tag = 1; tag <= 9; ++tag) {
    (void)parser.GetTextRecord(tag);
    (void)parser.GetUInt32Record(tag);
  }
  (void)parser.GetHeight();
  (void)parser.GetWidth();
  // Adding the bytes up forces a real read of each one, so a record pointer or length that leaves
  // the mapped file shows up as a fault instead of going unnoticed.
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < parser.OptionCount(); ++i) {
    const auto record = parser.GetOptionRecord(i);
    // A failed ASSERT leaves only this helper, not the test that called it. That is why both
    // callers look at HasFatalFailure() afterwards.
    ASSERT_TRUE(record);
    for (std::uint32_t k = 0; k < record->length; ++k) sum += record->data[k];
  }
  for (std::uint32_t t = 0; t < 8; ++t) {
    for (std::uint32_t k = 0; k < parser.FrameCount(t); ++k) {
      FrameEntry entry;
      ASSERT_EQ(parser.GetFrameEntry(t, k, entry), 0u);
      // The sum is taken in 64 bits: offset 0xFFFFFF00 plus size 0x200 would wrap to 0x100 in 32
      // bits and seem to fit.
      ASSERT_LE(std::uint64_t{entry.offset} + entry.size, file.size());
      const std::uint8_t* bytes = nullptr;
      ASSERT_EQ(parser.GetFrameBytes(entry, bytes), 0u);
      // The caller must pass the bytes that are on disk now, the cut or altered copy and not the
      // good original, because a changed offset may still be valid and then points at other bytes.
      ASSERT_EQ(0, std::memcmp(bytes, file.data() + entry.offset, entry.size)) << t << "/" << k;
      if (const auto time = parser.GetFrameTime(t, k)) sum += time->msOfDay;
    }
  }
  (void)sum;
}

const Layout kLayouts[] = {Layout::V340, Layout::V224, Layout::V22, Layout::Before22};

TEST(RecordFileParserRobustness, EveryPrefixIsRefusedOrReadInsideTheFile) {
  for (const Layout layout : kLayouts) {
    const Bytes full = BuildRecordFile(RichContent(layout));
    const auto path = WriteBytes("prefix.rec", full);
    // The test comes before the decrement, so the body sees size - 1 down to 0. The empty file is
    // included and the whole file is not.
    int opened = 0;
    // Cut the file shorter one byte at a time.
    for (std::size_t n = full.size(); n-- > 0;) {
      // The file is shortened in place rather than written anew for each length. The parser of the
      // round before has gone out of scope by then.
      std::filesystem::resize_file(path, n);
      const Bytes prefix(full.begin(), full.begin() + std::ptrdiff_t(n));
      RecordFileParser parser;
      const std::uint32_t code = parser.Open(Wide(path));
      if (code == 0) {
        ++opened;
        ReadEverything(parser, prefix);
      } else {
        ASSERT_EQ(code, COMERR_BAD_FILE) << "layout " << int(layout) << ", " << n << " bytes";
      }
      if (HasFatalFailure()) return;
    }
    // A cut file loses its index or trailer: hardly any prefix can pass the checks.
    EXPECT_LT(opened, 8) << "layout " << int(layout);
  }
}

// Damages one field at a time and leaves the rest intact, so a wrong answer can be traced to a
// single length, count or offset. Either outcome of Open is accepted, as long as an opened file
// then reads consistently.
TEST(RecordFileParserRobustness, EveryLengthFieldCorruptedIsRefusedOrReadInsideTheFile) {
  for (const Layout layout : kLayouts) {
    FileLayout where;
    const Bytes good = BuildRecordFile(RichContent(layout), &where);
    for (const Field& field : where.fields) {
      const std::uint32_t was = Le32(good, field.offset);
      const std::uint32_t size = std::uint32_t(good.size());
      // The values cover zero, close neighbours of the true value, one index entry (8 bytes) more
      // or less, the file size, and the edges where signed or 32-bit sums turn over. The
      // arithmetic is unsigned, so was - 1 for a zero field becomes 0xFFFFFFFF.
      for (const std::uint32_t value : {0u, 1u, was + 1, was - 1, was + 8, was - 8, size, size - 35,
                                        0x7FFFFFF8u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFAu}) {
        // Writing the true value back would test an undamaged file.
        if (value == was) continue;
        Bytes bad = good;
        PutLe32(bad, field.offset, value);
        RecordFileParser parser;
        const std::uint32_t code = parser.Open(Wide(WriteBytes("corrupt.rec", bad)));
        SCOPED_TRACE(field.name + " = " + std::to_string(value) + ", layout " + std::to_string(int(layout)));
        if (code == 0) {
          ReadEverything(parser, bad);
        } else {
          ASSERT_EQ(code, COMERR_BAD_FILE);
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Unlike the sweep above, these cases allow one outcome only: Open must refuse, since each value
// puts a structure beyond the file or makes it overlap what comes before.
TEST(RecordFileParserRobustness, StructuresOutsideTheFileAreRefused) {
  struct Case {
    const char* name;
    Layout layout;
    const char* field;   // field to set
    std::int64_t value;  // >= 0: the value; < 0: file size + value
  };
  // Some values sit right on an edge. With 12 bytes ahead of the records, H = size - 43 puts the
  // 224 counts at size - 31, one byte short of the 32 that eight counts need; H = size - 11 ends
  // the 340 header at size + 1. A count of 0x20000000 times 8 is 0x100000000, which is 0 in 32
  // bits and would look like an empty index.
  const Case cases[] = {
      {"224 counts past the end", Layout::V224, "H", -43},
      {"224 counts ask for more index than the file holds", Layout::V224, "count[7]", 0x10000000},
      {"224 count wraps 8 x count in 32 bits", Layout::V224, "count[1]", 0x20000000},
      {"224 record runs past the header", Layout::V224, "record@12.length", 0x7FFFFFFF},
      {"224 entry past the end", Layout::V224, "index[0][4].offset", -300},
      {"224 entry size wraps", Layout::V224, "index[1][0].size", 0xFFFFFFFF},
      {"2.2 entry offset past the end", Layout::V22, "index[3][0].offset", 0xFFFFFF00},
      {"340 header past the end", Layout::V340, "H", -11},
      {"340 trailer starts before the first frame", Layout::V340, "O", -30},
      {"340 trailer length wraps", Layout::V340, "O", 0xFFFFFFF0},
      {"340 counts ask for more index than the file holds", Layout::V340, "count[0]", 0x01000000},
      {"340 entry past the end", Layout::V340, "index[7][0].size", -100},
      {"before 2.2 count asks for more index than the file holds", Layout::Before22, "count[0]", 1000},
      {"before 2.2 entry past the end", Layout::Before22, "index[0][5].offset", -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileLayout where;
    Bytes bytes = BuildRecordFile(RichContent(c.layout), &where);
    const auto field = std::find_if(where.fields.begin(), where.fields.end(),
                                    [&](const Field& f) { return f.name == c.field; });
    // The names must match those the fixture gives its fields. Without this check a misspelt name
    // would dereference the end iterator.
    ASSERT_NE(field, where.fields.end());
    // For a 1,000-byte file, -43 becomes 957. The table uses 64-bit values so that 0xFFFFFFFF
    // stays a positive field value and is not taken for -1, an offset from the end.
    PutLe32(bytes, field->offset, std::uint32_t(c.value >= 0 ? c.value : std::int64_t(bytes.size()) + c.value));
    RecordFileParser parser;
    EXPECT_EQ(parser.Open(Wide(WriteBytes("outside.rec", bytes))), COMERR_BAD_FILE);
    EXPECT_FALSE(parser.IsOpen());
  }
  // The fixed header needs 272 bytes even without frames.
  RecordFileContent old;
  old.layout = Layout::Before22;
  Bytes bytes = BuildRecordFile(old);
  // Pins the exact size first, so that dropping one byte below tests 271 against 272 and not some
  // other length.
  ASSERT_EQ(bytes.size(), 272u);
  RecordFileParser parser;
  EXPECT_EQ(parser.Open(Wide(WriteBytes("fixed.rec", bytes))), 0u);
  parser.Close();
  bytes.pop_back();
  EXPECT_EQ(parser.Open(Wide(WriteBytes("fixed.rec", bytes))), COMERR_BAD_FILE);
}

// --- Long indices, read and checked in chunks ------------------------------------------

TEST(RecordFileParserRobustness, AnEntryPastTheEndInAnyPartOfALongIndexIsRefused) {
  // 70,000 entries are 560,000 bytes of index: several chunks of the index read.
  constexpr std::uint32_t kFrames = 70'000;
  for (const Layout layout : {Layout::V340, Layout::V224}) {
    SCOPED_TRACE(layout == Layout::V340 ? "340" : "224");
    RecordFileContent content = RichContent(layout);
    // Replaces the whole stream, so no frames or times from RichContent stay behind beside the
    // generated ones.
    content.streams[0] = Stream{};
    content.streams[0].generatedCount = kFrames;
    // Sizes run from 20 to 26 bytes except for frame 40,000. The largest frame thus lies deep
    // inside the index, and a maximum taken from its first part alone would miss 777.
    content.streams[0].generate = [](std::uint32_t k) { return PseudoJpegFrame(k, k == 40'000 ? 777 : 20 + k % 7); };
    FileLayout where;
    const Bytes good = BuildRecordFile(content, &where);
    RecordFileParser parser;
    // The same parser opens the whole file between damaged ones: what one open read of its
    // index never leaks into the next.
    for (const std::uint32_t k : {0u, 32'767u, 32'768u, 40'000u, 65'536u, kFrames - 1}) {
      // The positions are both ends of the index and places around powers of two: entries 32,767
      // and 32,768 lie on either side of byte 262,144 of the index, at 8 bytes an entry.
      SCOPED_TRACE(k);
      ASSERT_EQ(parser.Open(Wide(WriteBytes("long-index.rec", good))), 0u);
      EXPECT_EQ(parser.FrameCount(0), kFrames);
      EXPECT_EQ(parser.LargestFrame(), 777u);
      FrameEntry entry;
      ASSERT_EQ(parser.GetFrameEntry(0, k, entry), 0u);
      EXPECT_EQ(entry.size, content.streams[0].Frame(k).size());
      parser.Close();

      const std::string name = "index[0][" + std::to_string(k) + "].offset";
      const auto field = std::find_if(where.fields.begin(), where.fields.end(),
                                      [&](const Field& f) { return f.name == name; });
      ASSERT_NE(field, where.fields.end());
      Bytes bad = good;
      // Moves the frame so that it ends exactly one byte past the file: offset + size = file size
      // + 1. This is the smallest overrun a check can miss.
      PutLe32(bad, field->offset, std::uint32_t(bad.size() - entry.size + 1));
      EXPECT_EQ(parser.Open(Wide(WriteBytes("long-index.rec", bad))), COMERR_BAD_FILE);
      EXPECT_FALSE(parser.IsOpen());
      // Entries before the damaged one were valid, yet the refused open must not leave a maximum
      // gathered from them.
      EXPECT_EQ(parser.LargestFrame(), 0u);
    }
    // A short file after the long one reads its own entries, as a fresh parser does.
    const auto shortFile = Wide(WriteContent("short-index.rec", RichContent(layout)));
    RecordFileParser fresh;
    ASSERT_EQ(parser.Open(shortFile), 0u);
    ASSERT_EQ(fresh.Open(shortFile), 0u);
    EXPECT_EQ(parser.LargestFrame(), fresh.LargestFrame());
    for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) {
      // The counts must agree before the inner loop, which uses one parser's count to index both.
      ASSERT_EQ(parser.FrameCount(t), fresh.FrameCount(t));
      for (std::uint32_t i = 0; i < parser.FrameCount(t); ++i) {
        FrameEntry a, b;
        ASSERT_EQ(parser.GetFrameEntry(t, i, a), fresh.GetFrameEntry(t, i, b));
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.size, b.size);
      }
    }
  }
}

// --- Files larger than the main view ------------------------------------------------------

// Frames of about 100 kB whose bytes follow from their index, so a test can check any frame.
Bytes LargeFrame(std::uint32_t k) { return PseudoJpegFrame(k, 97'001 + (k * 7919) % 6'000); }

RecordFileContent LargeContent(Layout layout, std::uint32_t frames) {
  RecordFileContent content = RichContent(layout);
  // Only stream 0 is replaced; the other streams keep their RichContent frames, so the whole-file
  // check still covers them.
  content.streams[0] = Stream{};
  content.streams[0].generatedCount = frames;
  content.streams[0].generate = LargeFrame;
  if (layout != Layout::Before22) {
    // Gives one time per frame, since a table whose length differs from the frame count is not
    // answered. Frame 125 gets 10:02:05.
    for (std::uint32_t k = 0; k < frames; ++k)
      content.streams[0].times.push_back(MakeFrameTime(2024, 3, 1, 10, int(k / 60 % 60), int(k % 60), 0));
  }
  return content;
}

class LargeFile : public testing::TestWithParam<Layout> {};

TEST_P(LargeFile, ReadsLastFirstAndLastAgainAndEveryFrame) {
  const RecordFileContent content = LargeContent(GetParam(), 205);
  const auto path = recordtest::TestDir() / "large.rec";
  const FileLayout layout = WriteRecordFile(path, content);
  // Guards the test itself: 205 frames of at least 97,001 bytes give only 19,885,205 for certain.
  // If the file came to fit the main view, the test would pass without using the frame view.
  ASSERT_GT(layout.size, 20'000'000u);

  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(path)), 0u);
  const std::uint32_t last = parser.FrameCount(0) - 1;
  // Jumps between the ends so the frame view has to move away and come back. Asking for the last
  // frame again after frame 0 shows that a view left from an earlier call is not mistaken for the
  // right one.
  for (const std::uint32_t k : {last, 0u, last, 100u, last - 1, 1u}) {
    FrameEntry entry;
    const std::uint8_t* bytes = nullptr;
    ASSERT_EQ(parser.GetFrameEntry(0, k, entry), 0u);
    ASSERT_EQ(parser.GetFrameBytes(entry, bytes), 0u);
    const Bytes want = LargeFrame(k);
    ASSERT_EQ(entry.size, want.size());
    // The bytes are compared before the next GetFrameBytes call, which may move the view they
    // point into.
    EXPECT_EQ(0, std::memcmp(bytes, want.data(), want.size())) << "frame " << k;
  }
  parser.Close();
  EXPECT_TRUE(ParsedRecordFileMatches(path, content));
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(RecordFileParser, LargeFile,
                         testing::Values(Layout::V340, Layout::V224, Layout::Before22));

TEST(RecordFileParserRobustness, FrameLargerThanTheMainViewReadsWhole) {
  // A largest frame above 16,000,000 bytes must not make every frame look as if it lay in the
  // main view.
  RecordFileContent content;
  content.layout = Layout::V340;
  content.streams[0].generatedCount = 4;
  content.streams[0].generate = [](std::uint32_t k) {
    // Frame 0 lies before the huge frame and frames 2 and 3 lie beyond its 17,000,000 bytes, so
    // small frames are read from both sides of it.
    return PseudoJpegFrame(k, k == 1 ? 17'000'000 : 50'000);
  };
  content.streams[1].frames = {Bytes(999, 0x11)};
  const auto path = recordtest::TestDir() / "huge-frame.rec";
  WriteRecordFile(path, content);
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(path)), 0u);
  EXPECT_EQ(parser.LargestFrame(), 17'000'000u);
  // The huge frame is read twice, once after a far frame and once after another, so its view must
  // be set up anew rather than only on first use.
  for (const std::uint32_t k : {3u, 1u, 0u, 2u, 1u}) {
    FrameEntry entry;
    const std::uint8_t* bytes = nullptr;
    ASSERT_EQ(parser.GetFrameEntry(0, k, entry), 0u);
    ASSERT_EQ(parser.GetFrameBytes(entry, bytes), 0u);
    const Bytes want = content.streams[0].Frame(k);
    EXPECT_EQ(0, std::memcmp(bytes, want.data(), want.size())) << "frame " << k;
  }
  FrameEntry audio;
  const std::uint8_t* bytes = nullptr;
  ASSERT_EQ(parser.GetFrameEntry(1, 0, audio), 0u);
  ASSERT_EQ(parser.GetFrameBytes(audio, bytes), 0u);
  EXPECT_EQ(bytes[998], 0x11);
  parser.Close();
  std::filesystem::remove(path);
}

}  // namespace
