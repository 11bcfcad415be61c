/*
 * Writes small record files with the fixture, opens them with RecordFileParser and compares the
 * answers with the content written or with literal values. A parser goes through Open, which
 * returns 0 or a COMERR code, then its getters, then Close; a closed or refused parser must answer
 * as if empty and can be opened again. Parameterised suites run the same checks over layouts,
 * version texts and the width and height rule. The remaining tests pin single rules: which record
 * wins, when frame times count, which files are refused, and where work folders go. Test files
 * share one folder, so a test that reuses a name overwrites the earlier file.
 */
#include "recordstore/RecordFileParser.h"

#include "ParserTestSupport.h"
#include "recordfixture/RecordFileCheck.h"
#include "recordstore/RecordStoreCodes.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

using namespace recordfixture;
using recordtest::Wide;
using recordtest::WriteBytes;
using recordtest::WriteContent;

// --- Every layout and codec, everything a reader answers --------------------------------

struct LayoutCase {
  // Serves as the test name suffix as well as the file name, so it must be unique and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Layout layout;
  const char* codec;
};

class EveryLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(EveryLayout, AnswersWhatTheFixtureWrote) {
  const RecordFileContent content = RichContent(GetParam().layout, GetParam().codec);
  // The case name keeps the cases from overwriting each other's file. The next test adds "-t" for
  // the same reason.
  const auto path = WriteContent(std::string(GetParam().name) + ".rec", content);
  EXPECT_TRUE(ParsedRecordFileMatches(path, content));
}

TEST_P(EveryLayout, StoredTimesReachTheCallerWhereTheLayoutKeepsThem) {
  const RecordFileContent content = RichContent(GetParam().layout, GetParam().codec);
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent(std::string(GetParam().name) + "-t.rec", content))), 0u);
  // Layouts 2.2 and before 2.2 must report no time even though the content is built by the same
  // fixture call.
  const bool kept = GetParam().layout == Layout::V224 || GetParam().layout == Layout::V340;
  // Only streams 0 and 1 are compared entry by entry; stream 2 is left to the check after the loop
  // because its times do not match its frames in number.
  for (std::uint32_t t = 0; t < 2; ++t) {
    for (std::uint32_t k = 0; k < parser.FrameCount(t); ++k) {
      const auto time = parser.GetFrameTime(t, k);
      // This must be an ASSERT: the line below dereferences the optional, which is only allowed
      // when it holds a value.
      ASSERT_EQ(time.has_value(), kept) << t << "/" << k;
      if (kept) {
        EXPECT_EQ(time->msOfDay, content.streams[t].times[k].msOfDay);
      }
    }
  }
  EXPECT_FALSE(parser.GetFrameTime(2, 0));  // one time for two frames: no table
}

INSTANTIATE_TEST_SUITE_P(
    RecordFileParser, EveryLayout,
    testing::Values(LayoutCase{"v340_jpeg", Layout::V340, "JPEG"},
                    LayoutCase{"v340_h264", Layout::V340, "H264"},
                    LayoutCase{"v224_jpeg", Layout::V224, "JPEG"},
                    LayoutCase{"v224_mpeg", Layout::V224, "MPEG"},
                    LayoutCase{"v22_jpeg", Layout::V22, "JPEG"},
                    LayoutCase{"before22_jpeg", Layout::Before22, "JPEG"},
                    LayoutCase{"before22_mpeg", Layout::Before22, "MPEG"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Basic information --------------------------------------------------------------

TEST(RecordFileParser, OldLayoutTextsAreCp932UpToTheirFirstNul) {
  RecordFileContent content = RichContent(Layout::Before22);
  // The explicit length keeps what follows the NUL: six bytes for three two-byte characters, the
  // NUL, then four bytes of "junk", 11 in all. Built from the bare literal, the string would end
  // at the NUL and the test would prove nothing.
  content.fixed.maker = std::string("\x83\x4A\x83\x81\x83\x89\0junk", 11);
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("v21.rec", content))), 0u);
  EXPECT_EQ(parser.GetTextRecord(1), L"BSIC");
  EXPECT_EQ(parser.GetTextRecord(2), L"\u30AB\u30E1\u30E9");
  EXPECT_EQ(parser.GetTextRecord(4), L"\u5165\u53E3 \uFF11");
  EXPECT_EQ(parser.GetTextRecord(5), L"20240101120000");
  // The height, tag 9 and the option records have no counterpart in the old layout's answers; they
  // read as zero or none instead of failing.
  EXPECT_EQ(parser.GetHeight(), 0u);
  EXPECT_EQ(parser.GetUInt32Record(9), 0u);
  EXPECT_EQ(parser.OptionCount(), 0u);
  EXPECT_FALSE(parser.GetOptionRecord(0));
}

TEST(RecordFileParser, FirstRecordOfATagWinsAndMissingTagsReadEmpty) {
  // Tags 2 and 9 occur twice with different values, and the copies are interleaved, so taking the
  // last one or stopping at the first repeated tag would show.
  RecordFileContent content;
  content.header = {TextRecord(2, u"first"), UInt32Record(9, 7), TextRecord(2, u"second"),
                 UInt32Record(9, 8), Record{7, {0x34, 0x12}, {}}};  // short numeric record
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("dup.rec", content))), 0u);
  EXPECT_EQ(parser.GetTextRecord(2), L"first");
  EXPECT_EQ(parser.GetUInt32Record(9), 7u);
  // A numeric record with only two bytes, 34 12, is read little-endian with the missing high bytes
  // as zero. It is neither refused nor read on into the next record.
  EXPECT_EQ(parser.GetHeight(), 0x1234u);
  EXPECT_EQ(parser.GetTextRecord(3), L"");
  EXPECT_EQ(parser.GetWidth(), 0u);
}

TEST(RecordFileParser, OptionRecordsKeepTheirOrderAroundBasicInformation) {
  RecordFileContent content;
  content.layout = Layout::V340;
  // One option stands before the basic information and two after it, so the option index must
  // count option records alone and not positions in the header.
  content.header.push_back(OptionRecord({'a'}));
  for (Record& r : BasicInfoRecords({u"BSIC", u"m", u"x", u"c", u"f", u"t", 1, 2, 3})) content.header.push_back(r);
  content.header.push_back(OptionRecord({'b', 'b'}));
  content.header.push_back(OptionRecord({}));
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("options.rec", content))), 0u);
  ASSERT_EQ(parser.OptionCount(), 3u);
  EXPECT_EQ(parser.GetOptionRecord(0)->length, 1u);
  EXPECT_EQ(parser.GetOptionRecord(0)->data[0], 'a');
  EXPECT_EQ(parser.GetOptionRecord(1)->length, 2u);
  // An option without data still takes up an index. Its length is 0, so data must not be read.
  EXPECT_EQ(parser.GetOptionRecord(2)->length, 0u);
  EXPECT_FALSE(parser.GetOptionRecord(3));
}

struct SwapCase {
  const char* version;
  const char* type;
  // True when the height comes from tag 8 and the width from tag 7.
  bool swapped;
};

class WidthHeightSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(WidthHeightSwap, OnlyEventRecordingsUpTo221) {
  RecordFileContent content;
  content.versionText = GetParam().version;
  // The version text does not set the layout in the content; 340 needs both. The other versions
  // keep the default layout.
  if (content.versionText == "340") content.layout = Layout::V340;
  // Widens the type from char to char16_t by copying exactly four characters, so each type in the
  // table must be at least that long.
  const std::u16string type(GetParam().type, GetParam().type + 4);
  for (Record& r : BasicInfoRecords({type, u"", u"", u"", u"", u"", 640, 480, 0})) content.header.push_back(r);
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("swap.rec", content))), 0u);
  // Tag 7 holds 480 and tag 8 holds 640.
  EXPECT_EQ(parser.GetHeight(), GetParam().swapped ? 640u : 480u);
  EXPECT_EQ(parser.GetWidth(), GetParam().swapped ? 480u : 640u);
}

// 221 and 222 are the two sides of the version limit. The 221 file of type BSIC shows that the
// version alone does not cause the swap.
INSTANTIATE_TEST_SUITE_P(RecordFileParser, WidthHeightSwap,
                         testing::Values(SwapCase{"220", "EVNT", true}, SwapCase{"221", "EVNT", true},
                                         SwapCase{"222", "EVNT", false}, SwapCase{"224", "EVNT", false},
                                         SwapCase{"340", "EVNT", false}, SwapCase{"221", "BSIC", false}));

// --- Versions and layouts ------------------------------------------------------------

struct VersionCase {
  // A std::string with a given length, because a version may hold a NUL as its fourth character,
  // which a plain C string would lose.
  std::string text;
  // Each of the four characters is one decimal digit, and one that is not a digit counts as zero:
  // "220" with a NUL gives 2200, and "22x9" gives 2 x 1000 + 2 x 100 + 0 + 9 = 2209.
  std::uint32_t number;
  bool timesRead;
};

class VersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, PicksTheLayoutByItsNumber) {
  RecordFileContent content;
  content.versionText = GetParam().text;
  content.streams[0].frames = {Bytes{1, 2}};
  // Exactly one time for the one frame, so the table is complete and its absence can only come
  // from the version.
  content.streams[0].times = {MakeFrameTime(2024, 2, 1, 9, 5, 3, 7)};
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("version.rec", content))), 0u);
  EXPECT_EQ(parser.VersionNumber(), GetParam().number);
  EXPECT_EQ(parser.GetFrameTime(0, 0).has_value(), GetParam().timesRead);
}

INSTANTIATE_TEST_SUITE_P(RecordFileParser, VersionText,
                         testing::Values(VersionCase{std::string("220\0", 4), 2200, false},
                                         VersionCase{"22x9", 2209, false},
                                         VersionCase{std::string("224\0", 4), 2240, true},
                                         VersionCase{std::string("300\0", 4), 3000, true},
                                         VersionCase{"3399", 3399, true}));

TEST(RecordFileParser, VersionTwoWithoutSecondDigitTakesTheFixedHeader) {
  // "2" NUL NUL NUL reads as 2000: not 2.2, so the fixed header (and its count at 268).
  RecordFileContent content = RichContent(Layout::Before22);
  content.versionText = std::string("2\0\0\0", 4);
  const auto path = WriteContent("v2.rec", content);
  EXPECT_TRUE(ParsedRecordFileMatches(path, content));
}

TEST(RecordFileParser, EmptyFilesOfEachLayoutOpen) {
  for (Layout layout : {Layout::V224, Layout::V340, Layout::V22, Layout::Before22}) {
    RecordFileContent content;
    content.layout = layout;
    RecordFileParser parser;
    ASSERT_EQ(parser.Open(Wide(WriteContent("empty.rec", content))), 0u) << int(layout);
    EXPECT_EQ(parser.TotalCount(), 0u);
    FrameEntry entry;
    // Even index 0 is out of range when a stream has no frames.
    EXPECT_EQ(parser.GetFrameEntry(0, 0, entry), COMERR_OUT_OF_RANGE);
  }
  // A 224 file without frames: tag, version, H, records, 32 zero bytes.
  RecordFileContent content;
  content.header = {TextRecord(1, u"BSIC")};
  const Bytes bytes = BuildRecordFile(content);
  // Twelve bytes precede the records, the one text record takes 14, and the eight stream counts
  // take four bytes each.
  EXPECT_EQ(bytes.size(), 12u + 14 + 32);
}

// --- Frame times ---------------------------------------------------------------------

TEST(RecordFileParser, FrameTimeRecordsNeedAValidLengthAndType) {
  // The two times differ by one second, so the answer tells which of two records was used.
  const FrameTime a = MakeFrameTime(2024, 1, 1, 0, 0, 1, 0);
  const FrameTime b = MakeFrameTime(2024, 1, 1, 0, 0, 2, 0);
  struct Case {
    const char* name;
    std::vector<Record> records;
    // An empty optional, written {} in the table, means that no time may be answered.
    std::optional<std::uint32_t> stream0;  // time of frame 0 of stream 0, if any
  };
  Record seventeen = FrameTimeRecord(0, {a, a});
  // Two times make a record of 2 + 2 x 8 = 18 bytes. Cutting it to 17 leaves the second time
  // incomplete, and then the whole record is ignored, including its intact first time.
  seventeen.data.resize(17);
  Record nine = FrameTimeRecord(0, {a});
  nine.data.resize(9);
  const Case cases[] = {
      {"one time (L = 10)", {FrameTimeRecord(0, {a})}, a.msOfDay},
      {"L = 2", {FrameTimeRecord(0, {})}, {}},
      {"L = 9", {nine}, {}},
      {"L = 17", {seventeen}, {}},
      {"type 8", {FrameTimeRecord(8, {a})}, {}},
      {"later record replaces", {FrameTimeRecord(0, {a}), FrameTimeRecord(0, {b})}, b.msOfDay},
      {"bad one does not replace", {FrameTimeRecord(0, {a}), FrameTimeRecord(0, {})}, a.msOfDay},
      {"two times for one frame", {FrameTimeRecord(0, {a, b})}, {}},
  };
  // The same records are placed where each layout keeps its times, in the header for 224 and in
  // the trailer for 340, so both paths must apply the same rules.
  for (const Layout layout : {Layout::V224, Layout::V340}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (layout == Layout::V340 ? " (340)" : " (224)"));
      RecordFileContent content;
      content.layout = layout;
      (layout == Layout::V340 ? content.trailer : content.header) = c.records;
      // One frame, so a table is used only if it holds exactly one time. That is why two valid
      // times yield none.
      content.streams[0].frames = {Bytes{9}};
      RecordFileParser parser;
      ASSERT_EQ(parser.Open(Wide(WriteContent("times.rec", content))), 0u);
      const auto time = parser.GetFrameTime(0, 0);
      ASSERT_EQ(time.has_value(), c.stream0.has_value());
      if (time) {
        EXPECT_EQ(time->msOfDay, *c.stream0);
      }
      // Frame 1 lies past the only frame and stream 8 past the last stream. Both give an empty
      // answer, not an error code.
      EXPECT_FALSE(parser.GetFrameTime(0, 1));
      EXPECT_FALSE(parser.GetFrameTime(8, 0));
    }
  }
}

TEST(RecordFileParser, V340TimesInTheHeaderAreNotTheTrailers) {
  RecordFileContent content;
  content.layout = Layout::V340;
  // The record is valid and would be used in a 224 file. In layout 340 its place in the header is
  // the only reason to ignore it.
  content.header = {FrameTimeRecord(0, {MakeFrameTime(2024, 1, 1, 0, 0, 1, 0)})};
  content.streams[0].frames = {Bytes{9}};
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("v340-header-times.rec", content))), 0u);
  EXPECT_FALSE(parser.GetFrameTime(0, 0));
}

TEST(RecordFrameTime, ValidityAndText) {
  struct Case {
    FrameTime time;
    bool valid;
    const wchar_t* text;
  };
  const Case cases[] = {
      {MakeFrameTime(9999, 12, 31, 23, 59, 59, 999), true, L"99991231235959999"},
      {MakeFrameTime(2024, 2, 1, 9, 5, 3, 7), true, L"20240201090503007"},
      {MakeFrameTime(2024, 2, 1, 24, 0, 0, 0), false, nullptr},
      {MakeFrameTime(10000, 1, 1, 0, 0, 0, 0), false, nullptr},
      {MakeFrameTime(2024, 0, 1, 0, 0, 0, 0), false, nullptr},
      {MakeFrameTime(2024, 13, 1, 0, 0, 0, 0), false, nullptr},
      {MakeFrameTime(2024, 1, 0, 0, 0, 0, 0), false, nullptr},
      {MakeFrameTime(2024, 1, 32, 0, 0, 0, 0), false, nullptr},
      {{}, false, nullptr},
  };
  // The date packs year, month and day as year << 16 | month << 8 | day: 9999 is 0x270F, 12 is
  // 0x0C and 31 is 0x1F. The last millisecond of a day is 24 x 3,600,000 - 1.
  EXPECT_EQ(MakeFrameTime(9999, 12, 31, 23, 59, 59, 999).date, 0x270F0C1Fu);
  EXPECT_EQ(MakeFrameTime(9999, 12, 31, 23, 59, 59, 999).msOfDay, 86'399'999u);
  for (const Case& c : cases) {
    const RecordFrameTime t{c.time.msOfDay, c.time.date};
    EXPECT_EQ(t.IsValid(), c.valid) << t.msOfDay << " " << t.date;
    // Invalid times carry no text in the table, and ToText is not called for them.
    if (c.text) {
      EXPECT_EQ(t.ToText(), c.text);
    }
  }
}

// Compares two ways of formatting over 11 x 4 x 4 x 10 = 1,760 combinations, so ToDigits must pad
// each field with zeros exactly as ToText does.
TEST(RecordFrameTime, DigitsAreTheTextOfEveryValidTime) {
  // Every field at its bounds and where it gains a digit; the text is the reference.
  for (const std::uint32_t year : {0u, 1u, 9u, 10u, 99u, 100u, 999u, 1000u, 1970u, 2024u, 9999u})
    for (const std::uint32_t month : {1u, 9u, 10u, 12u})
      for (const std::uint32_t day : {1u, 9u, 10u, 31u})
        for (const std::uint32_t ms : {0u, 1u, 999u, 1'000u, 59'999u, 60'000u, 3'599'999u, 3'600'000u,
                                       43'200'000u, 86'399'999u}) {
          const RecordFrameTime t{ms, year << 16 | month << 8 | day};
          // Day 31 is combined with month 9 and year 0 is included, so IsValid must check each
          // field's range by itself and not the calendar.
          ASSERT_TRUE(t.IsValid());
          // Room for the 17 digits and no terminator, which is why the string below is built from
          // a pointer range.
          char16_t digits[17];
          t.ToDigits(digits);
          const std::wstring text = t.ToText();
          ASSERT_EQ(text.size(), 17u);
          ASSERT_EQ(std::wstring(digits, digits + 17), text) << year << "/" << month << "/" << day << " " << ms;
        }
}

// --- Open: failures and states ---------------------------------------------------------

TEST(RecordFileParser, OpenRefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t code;
  };
  // Four bytes of codec, four of version and four of H, the shortest start a file can have.
  // Nothing follows it, so even with H = 0 the counts are absent.
  const Bytes twelve{'J', 'P', 'E', 'G', '2', '2', '4', 0, 0, 0, 0, 0};
  // A complete file in which only the codec tag is changed, so the refusal can have no other
  // cause.
  Bytes mjpg = BuildRecordFile(RichContent(Layout::V224));
  std::memcpy(mjpg.data(), "MJPG", 4);
  const Case cases[] = {
      {"empty", {}, COMERR_BAD_FILE},
      {"eleven bytes", Bytes(twelve.begin(), twelve.end() - 1), COMERR_BAD_FILE},
      {"twelve bytes, H = 0", twelve, COMERR_BAD_FILE},
      {"unknown codec tag", mjpg, COMERR_BAD_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileParser parser;
    EXPECT_EQ(parser.Open(Wide(WriteBytes("bad.rec", c.bytes))), c.code);
    EXPECT_FALSE(parser.IsOpen());
    EXPECT_EQ(parser.CodecType(), 0);
    // The path stays after a failed open although the rest of the parser's state is cleared.
    EXPECT_EQ(parser.Path(), Wide(recordtest::TestDir() / "bad.rec"));  // kept
  }
  RecordFileParser parser;
  // An empty name, a missing file and a folder each have their own code, distinct from that of a
  // file with bad content.
  EXPECT_EQ(parser.Open(L""), COMERR_INVALID_ARGUMENT);
  EXPECT_EQ(parser.Open(Wide(recordtest::TestDir() / "absent.rec")), COMERR_NOT_EXIST);
  EXPECT_EQ(parser.Open(Wide(recordtest::TestDir())), COMERR_CANNOT_OPEN);
}

TEST(RecordFileParser, SecondOpenIsRefusedAndKeepsTheFirst) {
  RecordFileParser parser;
  const auto first = WriteContent("first.rec", RichContent(Layout::V224));
  const auto second = WriteContent("second.rec", RichContent(Layout::V340));
  ASSERT_EQ(parser.Open(Wide(first)), 0u);
  EXPECT_EQ(parser.Open(Wide(second)), COMERR_ALREADY_OPEN);
  EXPECT_TRUE(parser.IsOpen());
  EXPECT_EQ(parser.Path(), Wide(first));
  // Five is the first file's count, so the refused open has not replaced the index.
  EXPECT_EQ(parser.FrameCount(0), 5u);
  parser.Close();
  // After Close the getters answer as for an empty file. They remain callable and give no stale
  // values.
  EXPECT_EQ(parser.FrameCount(0), 0u);
  EXPECT_EQ(parser.OptionCount(), 0u);
  EXPECT_EQ(parser.GetTextRecord(2), L"");
  parser.Close();  // closing again is harmless
  EXPECT_EQ(parser.Open(Wide(second)), 0u);
}

TEST(RecordFileParser, FrameEntriesAreCheckedByIndex) {
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("entries.rec", RichContent(Layout::V224)))), 0u);
  // Starts with recognisable values so the check below can tell that a failed call wrote nothing.
  FrameEntry entry{1, 2};
  EXPECT_EQ(parser.GetFrameEntry(0, 5, entry), COMERR_OUT_OF_RANGE);
  EXPECT_EQ(parser.GetFrameEntry(8, 0, entry), COMERR_OUT_OF_RANGE);
  EXPECT_EQ(entry.offset, 1u);  // untouched on failure
  ASSERT_EQ(parser.GetFrameEntry(1, 3, entry), 0u);
  EXPECT_EQ(entry.size, 163u);
  EXPECT_EQ(parser.LargestFrame(), 300u + 4 * 51);
}

TEST(RecordFileParser, CreatingAndOpeningLeaveTheLocaleAlone) {
  // Copied into strings at once, because both calls return pointers into storage that a change of
  // locale may overwrite.
  const std::string codeset = nl_langinfo(CODESET);
  const std::string point = localeconv()->decimal_point;
  {
    RecordFileParser parser;
    // The old layout is chosen because its texts are CP932 and must be converted, the step most
    // likely to depend on a locale.
    ASSERT_EQ(parser.Open(Wide(WriteContent("locale.rec", RichContent(Layout::Before22)))), 0u);
    EXPECT_EQ(parser.GetTextRecord(2).substr(0, 3), L"\u30AB\u30E1\u30E9");
  }
  EXPECT_EQ(nl_langinfo(CODESET), codeset);
  EXPECT_EQ(localeconv()->decimal_point, point);
}

// --- Work folders ----------------------------------------------------------------------

TEST(RecordFileParser, WorkFoldersLieBeneathThePrivateBase) {
  struct Case {
    const char* file;
    const char* folder;  // nullptr: none
  };
  // The folder name is the file name without its last dot and what follows, with outer spaces
  // trimmed. "..." leaves "..", "..x" leaves "." and " .rec" leaves a space that trims to nothing;
  // none of these can name a folder of its own.
  const Case cases[] = {
      {"20240101120000_20240101120059.rec", "20240101120000_20240101120059"},
      {" spaced name .rec", "spaced name"},
      {"no-extension", "no-extension"},
      {"...", nullptr},  // would name the root's parent
      {"..x", nullptr},
      {" .rec", nullptr},
  };
  // Holds the thread id as well as the process id, so it must be computed on the thread that
  // creates the parser.
  const std::string root = "KesRecFiles_" + std::to_string(getpid()) + "_" + std::to_string(gettid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = WriteContent(c.file, RichContent(Layout::V224));
    RecordFileParser parser;
    ASSERT_EQ(parser.Open(Wide(path)), 0u);
    // XDG_RUNTIME_DIR has to be set for this test, since a path cannot be built from the null that
    // getenv gives otherwise.
    EXPECT_EQ(parser.TempRoot(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / root);
    if (c.folder) {
      EXPECT_EQ(parser.FileWorkFolder(), parser.TempRoot() / c.folder);
      EXPECT_TRUE(std::filesystem::is_directory(parser.FileWorkFolder()));
    } else {
      // A name that yields no folder does not stop the file from opening; the work folder is just
      // empty.
      EXPECT_TRUE(parser.FileWorkFolder().empty());
    }
  }
  // The folders are the parser's for its lifetime: a second file keeps the first's.
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(WriteContent("one.rec", RichContent(Layout::V224)))), 0u);
  parser.Close();
  ASSERT_EQ(parser.Open(Wide(WriteContent("two.rec", RichContent(Layout::V224)))), 0u);
  EXPECT_EQ(parser.FileWorkFolder().filename(), "one");
}

}  // namespace
