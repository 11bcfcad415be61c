/*
 * Tests four small helpers: folder listing with deletion, a probe for files open for writing, OLE
 * dates, and the rewriting of ATL regular expressions into Perl syntax. The first two work on real
 * files under HOME, which each test makes and removes itself. The other two compare computed
 * values with expected ones, and refused input has to be recognisable as such. The tests share no
 * state, so their order does not matter.
 */
#include "platform/folder_listing.h"
#include "platform/atl_regexp.h"
#include "platform/ole_date.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Both kinds of slash are trimmed from the end, but a path of slashes alone keeps one, so the root
// does not become an empty path. JoinFolder likewise adds no second slash after the root.
TEST(FolderText, TrimAndJoin) {
  const struct {
    const wchar_t* in;
    const wchar_t* trimmed;
  } cases[] = {{L"/up\\\\", L"/up"}, {L"/up//", L"/up"}, {L"/up", L"/up"}, {L"/", L"/"}, {L"///", L"/"}, {L"", L""}};
  for (const auto& c : cases) EXPECT_EQ(platform::TrimFolder(c.in), c.trimmed) << platform::WideToUtf8(c.in);
  EXPECT_EQ(platform::JoinFolder(L"/up", L"a.jpg"), L"/up/a.jpg");
  EXPECT_EQ(platform::JoinFolder(L"/", L"a.jpg"), L"/a.jpg");
}

TEST(FolderListing, KindsTimesAndDeletion) {
  const fs::path dir = fs::path(std::getenv("HOME")) / "listing";
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  // The temporary stream is closed at the end of this statement, so the 5 bytes are in the file
  // before it is listed.
  std::ofstream(dir / "file") << "12345";
  fs::create_symlink(dir / "file", dir / "link");
  // Opening a fifo for reading can wait for a writer, so this entry also checks that listing a
  // folder does not hang on one.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A modification time set back makes the file that old, whatever its birth time.
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);

  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(platform::Utf8ToWide(dir.string()), entries));
  std::map<std::wstring, platform::FolderEntry> byName;
  // The order of a folder's entries is not fixed, so they are looked up by name.
  for (const auto& e : entries) byName.emplace(e.name, e);
  ASSERT_EQ(byName.size(), 6u);  // ".", "..", sub, file, link, fifo
  EXPECT_EQ(byName.at(L"sub").kind, platform::FolderEntryKind::kDirectory);
  EXPECT_EQ(byName.at(L"file").kind, platform::FolderEntryKind::kRegular);
  EXPECT_EQ(byName.at(L"file").size, 5u);
  EXPECT_EQ(byName.at(L"file").created, 1000000000);
  // The link points to a regular file but is not reported as one: the entry itself is judged, not
  // its target.
  EXPECT_EQ(byName.at(L"link").kind, platform::FolderEntryKind::kOther);
  EXPECT_EQ(byName.at(L"fifo").kind, platform::FolderEntryKind::kOther);
  // A path that is not a folder fails, just as an absent one does.
  EXPECT_FALSE(platform::ListFolder(platform::Utf8ToWide((dir / "file").string()), entries));
  EXPECT_FALSE(platform::ListFolder(platform::Utf8ToWide((dir / "absent").string()), entries));

  const std::wstring folder = platform::Utf8ToWide(dir.string());
  EXPECT_FALSE(platform::DeleteFileInFolder(folder, L"sub"));  // folders stay
  // This path does lead back to the existing file. It is refused because the name must be a plain
  // one inside the folder.
  EXPECT_FALSE(platform::DeleteFileInFolder(folder, L"../listing/file"));
  EXPECT_TRUE(platform::DeleteFileInFolder(folder, L"link"));  // the link, not its target
  EXPECT_TRUE(fs::exists(dir / "file"));
  EXPECT_TRUE(platform::DeleteFileInFolder(folder, L"file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  fs::remove_all(dir);
}

TEST(FileUseProbe, WriterHoldsTheFile) {
  const fs::path path = fs::path(std::getenv("HOME")) / "in_use";
  const std::wstring wide = platform::Utf8ToWide(path.string());
  platform::CFileUseProbe probe;
  {
    std::ofstream writer(path);
    writer << "x";
    // The stream is still open for writing here. The flush only brings the byte into the file;
    // what the probe answers to is the open writer.
    writer.flush();
    EXPECT_TRUE(probe.IsInUse(wide));
  }
  EXPECT_FALSE(probe.IsInUse(wide));
  const int reader = ::open(path.c_str(), O_RDONLY);
  EXPECT_FALSE(probe.IsInUse(wide));  // readers do not count
  ::close(reader);
  // An absent file counts as not in use, so a caller cannot tell it from an idle one.
  EXPECT_FALSE(probe.IsInUse(platform::Utf8ToWide((path.string() + ".absent"))));
  fs::remove(path);
}

TEST(OleDateTime, FieldsDifferencesAndRange) {
  using platform::COleDateTime;
  const COleDateTime a = COleDateTime::FromFields(2012, 3, 15, 9, 30, 1);
  ASSERT_TRUE(a.IsValid());
  EXPECT_DOUBLE_EQ(COleDateTime::FromFields(1899, 12, 30, 0, 0, 0).GetDays(), 0.0);
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2, and noon adds 0.5.
  EXPECT_DOUBLE_EQ(COleDateTime::FromFields(1900, 1, 1, 12, 0, 0).GetDays(), 2.5);
  // Before day 0 the whole part counts days backwards while the fraction still gives the time of
  // day: one day earlier at 06:00 is -1 with 0.25 behind it, written -1.25 and not -0.75.
  EXPECT_DOUBLE_EQ(COleDateTime::FromFields(1899, 12, 29, 6, 0, 0).GetDays(), -1.25);
  EXPECT_EQ(a.GetYear(), 2012);
  EXPECT_EQ(a.GetMonth(), 3);
  EXPECT_EQ(a.GetDay(), 15);
  EXPECT_EQ(a.GetHour(), 9);
  EXPECT_EQ(a.GetMinute(), 30);
  EXPECT_EQ(a.GetSecond(), 1);
  const COleDateTime b = a.AddSeconds(30 * 86400 + 299);
  EXPECT_EQ(platform::DiffSeconds(b, a), 30 * 86400 + 299);
  EXPECT_EQ(platform::DiffSeconds(a, b), -(30 * 86400 + 299));
  // 30 days after 15 March is 14 April, and 299 seconds after 09:30:01 is 09:35:00.
  EXPECT_EQ(b, COleDateTime::FromFields(2012, 4, 14, 9, 35, 0));
  // Crosses day 0: 06:00 plus 23 hours is 05:00 on the next day. Adding the fraction straight to
  // the stored value would give about -0.29, which reads as 07:00.
  EXPECT_EQ(COleDateTime::FromFields(1899, 12, 29, 6, 0, 0).AddSeconds(86400 - 3600).GetHour(), 5);
  EXPECT_FALSE(COleDateTime::FromFields(2012, 2, 30, 0, 0, 0).IsValid());
  EXPECT_TRUE(COleDateTime::FromFields(2012, 2, 29, 0, 0, 0).IsValid());
  // 2100 is divisible by 100 but not by 400, so it is no leap year.
  EXPECT_FALSE(COleDateTime::FromFields(2100, 2, 29, 0, 0, 0).IsValid());
  EXPECT_FALSE(COleDateTime::FromFields(99, 1, 1, 0, 0, 0).IsValid());
  EXPECT_FALSE(COleDateTime::FromFields(10000, 1, 1, 0, 0, 0).IsValid());
  // The sum is checked against the range too, not just the fields at the start.
  EXPECT_FALSE(COleDateTime::FromFields(9999, 12, 31, 23, 59, 59).AddSeconds(1).IsValid());
  // A difference with a default-made value is 0, the same as for two equal times.
  EXPECT_EQ(platform::DiffSeconds(a, COleDateTime()), 0);
}

// Braces capture in ATL syntax and plain parentheses only group. Parentheses therefore become
// (?:...) and braces become (...), which keeps the numbers: {{a}(b){c}} has three groups, with c
// as the third.
TEST(AtlRegExp, RewriteKeepsGroupNumbers) {
  const struct {
    const wchar_t* atl;
    const wchar_t* perl;  // null: malformed
    unsigned groups;
  } cases[] = {
      {LR"(^{\d\d}_{\d+}\.jpg$)", LR"(^([0-9][0-9])_([0-9]+)\.jpg\z)", 2},
      {LR"((a|b){\z}!x)", LR"((?:a|b)((?:[0-9]+))(?!x))", 1},
      {LR"({[^a-c\]]}[0-9]*?)", LR"(([^a-c\]])[0-9]*?)", 1},
      {LR"(\a\b\c\h\w\n\q)", LR"([a-zA-Z0-9][ \t][a-zA-Z][0-9a-fA-F](?:[a-zA-Z]+)(?:\r|\r?\n)(?:"[^"]*"|'[^']*'))", 0},
      {LR"(a^b$c$)", LR"(a\^b\$c\z)", 0},
      {LR"({{a}(b){c}})", LR"(((a)(?:b)(c)))", 3},
      {LR"(\t\{x)", LR"(t\{x)", 0},
      {LR"({a)", nullptr, 0},
      {LR"(a})", nullptr, 0},
      {LR"([abc)", nullptr, 0},
      {LR"([])", nullptr, 0},
      {LR"(a\)", nullptr, 0},
      {LR"(a!)", nullptr, 0},
  };
  std::wstring perl;
  unsigned groups = 0;
  EXPECT_TRUE(platform::TranslateAtlRegExp(std::wstring(150, L'(') + std::wstring(150, L')'), perl, groups));
  // Nesting 150 deep is accepted and 5000 is refused, so a hostile depth gives false and does not
  // exhaust the stack.
  EXPECT_FALSE(platform::TranslateAtlRegExp(std::wstring(5000, L'{') + std::wstring(5000, L'}'), perl, groups));
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.atl));
    std::wstring perl;
    // Starts at a count that no case expects, so a pattern with 0 groups shows that the count was
    // really written.
    unsigned groups = 99;
    const bool ok = platform::TranslateAtlRegExp(c.atl, perl, groups);
    ASSERT_EQ(ok, c.perl != nullptr);
    if (!ok) continue;
    EXPECT_EQ(platform::WideToUtf8(perl), platform::WideToUtf8(c.perl));
    EXPECT_EQ(groups, c.groups);
  }
}

}  // namespace
