/*
 * Checks reading and writing INI files with the rules of the Windows private profile calls.
 * Reading tests store exact bytes and look values up through the wide-character interface; writing
 * tests change one entry and compare the whole file byte for byte. Files are UTF-8 and names match
 * without regard to case. A writer passes nullopt as value to remove a key, and nullopt as key to
 * remove a section. Both sides must agree on trimming, duplicates and line ends, or an edit would
 * touch a different line than a lookup finds.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Works in a folder named after the running test, so tests do not meet each other's files.
// XDG_DATA_HOME must be set, since the result of getenv goes straight into a path.
class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(std::getenv("XDG_DATA_HOME")) / "profile" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_file = m_dir / "settings.ini";
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Replaces the whole file. The unnamed stream closes at the end of the statement, so the bytes
  // are in place for the next call.
  void Store(const std::string& bytes) const { std::ofstream(m_file, std::ios::binary) << bytes; }
  std::string Contents() const {
    std::ifstream in(m_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The default text differs from an empty string, which lets a test tell a missing key from one
  // with an empty value. The buffer size counts the terminating null, so 512 leaves room for 511
  // units.
  std::wstring Read(std::wstring_view section, std::wstring_view key, std::wstring_view def = L"(default)",
                    std::size_t buffer = 512) const {
    return platform::GetPrivateProfileString(section, key, def, buffer, m_file);
  }

  fs::path m_dir;
  fs::path m_file;
};

// One lookup: the raw UTF-8 file, the names asked for and the wide text expected. The name labels
// a failure in the trace.
struct ReadCase {
  const char* name;
  const char* file;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expected;
};

// Blanks around a value go first, then one pair of matching quotes, so blanks inside the quotes
// survive and a lone quote stays. The search ends with the first section of a matching name: a key
// found just in a later duplicate gives the default.
const ReadCase kReadCases[] = {
    {"plain", "[play]\nspeed=20\n", L"play", L"speed", L"20"},
    {"names_ignore_case", "[Play]\nSpeed20Override=5\n", L"PLAY", L"speed20override", L"5"},
    {"blanks_around_names_and_value", "  [ play ]  \n  speed \t=  two words \t\n", L"play", L"speed",
     L"two words"},
    {"blanks_around_lookup_names", "[play]\nspeed=1\n", L" play ", L" speed ", L"1"},
    {"double_quotes_removed", "[s]\nk=\"  a b  \"\n", L"s", L"k", L"  a b  "},
    {"single_quotes_removed", "[s]\nk='x'\n", L"s", L"k", L"x"},
    {"unmatched_quote_kept", "[s]\nk=\"x\n", L"s", L"k", L"\"x"},
    {"lone_quote_kept", "[s]\nk=\"\n", L"s", L"k", L"\""},
    {"present_empty_value", "[s]\nk=\n", L"s", L"k", L""},
    {"equals_inside_value", "[s]\nk=a=b\n", L"s", L"k", L"a=b"},
    {"missing_key", "[s]\nother=1\n", L"s", L"k", L"(default)"},
    {"missing_section", "[t]\nk=1\n", L"s", L"k", L"(default)"},
    {"key_of_next_section_not_seen", "[s]\n[t]\nk=1\n", L"s", L"k", L"(default)"},
    {"first_duplicate_section_wins", "[s]\nk=1\n[t]\n[S]\nk=2\nonly=3\n", L"s", L"k", L"1"},
    {"second_duplicate_section_not_searched", "[s]\nk=1\n[S]\nonly=3\n", L"s", L"only", L"(default)"},
    {"first_duplicate_key_wins", "[s]\nk=1\nK=2\n", L"s", L"k", L"1"},
    {"comment_is_no_entry", "[s]\n;k=1\n", L"s", L"k", L"(default)"},
    {"entry_before_any_section_ignored", "k=1\n[s]\n", L"s", L"k", L"(default)"},
    {"line_without_equals_ignored", "[s]\nk\n", L"s", L"k", L"(default)"},
    {"crlf_line_ends", "[s]\r\nk=v\r\nz=w\r\n", L"s", L"k", L"v"},
    {"byte_order_mark", "\xEF\xBB\xBF[s]\nk=v\n", L"s", L"k", L"v"},
    {"no_final_line_break", "[s]\nk=v", L"s", L"k", L"v"},
    {"utf8_value", "[s]\nk=\xE6\x97\xA5\xE6\x9C\xAC\n", L"s", L"k", L"\u65e5\u672c"},
    {"section_without_close_bracket", "[s\nk=v\n", L"s", L"k", L"v"},
};

TEST_F(ProfileTest, ReadsWithPrivateProfileRules) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    Store(c.file);
    EXPECT_EQ(Read(c.section, c.key), c.expected);
  }
}

TEST_F(ProfileTest, MissingFileGivesDefaultWithoutTrailingBlanks) {
  // The default loses its trailing blanks but keeps the leading ones. ReadProfileValue takes no
  // default and reports the missing file as no value.
  EXPECT_EQ(Read(L"s", L"k", L"  dflt \t"), L"  dflt");
  EXPECT_FALSE(platform::ReadProfileValue(m_file, L"s", L"k"));
  EXPECT_EQ(platform::GetPrivateProfileInt(L"s", L"k", 2097152, m_file), 2097152);
}

TEST_F(ProfileTest, ValuesAreCutToTheCallersBuffer) {
  // The four bytes at the end of wide encode U+1F600, which counts as two UTF-16 units, so the
  // value is four units long.
  Store("[s]\nlong=" + std::string(600, 'x') + "\nwide=ab\xF0\x9F\x98\x80\n");
  EXPECT_EQ(Read(L"s", L"long"), std::wstring(511, L'x'));
  // Sizes 0 and 1 both leave no room for text beside the terminator.
  EXPECT_EQ(Read(L"s", L"long", L"", 0), L"");
  EXPECT_EQ(Read(L"s", L"long", L"", 1), L"");
  // A character of two UTF-16 units is not cut in half.
  EXPECT_EQ(Read(L"s", L"wide", L"", 4), L"ab");
  // Size 4 leaves three units, enough for ab and half the character, which is dropped whole; size
  // 5 leaves the four units needed.
  EXPECT_EQ(Read(L"s", L"wide", L"", 5), L"ab\U0001F600");
  // A default is cut to the buffer just like a stored value.
  EXPECT_EQ(Read(L"s", L"missing", std::wstring(600, L'd'), 512), std::wstring(511, L'd'));
}

struct IntCase {
  const wchar_t* text;
  std::int32_t expected;
};

TEST(Wtoi, ReadsLikeTheCRuntime) {
  // Digits are read up to the first other character, so 0x10 gives 0, and a sign must stand
  // directly before them. Too large numbers keep their low 32 bits: 2147483648 becomes the
  // smallest int, and 4294967297, which is 2^32 + 1, becomes 1.
  const IntCase cases[] = {
      {L"42", 42},           {L"  -7", -7},          {L"\t+5", 5},           {L"12abc", 12},
      {L"abc", 0},           {L"", 0},               {L"-", 0},              {L"0x10", 0},
      {L"- 3", 0},           {L"007", 7},            {L"2147483647", 2147483647},
      {L"-2147483648", -2147483647 - 1},             {L"2147483648", -2147483647 - 1},
      {L"4294967297", 1},    {L"99999999999999999999", 1661992959},
  };
  for (const IntCase& c : cases) EXPECT_EQ(platform::Wtoi(c.text), c.expected) << std::wstring(c.text).size();
}

TEST_F(ProfileTest, IntegersReadPresentEmptyKeyAsZero) {
  Store("[play]\nbufferSizeForEncodingToJpeg=\nneg=-5\nsp= 12 \n");
  // The key exists with an empty value, which converts to 0; the default of 2097152 is for an
  // absent key.
  EXPECT_EQ(platform::GetPrivateProfileInt(L"play", L"bufferSizeForEncodingToJpeg", 2097152, m_file), 0);
  EXPECT_EQ(platform::GetPrivateProfileInt(L"play", L"neg", 0, m_file), -5);
  EXPECT_EQ(platform::GetPrivateProfileInt(L"play", L"sp", 0, m_file), 12);
  EXPECT_EQ(platform::GetPrivateProfileInt(L"play", L"missing", -3, m_file), -3);
}

TEST_F(ProfileTest, ListsSectionsAndKeysInFileOrder) {
  Store("x=0\n[b]\nk2=1\nk1=2\n;c=3\n[a]\n");
  // The entry x=0 before the first header belongs to no section, and the names come in file order,
  // b before a, not sorted. The comment line is likewise left out of the keys.
  EXPECT_EQ(platform::ReadProfileSectionNames(m_file), (std::vector<std::wstring>{L"b", L"a"}));
  EXPECT_EQ(platform::ReadProfileKeyNames(m_file, L"B"), (std::vector<std::wstring>{L"k2", L"k1"}));
  EXPECT_TRUE(platform::ReadProfileKeyNames(m_file, L"none").empty());
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
  // The first call creates the file and the section, the second adds to the existing section, and
  // the third appends a new section at the end.
  ASSERT_TRUE(platform::WritePrivateProfileString(L"play", L"speed", L"20", m_file));
  ASSERT_TRUE(platform::WritePrivateProfileInt(L"play", L"count", -2, m_file));
  ASSERT_TRUE(platform::WritePrivateProfileString(L"window", L"mode", L"\u65e5", m_file));
  EXPECT_EQ(Contents(), "[play]\nspeed=20\ncount=-2\n[window]\nmode=\xE6\x97\xA5\n");
  struct stat info {};
  ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
  // A file created by a write is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineByteForByte) {
  Store("; settings\r\n[play]\r\n  Speed = 1 \r\nodd line\r\n\r\n[window]\r\nx=\"q\"\r\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(L"PLAY", L"speed", L"2", m_file));
  // The changed line keeps the key's spelling from the file, Speed, not the caller's speed, but
  // loses the blanks around name and value. Its CRLF ending stays.
  EXPECT_EQ(Contents(), "; settings\r\n[play]\r\nSpeed=2\r\nodd line\r\n\r\n[window]\r\nx=\"q\"\r\n");
  // A new key goes after the section's last line, before the blank line that ends it.
  ASSERT_TRUE(platform::WritePrivateProfileString(L"play", L"new", L"v", m_file));
  EXPECT_EQ(Contents(), "; settings\r\n[play]\r\nSpeed=2\r\nodd line\r\nnew=v\r\n\r\n[window]\r\nx=\"q\"\r\n");
}

TEST_F(ProfileTest, WriteKeepsByteOrderMark) {
  // The mark stands directly before the first header, so it must be skipped to find the section
  // yet written back in front of it.
  Store("\xEF\xBB\xBF[s]\nk=1\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(L"s", L"k", L"2", m_file));
  EXPECT_EQ(Contents(), "\xEF\xBB\xBF[s]\nk=2\n");
}

TEST_F(ProfileTest, MissingValueRemovesKeyAndMissingKeyRemovesSection) {
  Store("[a]\nk=1\nj=2\n[b]\nm=3\n[c]\nn=4\n");
  // The key is given as K and the section below as B, so removal ignores case as lookups do.
  // Removing a section takes its header and its entries.
  ASSERT_TRUE(platform::WritePrivateProfileString(L"a", L"K", std::nullopt, m_file));
  EXPECT_EQ(Contents(), "[a]\nj=2\n[b]\nm=3\n[c]\nn=4\n");
  ASSERT_TRUE(platform::WritePrivateProfileString(L"B", std::nullopt, std::nullopt, m_file));
  EXPECT_EQ(Contents(), "[a]\nj=2\n[c]\nn=4\n");
  // Removing what is not there succeeds and leaves the file alone.
  ASSERT_TRUE(platform::WritePrivateProfileString(L"a", L"none", std::nullopt, m_file));
  ASSERT_TRUE(platform::WritePrivateProfileString(L"none", std::nullopt, std::nullopt, m_file));
  EXPECT_EQ(Contents(), "[a]\nj=2\n[c]\nn=4\n");
}

TEST_F(ProfileTest, RefusesWhatWouldBreakTheFile) {
  Store("[s]\nk=1\n");
  // Key and value are optional to match the parameters of the write call; the cases here supply
  // both.
  struct Refused {
    const wchar_t* section;
    std::optional<std::wstring_view> key;
    std::optional<std::wstring_view> value;
  };
  // A line break would start a new line, = in a key would move the split, a leading [ or ; would
  // turn the entry into a header or comment, and ] would end a section name early. The null
  // character needs the explicit length 3, or the view would stop before it.
  const Refused cases[] = {
      {L"s", L"k", L"1\n[evil]\nx=y"}, {L"s", L"k", L"a\rb"},         {L"s", L"k=x", L"1"},
      {L"s", L"[k", L"1"},             {L"s", L";k", L"1"},           {L"s]x", L"k", L"1"},
      {L"", L"k", L"1"},               {L"s\n", L"k", L"1"},          {L"s", L"", L"1"},
      {L"s", std::wstring_view(L"k\0x", 3), L"1"},
  };
  for (const Refused& c : cases) EXPECT_FALSE(platform::WritePrivateProfileString(c.section, c.key, c.value, m_file));
  EXPECT_EQ(Contents(), "[s]\nk=1\n");
}

TEST_F(ProfileTest, WriteFailsWithoutFolderAndLeavesNoTemporaryFiles) {
  EXPECT_FALSE(platform::WritePrivateProfileString(L"s", L"k", L"v", m_dir / "missing" / "x.ini"));
  Store("[s]\n");
  // 0640 differs from the 0600 of a new file, so the last check shows that a rewrite keeps the
  // existing mode.
  fs::permissions(m_file, fs::perms(0640));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(platform::WritePrivateProfileInt(L"s", L"k", i, m_file));
  // The one entry is settings.ini itself; five rewrites must leave no helper file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(m_file).permissions(), fs::perms(0640));
}

TEST_F(ProfileTest, WriteThroughSymbolicLinkUpdatesTheTarget) {
  Store("[s]\nk=1\n");
  const fs::path link = m_dir / "link.ini";
  fs::create_symlink(m_file, link);
  ASSERT_TRUE(platform::WritePrivateProfileString(L"s", L"k", L"2", link));
  // The link must survive: a rename onto the link's own name would replace it with a regular file
  // and leave the target at its old value.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(), "[s]\nk=2\n");
}

// A write has to keep the entries already there, so two threads working from the same old contents
// would lose one of the new keys. Four threads with 15 distinct keys each must leave 60.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k)
        platform::WritePrivateProfileInt(L"s", L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k), k, m_file);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(platform::ReadProfileKeyNames(m_file, L"s").size(), std::size_t(kThreads * kKeys));
  // The last thread's last key holds its own index, 14, so values are checked as well as the
  // number of names.
  EXPECT_EQ(platform::GetPrivateProfileInt(L"s", L"t3k14", -1, m_file), 14);
}

}  // namespace
