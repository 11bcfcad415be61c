#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace Mpeg4ToMjpeg {

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Create(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  path_ = path;
  size_ = 0;
  return true;
}

bool COutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t at = offset;
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(at));
    if (n <= 0) return false;
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  if (at > size_) size_ = at;
  return true;
}

bool COutputFile::Write(const void* data, std::size_t size) { return WriteAt(size_, data, size); }

bool COutputFile::Close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

void COutputFile::Remove() {
  Close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace Mpeg4ToMjpeg
