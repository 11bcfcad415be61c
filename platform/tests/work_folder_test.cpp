/*
 * Checks the helpers that choose a private base folder, make folders and files in it and remove
 * them again. The tests vary XDG_RUNTIME_DIR and TMPDIR through a scoped guard, then look at the
 * resulting paths and permission bits on disk. Symbolic links are the recurring case: creation
 * must not pass through one, and removal must leave its target alone.
 */
#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask strips the file type;
// a path that cannot be examined gives 0, which matches none of the modes expected here.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets an environment variable for one test and puts the old value back.
class CScopedEnv {
 public:
  CScopedEnv(const char* name, const char* value) : name_(name) {
    // The value is copied because the pointer from getenv may not survive the setenv that follows.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~CScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }
 private:
  // Only the pointer is kept, so the name must outlive the guard; the callers pass literals.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

class WorkFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("HOME")) / "work";
    // Each test starts with an empty folder, so names can be reused between tests and runs.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(WorkFolderTest, BaseIsThePrivateRuntimeFolder) {
  EXPECT_EQ(platform::PrivateWorkBase(), fs::path(std::getenv("XDG_RUNTIME_DIR")));
}

TEST_F(WorkFolderTest, BaseFallsBackToOwnFolderInTmpdir) {
  const fs::path open = dir_ / "open-runtime";
  fs::create_directory(open);
  chmod(open.c_str(), 0755);  // others may enter: not private
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const fs::path expected = tmp / ("kestra-" + std::to_string(geteuid()));
  // Three runtime values must be passed over: unset, open to others, and not absolute. The first
  // pass finds no folder in TMPDIR; the later ones must accept the one already there.
  for (const char* runtime : {static_cast<const char*>(nullptr), open.c_str(), "relative"}) {
    SCOPED_TRACE(runtime ? runtime : "(unset)");
    // Both guards end with each pass, so the real environment is back before the next one.
    CScopedEnv env1("XDG_RUNTIME_DIR", runtime);
    CScopedEnv env2("TMPDIR", tmp.c_str());
    EXPECT_EQ(platform::PrivateWorkBase(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
  }
  // An existing folder of ours that others could enter is made private again.
  chmod(expected.c_str(), 0777);
  CScopedEnv env1("XDG_RUNTIME_DIR", nullptr);
  CScopedEnv env2("TMPDIR", tmp.c_str());
  EXPECT_EQ(platform::PrivateWorkBase(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
}

TEST_F(WorkFolderTest, BaseRefusesALinkPlantedInTmpdir) {
  const fs::path tmp = dir_ / "tmp";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(tmp);
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, tmp / ("kestra-" + std::to_string(geteuid())));
  CScopedEnv env1("XDG_RUNTIME_DIR", nullptr);
  CScopedEnv env2("TMPDIR", tmp.c_str());
  // The link leads to an ordinary folder, yet the answer is an empty path, neither the link nor
  // its target.
  EXPECT_TRUE(platform::PrivateWorkBase().empty());
}

TEST_F(WorkFolderTest, PrivateFolderIsMadeOrAcceptedButNeverThroughALink) {
  const fs::path folder = dir_ / "KesRecFiles_1_2";
  ASSERT_TRUE(platform::MakePrivateFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_TRUE(platform::MakePrivateFolder(folder));  // already there
  fs::create_directory_symlink(folder, dir_ / "link");
  EXPECT_FALSE(platform::MakePrivateFolder(dir_ / "link"));
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(platform::MakePrivateFolder(dir_ / "file"));
  // Only the last level is made; a missing parent is a failure.
  EXPECT_FALSE(platform::MakePrivateFolder(dir_ / "missing" / "child"));
}

TEST_F(WorkFolderTest, FilesAreCreatedExclusivelyAndNotThroughLinks) {
  const fs::path file = dir_ / "a.TV";
  const int fd = platform::CreateExclusiveFile(file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(platform::CreateExclusiveFile(file), -1);
  const fs::path target = dir_ / "target";
  fs::create_symlink(target, dir_ / "dangling");
  // The link's target does not exist, so a plain creating open would make it; the check below
  // shows that it did not.
  EXPECT_EQ(platform::CreateExclusiveFile(dir_ / "dangling"), -1);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(WorkFolderTest, RemovalNeverFollowsLinks) {
  const fs::path keep = dir_ / "keep";
  fs::create_directory(keep);
  std::ofstream(keep / "inside") << "x";
  fs::create_symlink(keep / "inside", dir_ / "file-link");
  fs::create_directory_symlink(keep, dir_ / "folder-link");

  EXPECT_TRUE(platform::RemoveFile(dir_ / "file-link"));
  EXPECT_TRUE(fs::exists(keep / "inside"));
  // The folder behind this link is not empty, so the link's survival is checked as well as the
  // refusal.
  EXPECT_FALSE(platform::RemoveEmptyFolder(dir_ / "folder-link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "folder-link"));
  EXPECT_FALSE(platform::RemoveEmptyFolder(keep));  // still holds a file
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(platform::RemoveFile(keep / "inside"));
  EXPECT_TRUE(platform::RemoveEmptyFolder(keep));
  EXPECT_FALSE(fs::exists(keep));
  // Removing what is already gone reports false.
  EXPECT_FALSE(platform::RemoveFile(keep / "inside"));
}

TEST(WorkFolderIds, AreThoseOfTheCallingProcessAndThread) {
  EXPECT_EQ(platform::CurrentProcessId(), int(getpid()));
  // The thread id is the kernel's number from gettid, not a pthread handle.
  EXPECT_EQ(platform::CurrentThreadId(), int(gettid()));
}

}  // namespace
