/*
 * Checks writing a file under a temporary name and renaming it onto its target once complete.
 * Create picks a free name beside the target, Write fills it, and Commit renames it; Abandon or
 * the destructor removes it instead. CreateThrough lets a callback create the file under the
 * offered name. The tests look at the folder before and after, because readers must see either the
 * old target or the finished new one, and other files there must stay untouched.
 */
#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparisons with non-empty text also
// prove that the file exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The folder is emptied before each test because the temporary name depends on what is there: a
// leftover out.dat.part would shift the expected name to out.dat.part1.
class PendingFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("HOME")) / "pending";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = dir_ / "out.dat";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  fs::path target_;
};

TEST_F(PendingFileTest, CommitRenamesTheCompleteFileOntoItsTarget) {
  WriteText(target_, "old contents");
  platform::CPendingFile file;
  ASSERT_TRUE(file.Create(target_));
  EXPECT_EQ(file.TemporaryPath(), dir_ / "out.dat.part");
  struct stat st {};
  // lstat examines the name itself, so a link there would not pass for the file it points to.
  ASSERT_EQ(lstat(file.TemporaryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(file.Write("new ", 4));
  ASSERT_TRUE(file.Write("bytes", 5));
  EXPECT_EQ(ReadText(target_), "old contents");  // readers see the old file until the commit
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadText(target_), "new bytes");
  EXPECT_FALSE(fs::exists(dir_ / "out.dat.part"));
  EXPECT_FALSE(file.IsCreated());
}

// A file for the user takes the mode the umask gives new files once committed (0600 while it
// is written); a private one keeps 0600 whatever the umask. Also for a writer that closed its
// own descriptor first.
TEST_F(PendingFileTest, UserFilesTakeTheUmaskModeOnCommitPrivateOnesStay0600) {
  // User files get 0666 without the mask's bits: 027 gives 0640, 002 gives 0664 and 077 gives
  // 0600. Private files expect 0600 even with mask 0.
  struct {
    mode_t mask;
    platform::CPendingFile::Access access;
    bool closeFirst;
    unsigned mode;
  } const cases[] = {
      {022, platform::CPendingFile::Access::kUserFile, false, 0644},
      {027, platform::CPendingFile::Access::kUserFile, false, 0640},
      {002, platform::CPendingFile::Access::kUserFile, true, 0664},
      {077, platform::CPendingFile::Access::kUserFile, false, 0600},
      {022, platform::CPendingFile::Access::kPrivate, false, 0600},
      {0, platform::CPendingFile::Access::kPrivate, true, 0600},
  };
  // umask can be read only by setting it, so this call fetches the old mask to put back after the
  // loop. The value 022 is replaced by each case.
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask << " close first " << c.closeFirst);
    ::umask(c.mask);
    EXPECT_EQ(platform::ProcessUmask(), unsigned(c.mask));
    // Starts without a target, so the mode checked at the end can come only from this commit.
    fs::remove(target_);
    platform::CPendingFile file;
    ASSERT_TRUE(file.Create(target_, c.access));
    struct stat st {};
    ASSERT_EQ(lstat(file.TemporaryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "while written";
    ASSERT_TRUE(file.Write("x", 1));
    // Commit must then set the final mode and rename without an open descriptor.
    if (c.closeFirst) {
      ASSERT_TRUE(file.CloseDescriptor());
    }
    ASSERT_TRUE(file.Commit());
    ASSERT_EQ(lstat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(saved);
}

TEST_F(PendingFileTest, UncommittedFileIsRemovedAndTargetUntouched) {
  WriteText(target_, "kept");
  // Leaving the scope without a commit must clean up just as an explicit Abandon does.
  for (bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "Abandon" : "destructor");
    fs::path temporary;
    {
      platform::CPendingFile file;
      ASSERT_TRUE(file.Create(target_));
      temporary = file.TemporaryPath();
      ASSERT_TRUE(file.Write("partial", 7));
      if (abandon) file.Abandon();
    }
    // symlink_status does not follow links, so even a dangling link left at the temporary name
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_EQ(ReadText(target_), "kept");
  }
}

// Someone planted links at the temporary name: to a file of value, and to nowhere.
TEST_F(PendingFileTest, LinksAtTheTemporaryNameAreNeitherFollowedNorReplaced) {
  const fs::path victim = dir_ / "victim";
  WriteText(victim, "precious");
  const fs::path nowhere = dir_ / "nowhere";
  fs::create_symlink(victim, dir_ / "out.dat.part");
  fs::create_symlink(nowhere, dir_ / "out.dat.part1");
  platform::CPendingFile file;
  ASSERT_TRUE(file.Create(target_));
  // Both planted names count as taken, also the one whose link leads nowhere, so the search moves
  // on from .part and .part1 to .part2.
  EXPECT_EQ(file.TemporaryPath(), dir_ / "out.dat.part2");
  ASSERT_TRUE(file.Write("data", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadText(target_), "data");
  EXPECT_EQ(ReadText(victim), "precious");
  // Creating a file through the dangling link would have made this path appear.
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  EXPECT_EQ(fs::read_symlink(dir_ / "out.dat.part"), victim);
  EXPECT_EQ(fs::read_symlink(dir_ / "out.dat.part1"), nowhere);
}

TEST_F(PendingFileTest, CommitReplacesALinkAtTheTargetWithoutWritingThroughIt) {
  const fs::path victim = dir_ / "victim";
  WriteText(victim, "precious");
  fs::create_symlink(victim, target_);
  platform::CPendingFile file;
  ASSERT_TRUE(file.Create(target_));
  ASSERT_TRUE(file.Write("data", 4));
  ASSERT_TRUE(file.Commit());
  // A rename replaces the directory entry, here the link itself, so the file it pointed to keeps
  // its contents.
  EXPECT_FALSE(fs::is_symlink(target_));
  EXPECT_EQ(ReadText(target_), "data");
  EXPECT_EQ(ReadText(victim), "precious");
}

TEST_F(PendingFileTest, FailuresAnswerFalseAndLeaveNothingBehind) {
  platform::CPendingFile file;
  EXPECT_FALSE(file.Create(dir_ / "missing-folder" / "out.dat"));
  EXPECT_FALSE(file.Create(fs::path()));
  // After a failed Create the object holds no file, so Commit and Write answer false.
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(file.Write("x", 1));

  // The target's folder goes before the commit: the rename fails and the answer says so.
  const fs::path folder = dir_ / "sub";
  fs::create_directory(folder);
  ASSERT_TRUE(file.Create(folder / "out.dat"));
  const fs::path temporary = file.TemporaryPath();
  fs::create_directory(folder / "out.dat");  // a folder with an entry cannot be renamed over
  WriteText(folder / "out.dat" / "entry", "x");
  // A failed commit still removes the temporary file, and it leaves the folder that blocks the
  // target as it was.
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::is_directory(folder / "out.dat"));
}

// CreateThrough skips the taken out.dat.part and offers out.dat.part1. The callback runs once,
// creates the file itself and reports success by its return value.
TEST_F(PendingFileTest, WriterThatCreatesItsOwnFileGetsOnlyFreeNames) {
  WriteText(dir_ / "out.dat.part", "leftover");
  std::vector<fs::path> offered;
  platform::CPendingFile file;
  const bool created = file.CreateThrough(target_, [&](const fs::path& name) {
    offered.push_back(name);
    WriteText(name, "written by the writer");
    return true;
  });
  ASSERT_TRUE(created);
  EXPECT_EQ(offered, std::vector<fs::path>{dir_ / "out.dat.part1"});
  // The callback opened and closed the file on its own, so there is no descriptor here and Commit
  // works from the name alone.
  EXPECT_EQ(file.Descriptor(), -1);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadText(target_), "written by the writer");
  EXPECT_EQ(ReadText(dir_ / "out.dat.part"), "leftover");

  // A writer that refuses ends the attempt; nothing is committed.
  EXPECT_FALSE(file.CreateThrough(dir_ / "other.dat", [](const fs::path&) { return false; }));
  // The refusal leaves the object without a file, although the same object committed successfully
  // before.
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(fs::exists(dir_ / "other.dat"));
}

}  // namespace
