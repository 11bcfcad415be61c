/*
 * Serialises processes through an exclusive flock on a named file in a shared folder. The
 * constructor blocks until the lock is granted, and closing the descriptor in the destructor gives
 * it up. m_fd is assigned only once the lock is held, so a failed open or flock leaves nothing to
 * release.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::filesystem::path LockFolder() {
  const char* folder = std::getenv("KESTRA_LOCK_DIR");
  if (folder && folder[0] == '/') return folder;
  return "/run/lock";
}

namespace {

int OpenLockFile(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // O_EXCL lets just one process create the file; the loser goes round again and opens the
      // winner's, so both lock the same inode.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made by another process meanwhile
      if (fd >= 0) ::fchmod(fd, 0666);          // whatever the umask took away
    }
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

}  // namespace

CFileLockHold::CFileLockHold(const std::string& name) {
  const int fd = OpenLockFile(LockFolder() / name);
  if (fd < 0) return;
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return;
  }
  m_fd = fd;
}

CFileLockHold::~CFileLockHold() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace platform
