#include "ModelCatalog/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace ModelCatalog {

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
  out.clear();
  // Opened without blocking, so that a pipe or a device named like a model file cannot stall
  // the caller; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) ok = false;
    if (n <= 0) break;
    try {
      out.append(chunk, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace ModelCatalog
