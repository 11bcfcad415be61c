// XRegex: the matching table, the refused pattern forms and the replay of the fuzz seeds.
#include "XRegexFuzz.h"
#include "fuzzreplay/FuzzReplay.h"
#include "rtsp/XRegex.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct MatchCase {
  const char* name;
  std::string text;
  std::string pattern;
  std::string match;
  int start;
  int end;
  std::string groups;
};

class XRegexMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(XRegexMatch, GivesTextOffsetsAndGroups) {
  const MatchCase& c = GetParam();
  XRegex regex;
  int start = 7, end = 7;
  EXPECT_EQ(regex.Match(c.text, c.pattern, start, end), c.match);
  EXPECT_EQ(start, c.start);
  EXPECT_EQ(end, c.end);
  EXPECT_EQ(regex.GetGroups(), c.groups);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XRegexMatch,
    ::testing::Values(
        // The first occurrence has a gap of the wrong width, the later one is the match.
        MatchCase{"LaterOccurrence", "Idx=12;Idx=345;", R"(Idx=*{\d\d\d};)", "Idx=345;", 7, 15, "345"},
        // Right width but a letter: the search goes on after it.
        MatchCase{"NonDigitSkipped", "Idx=1a3;Idx=456;", R"(Idx=*{\d\d\d};)", "Idx=456;", 8, 16, "456"},
        MatchCase{"NoGroupNeverMatches", "abc", "abc", "", -1, -1, ""},
        // A group after the last literal is never matched: only the leading literal is.
        MatchCase{"TrailingGroup", "xxabc12", R"(abc*{\d\d})", "abc", 2, 5, ""},
        MatchCase{"TwoGroups", "size w=0640,h=480;", R"(w=*{\d\d\d\d},h=*{\d\d\d};)", "w=0640,h=480;", 5, 18,
                  "0640,480"},
        // A failure in the second group starts over from the first literal.
        MatchCase{"SecondGroupFails", "w=06,h=4x;w=07,h=55;", R"(w=*{\d\d},h=*{\d\d};)", "w=07,h=55;", 10, 20,
                  "07,55"},
        MatchCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFport=1a345\r\nport=50000\r\n", "port=*{\\d\\d\\d\\d\\d}\r\n",
                  "port=50000\r\n", 15, 27, "50000"},
        MatchCase{"LeadingLiteralAbsent", "nothing here", R"(Idx=*{\d};)", "", -1, -1, ""},
        // The closing literal must be in the text: a gap of the right width up to the end of
        // the text is no match.
        MatchCase{"ClosingLiteralAbsent", "abc12", R"(abc*{\d\d}xyz)", "", -1, -1, ""},
        MatchCase{"EmptyText", "", R"(a*{\d}b)", "", -1, -1, ""},
        // Refused forms never match, even where the text would fit a lenient reading.
        MatchCase{"OtherToken", "a1b", R"(a*{\x}b)", "", -1, -1, ""},
        MatchCase{"MixedTokens", "a12b", R"(a*{\d\w}b)", "", -1, -1, ""},
        MatchCase{"DoubledBackslash", "a1b", R"(a*{\\d}b)", "", -1, -1, ""},
        MatchCase{"TrailingBackslash", "a1b", R"(a*{\d\}b)", "", -1, -1, ""},
        MatchCase{"TokenWithoutBackslash", "a1b", R"(a*{d}b)", "", -1, -1, ""},
        MatchCase{"LeadingGroup", "1b", R"(*{\d}b)", "", -1, -1, ""}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(XRegex, SecondCallStartsWithEmptyGroupText) {
  XRegex regex;
  int start = 0, end = 0;
  ASSERT_EQ(regex.Match("a12b", R"(a*{\d\d}b)", start, end), "a12b");
  EXPECT_EQ(regex.GetGroups(), "12");
  EXPECT_EQ(regex.Match("a34b", R"(a*{\d\d}b)", start, end), "a34b");
  EXPECT_EQ(regex.GetGroups(), "34");
  EXPECT_EQ(regex.Match("none", R"(a*{\d\d}b)", start, end), "");
  EXPECT_EQ(regex.GetGroups(), "");
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

TEST(XRegex, ParsePatternLists) {
  std::vector<std::string> literals;
  std::vector<XRegex::Group> groups;
  ASSERT_TRUE(XRegex::ParsePattern(R"(Index=*{\d\d},end)", literals, groups));
  EXPECT_EQ(literals, (std::vector<std::string>{"Index=", ",end"}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].width, 2);
  EXPECT_EQ(groups[0].classes, (std::vector<std::string>{"0123456789", "0123456789"}));
  EXPECT_FALSE(XRegex::ParsePattern(R"(*{\d}x)", literals, groups));
  EXPECT_FALSE(XRegex::ParsePattern(R"(a*{\d\\}x)", literals, groups));
}

TEST(XRegex, EndsOnLongRepetitiveText) {
  // Many near-misses of the first literal: every attempt moves the search forward.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "a1a";
  text += "a12b";
  XRegex regex;
  int start = 0, end = 0;
  EXPECT_EQ(regex.Match(text, R"(a*{\d\d}b)", start, end), "a12b");
  EXPECT_EQ(start, 60000);
}

TEST(XRegexFuzzSeeds, Replay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/rtsp/fuzz/corpus/xregex");
  ASSERT_GE(seeds.size(), 5u);
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) rtspfuzz::FuzzXRegex(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 163, 3000, rtspfuzz::FuzzXRegex);
}

}  // namespace
