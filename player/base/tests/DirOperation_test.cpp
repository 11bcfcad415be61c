// The folder tool against real folders: listing order, creation, and deletion that never
// follows a link out of the tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ShellTestFolder.h"
#include "platform/text.h"
#include "base/CDirOperation.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const fs::path& path) { return platform::Utf8ToWide(path.string()); }

// Keeps the reported paths in order and can ask for a cancel after a given number of them. The
// default of -1 never cancels.
class CRecordingListener : public CDirOperation::INotifyListener {
 public:
  explicit CRecordingListener(int cancelAfter = -1) : m_cancelAfter(cancelAfter) {}
  void OnDeleted(const std::wstring& path) override { deleted.push_back(path); }
  int IsCancelled() override {
    ++asked;
    // The limit is compared with the deletions reported so far: with a limit of 1 the answer is 0
    // before the first report and 1 from then on. The cast keeps the comparison signed.
    return m_cancelAfter >= 0 && static_cast<int>(deleted.size()) >= m_cancelAfter ? 1 : 0;
  }
  std::vector<std::wstring> deleted;
  // Counting the questions lets a test tell whether the deletion asks before or after a file goes.
  int asked = 0;

 private:
  int m_cancelAfter;
};

// Shows the result of the last successful Enumerate, since a failed one leaves the list alone.
std::vector<std::wstring> Listed(const CDirOperation& dir) {
  std::vector<std::wstring> names;
  for (std::size_t i = 0; i < dir.GetCount(); ++i) names.push_back(dir.GetAt(i));
  return names;
}

// The names sorted by Python on their UTF-16 big-endian bytes: the reference order.
std::vector<std::wstring> PythonUtf16Sorted(const std::vector<std::wstring>& names) {
  // Names travel as decimal character codes, so neither the shell nor its locale can alter them:
  // L"10" becomes [49,48,], and Python accepts the trailing commas.
  std::string list;
  for (const auto& name : names) {
    list += "[";
    for (wchar_t c : name) list += std::to_string(static_cast<unsigned>(c)) + ",";
    list += "],";
  }
  // The line break inside the command is needed because Python allows no for statement after a
  // semicolon. Big-endian bytes put the high byte of each unit first, so comparing bytes gives the
  // same order as comparing 16-bit units.
  const std::string command =
      "python3 -c \"names=[''.join(map(chr,n)) for n in [" + list +
      "]]\nfor s in sorted(names, key=lambda s: s.encode('utf-16-be')): "
      "print(' '.join(str(ord(c)) for c in s))\"";
  // If popen fails the pointer is null, the loop below is skipped and the result is empty; the
  // caller catches that by comparing sizes.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::wstring> sorted;
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::wstring name;
    // Each output line is one name as numbers. For "49 48" strtoul stops at the blank, which is
    // stepped over, then at the line end, which ends the loop with L"10".
    for (char* at = line; *at != '\0' && *at != '\n';) {
      char* end = nullptr;
      name += static_cast<wchar_t>(std::strtoul(at, &end, 10));
      at = *end == ' ' ? end + 1 : end;
    }
    sorted.push_back(name);
  }
  return sorted;
}

}  // namespace

// A path that does not exist counts as already deleted, but a plain file is refused and must
// survive.
TEST(DirOperation, MissingPathAndFilePath) {
  CShellTestFolder folder("dirop-missing");
  CShellTestFolder::Write(folder / "file.txt", "x");
  CDirOperation missing(Wide(folder / "nothing"));
  EXPECT_FALSE(missing.IsDirectory());
  EXPECT_FALSE(missing.Enumerate());
  EXPECT_TRUE(missing.DeleteTree()) << "nothing to delete is success";

  CDirOperation file(Wide(folder / "file.txt"));
  EXPECT_FALSE(file.IsDirectory());
  EXPECT_FALSE(file.DeleteTree()) << "a file is no folder";
  EXPECT_TRUE(fs::exists(folder / "file.txt"));

  // A failed listing keeps the last one.
  CShellTestFolder::Write(folder / "sub/one.txt", "x");
  CDirOperation dir(Wide(folder / "sub"));
  ASSERT_TRUE(dir.Enumerate());
  fs::remove_all(folder / "sub");
  EXPECT_FALSE(dir.Enumerate());
  EXPECT_EQ(Listed(dir), std::vector<std::wstring>{L"one.txt"});
}

TEST(DirOperation, MakeSureExistsCreatesEveryParent) {
  CShellTestFolder folder("dirop-make");
  CDirOperation deep(Wide(folder / "a/b/c"));
  EXPECT_TRUE(deep.MakeSureExists());
  EXPECT_TRUE(fs::is_directory(folder / "a/b/c"));
  EXPECT_TRUE(deep.MakeSureExists()) << "an existing folder is success";
  CShellTestFolder::Write(folder / "plain", "x");
  // A plain file stands where a parent folder is needed, so the creation must fail and say so.
  CDirOperation throughFile(Wide(folder / "plain/sub"));
  EXPECT_FALSE(throughFile.MakeSureExists());
}

TEST(DirOperation, EnumerateSortsByUtf16CodeUnits) {
  CShellTestFolder folder("dirop-order");
  // U+1F3A5 is stored in UTF-16 as D83C DFA5, so it sorts before U+E000 and U+FF21 although its
  // code point is higher. Names differing only in case need a case-sensitive file system.
  const std::vector<std::wstring> names = {
      L"b", L"B", L"a", L"A", L"\U0001F3A5clip", L"\uFF21clip", L"\uE000", L"\u65e5\u672c", L"10", L"9",
  };
  for (const auto& name : names) {
    if (name == L"9")
      fs::create_directory(folder / platform::WideToUtf8(name));  // folders are listed too
    else
      CShellTestFolder::Write(folder / platform::WideToUtf8(name), "");
  }
  CDirOperation dir(Wide(folder.path()));
  ASSERT_TRUE(dir.Enumerate());
  const auto reference = PythonUtf16Sorted(names);
  // Stops here if Python did not run or lost a name, so that a broken reference is not taken for a
  // wrong listing order.
  ASSERT_EQ(reference.size(), names.size());
  EXPECT_EQ(Listed(dir), reference);
  // The pair that code-point (or UTF-8) order would swap.
  const auto listed = Listed(dir);
  // Gives the position in the listing. A missing name would give the list's size, but the
  // comparison above already covers that.
  const auto at = [&](const std::wstring& n) { return std::find(listed.begin(), listed.end(), n) - listed.begin(); };
  // As units D83C is below FF21; as code points 1F3A5 is above it.
  EXPECT_LT(at(L"\U0001F3A5clip"), at(L"\uFF21clip"));
  EXPECT_LT(at(L"A"), at(L"a"));
}

TEST(DirOperation, EnumerateStopsAtTheMaximum) {
  CShellTestFolder folder("dirop-max");
  for (const char* name : {"e", "d", "c", "b", "a"}) CShellTestFolder::Write(folder / name, "");
  CDirOperation dir(Wide(folder.path()));
  for (unsigned max : {1u, 2u}) {
    // The same object is listed again and again, so the exact counts also show that each listing
    // replaces the one before. Which names make the cut is left open; only their number and order
    // are checked.
    ASSERT_TRUE(dir.Enumerate(max));
    const auto listed = Listed(dir);
    ASSERT_EQ(listed.size(), max);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  }
  // Zero means no limit, and a maximum above the number of entries, such as 9 for 5, is no error.
  ASSERT_TRUE(dir.Enumerate(0));
  EXPECT_EQ(dir.GetCount(), 5u);
  EXPECT_TRUE(dir.Enumerate(9));
  EXPECT_EQ(dir.GetCount(), 5u);
}

// Builds a tree with one of each awkward entry: a read-only file, a write-protected folder, links
// to a folder and to a file outside, and a pipe. All of it must go, while the link targets stay.
TEST(DirOperation, DeleteTreeKeepsWhatALinkPointsTo) {
  CShellTestFolder folder("dirop-tree");
  const fs::path tree = folder / "tree";
  const fs::path outside = folder / "outside";
  CShellTestFolder::Write(outside / "keep.dat", "keep");
  CShellTestFolder::Write(outside / "inner/keep2.dat", "keep");
  CShellTestFolder::Write(tree / "readonly.dat", "r");
  chmod((tree / "readonly.dat").c_str(), 0444);
  CShellTestFolder::Write(tree / "nested/deeper/file.dat", "f");
  CShellTestFolder::Write(tree / "locked/inside.dat", "l");
  // Removing an entry needs write permission on its folder, so unless run as root the deletion has
  // to get past this mode before inside.dat can go.
  chmod((tree / "locked").c_str(), 0555);  // a write-protected folder
  fs::create_directory_symlink(outside, tree / "nested/to-outside");
  fs::create_symlink(outside / "keep.dat", tree / "file-link");
  ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);  // deleting must never open it

  CRecordingListener listener;
  CDirOperation dir(Wide(tree), &listener);
  EXPECT_TRUE(dir.DeleteTree());
  // symlink_status looks at the path itself, so even a dangling link left there would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.dat"));
  EXPECT_TRUE(fs::exists(outside / "inner/keep2.dat"));
  // A set, because the order of the reports is not promised. It would hide repeats, so the sizes
  // are compared at the end to show that no path was reported twice.
  const std::set<std::wstring> reported(listener.deleted.begin(), listener.deleted.end());
  // Reported paths are the root as given to the constructor plus the way down from it. For
  // to-outside that is the link's own path, with nothing from behind it.
  const std::wstring t = Wide(tree);
  EXPECT_EQ(reported, (std::set<std::wstring>{t + L"/readonly.dat", t + L"/nested/deeper/file.dat",
                                              t + L"/locked/inside.dat", t + L"/nested/to-outside",
                                              t + L"/file-link", t + L"/pipe"}))
      << "files and links are reported, folders are not";
  EXPECT_EQ(listener.deleted.size(), reported.size());
}

// When the root itself is a link, it is removed without a report, unlike links found inside a
// tree.
TEST(DirOperation, DeleteTreeOfALinkRemovesOnlyTheLink) {
  CShellTestFolder folder("dirop-rootlink");
  CShellTestFolder::Write(folder / "target/keep.dat", "keep");
  fs::create_directory_symlink(folder / "target", folder / "link");
  CRecordingListener listener;
  CDirOperation dir(Wide(folder / "link"), &listener);
  EXPECT_TRUE(dir.DeleteTree());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
  EXPECT_TRUE(fs::exists(folder / "target/keep.dat"));
  EXPECT_TRUE(listener.deleted.empty());
}

TEST(DirOperation, CancelAfterTheFirstFileKeepsTheFolder) {
  CShellTestFolder folder("dirop-cancel");
  const fs::path tree = folder / "tree";
  for (const char* name : {"1.dat", "2.dat", "3.dat"}) CShellTestFolder::Write(tree / name, "x");
  CRecordingListener listener(1);
  CDirOperation dir(Wide(tree), &listener);
  EXPECT_FALSE(dir.DeleteTree());
  EXPECT_EQ(listener.deleted.size(), 1u);
  // One question for one deletion shows that the listener is asked after a file is gone. Asking
  // beforehand as well would have made it two.
  EXPECT_EQ(listener.asked, 1);
  EXPECT_TRUE(fs::is_directory(tree));
  // Three files less the one deleted.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree), fs::directory_iterator()), 2);

  // A cancel inside a sub-folder stops the whole deletion.
  CShellTestFolder::Write(tree / "sub/a.dat", "x");
  CShellTestFolder::Write(tree / "sub/b.dat", "x");
  // Which of the three went first is unknown; removing the missing one does no harm. Only sub is
  // left, so the next cancel has to happen inside it.
  for (const char* name : {"1.dat", "2.dat", "3.dat"}) fs::remove(tree / name);
  // Needs a fresh listener, as the old one already holds a deletion and would cancel at its first
  // question.
  CRecordingListener inner(1);
  CDirOperation again(Wide(tree), &inner);
  EXPECT_FALSE(again.DeleteTree());
  EXPECT_EQ(inner.deleted.size(), 1u);
  // One of its two files is still there, and the cancel has to travel up so that the outer level
  // stops too.
  EXPECT_TRUE(fs::is_directory(tree / "sub"));
}

TEST(DirOperation, NullListenerDeletesEverything) {
  CShellTestFolder folder("dirop-null");
  CShellTestFolder::Write(folder / "tree/a/b/c.dat", "x");
  // No listener is passed, so the deletion must run with nobody to report to or to ask.
  CDirOperation dir(Wide(folder / "tree"));
  EXPECT_TRUE(dir.DeleteTree());
  EXPECT_FALSE(fs::exists(folder / "tree"));
}

TEST(DirOperation, WideToNarrow) {
  struct Case {
    const wchar_t* text;
    // Counted in bytes with the terminator: three katakana take 2 bytes each in code page 932, so
    // 7 is just enough, and one takes 3 in UTF-8, so 4 is.
    std::size_t size;
    unsigned codePage;
    const char* expected;  // null: fails
  } cases[] = {
      {L"abc", 4, CP_ACP, "abc"},
      {L"abc", 3, CP_ACP, nullptr},                    // no room for the terminator
      {L"\u30ab\u30e1\u30e9", 7, CP_ACP, "\x83\x4A\x83\x81\x83\x89"},
      {L"\u30ab\u30e1\u30e9", 7, 932, "\x83\x4A\x83\x81\x83\x89"},
      {L"\u30ab", 4, CP_UTF8, "\xE3\x82\xAB"},
      {L"abc", 8, 1252, nullptr},                      // a code page we do not have
      {L"", 1, CP_UTF8, ""},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // The filler ensures that the terminator, or the emptied text after a failure, was really
    // written by the call.
    std::memset(buffer, 'Z', sizeof buffer);
    const char* result = WideToNarrow(buffer, c.text, c.size, c.codePage);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr) << platform::WideToUtf8(c.text);
      EXPECT_EQ(buffer[0], '\0') << "a failure leaves an empty text";
    } else {
      ASSERT_EQ(result, buffer);
      EXPECT_STREQ(buffer, c.expected);
    }
  }
  char buffer[4];
  EXPECT_EQ(WideToNarrow(nullptr, L"a", 4, CP_ACP), nullptr);
  EXPECT_EQ(WideToNarrow(buffer, nullptr, 4, CP_ACP), nullptr);
}

TEST(DirOperation, NativeSystemInfo) {
  SYSTEM_INFO info;
  // Filled with non-zero bytes, so wReserved reads 0 only if the function sets it.
  std::memset(&info, 0xAB, sizeof info);
  GetNativeSystemInfoSafe(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(info.dwPageSize, static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.wReserved, 0);
  // Passes if the call merely returns.
  GetNativeSystemInfoSafe(nullptr);
}

// A link takes the kind of its target. A pipe, and a link whose target is missing, are kOther, yet
// both are still listed.
TEST(DirOperation, ListingGivesEachEntrysKindFollowingLinks) {
  CShellTestFolder folder("dirop-kinds");
  CShellTestFolder::Write(folder / "plain.dat", "x");
  fs::create_directories(folder / "sub");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(folder / "sub", folder / "to-sub");
  fs::create_symlink(folder / "plain.dat", folder / "to-plain");
  fs::create_symlink(folder / "gone", folder / "to-nothing");
  CDirOperation dir(Wide(folder.path()));
  ASSERT_TRUE(dir.Enumerate());
  using Kind = CDirOperation::EntryKind;
  // Written in listing order, so names and kinds can be compared by the same index.
  const std::vector<std::pair<std::wstring, Kind>> expected = {
      {L"pipe", Kind::kOther},     {L"plain.dat", Kind::kFile},  {L"sub", Kind::kFolder},
      {L"to-nothing", Kind::kOther}, {L"to-plain", Kind::kFile}, {L"to-sub", Kind::kFolder}};
  // Must stop on a mismatch, because the loop indexes the listing up to the expected size.
  ASSERT_EQ(dir.GetCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(dir.GetAt(i), expected[i].first);
    EXPECT_EQ(dir.GetKindAt(i), expected[i].second) << platform::WideToUtf8(expected[i].first);
  }
}
