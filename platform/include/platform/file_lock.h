// A lock shared by every process of the machine under one name: flock on a lock file of that
// name. Each hold opens the file anew (never through a symbolic link), so threads of one
// process exclude each other as processes do; the kernel frees the lock when its holder dies.
// The file is made with mode 0666 and, once it exists, opened read-only (flock needs no write
// access), so that root and ordinary users share it.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The folder of the machine's lock files: $KESTRA_LOCK_DIR when set and absolute, else /run/lock.
std::filesystem::path LockFolder();

class CFileLockHold {
 public:
  // Waits without a time-out for the lock of that name in LockFolder().
  explicit CFileLockHold(const std::string& name);
  ~CFileLockHold();
  CFileLockHold(const CFileLockHold&) = delete;
  CFileLockHold& operator=(const CFileLockHold&) = delete;

  // False when the lock file could not be opened or locked (the hold then excludes nothing).
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform
