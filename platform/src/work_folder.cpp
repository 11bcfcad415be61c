/*
 * Finds a per-user base folder for working files and offers small helpers to create and remove
 * entries in it. PrivateWorkBase prefers the folder named by XDG_RUNTIME_DIR and falls back to one
 * named after the user id under TMPDIR or /tmp. An empty path means that no usable base was found,
 * and the helpers that take a path refuse an empty one.
 */
#include "platform/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr mode_t kOthersMask = S_IRWXG | S_IRWXO;

// A real folder (not a link) owned by this user.
bool IsOwnFolder(const std::filesystem::path& path, struct stat& st) {
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The runtime folder is accepted only as it stands: with mode 0755, the bits under kOthersMask are
// 055, so it is passed over and not changed. Relative values are ignored too, since they would
// depend on the current directory.
std::filesystem::path RuntimeBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return {};
  struct stat st {};
  if (!IsOwnFolder(runtime, st) || (st.st_mode & kOthersMask) != 0) return {};
  return runtime;
}

std::filesystem::path TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  base /= "kestra-" + std::to_string(geteuid());
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Whether just made or already there, it must be our own real folder; then make it
  // private through a descriptor that did not follow a link.
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  // Checks and fchmod act on the open descriptor, so they concern the same folder even if the path
  // is replaced meanwhile.
  const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                  ((st.st_mode & kOthersMask) == 0 || fchmod(fd, 0700) == 0);
  ::close(fd);
  return ok ? base : std::filesystem::path();
}

}  // namespace

std::filesystem::path PrivateWorkBase() {
  std::filesystem::path base = RuntimeBase();
  return base.empty() ? TempBase() : base;
}

bool MakePrivateFolder(const std::filesystem::path& path) {
  if (path.empty()) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return IsOwnFolder(path, st);
}

// O_EXCL makes an existing name an error, so the caller gets a descriptor only for a file this
// call created. The caller must close it; -1 means failure.
int CreateExclusiveFile(const std::filesystem::path& path) {
  if (path.empty()) return -1;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool RemoveFile(const std::filesystem::path& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::filesystem::path& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::rmdir(path.c_str()) == 0;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

int CurrentThreadId() { return static_cast<int>(gettid()); }

}  // namespace platform
