/*
 * Owns one file descriptor and tracks the file's length itself, so that appending is a positioned
 * write at that length. Earlier bytes can thus be rewritten without disturbing where the next
 * append goes.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace Mpeg4ToMjpeg {

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Create(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) return false;
  m_path = path;
  m_size = 0;
  return true;
}

bool COutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (m_fd < 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t at = offset;
  while (size > 0) {
    // pwrite may take only part of the data, so the loop continues with the rest.
    const ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(at));
    if (n <= 0) return false;
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  // Reached only after a whole write: a failed append leaves the length unchanged, and rewriting a
  // header at 0 does not shrink it.
  if (at > m_size) m_size = at;
  return true;
}

bool COutputFile::Write(const void* data, std::size_t size) { return WriteAt(m_size, data, size); }

bool COutputFile::Close() {
  if (m_fd < 0) return true;
  const bool ok = ::close(m_fd) == 0;
  m_fd = -1;
  return ok;
}

void COutputFile::Remove() {
  Close();
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
}

}  // namespace Mpeg4ToMjpeg
