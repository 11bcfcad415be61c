/*
 * Reads a regular file into a string or byte vector, up to a caller's size limit. Both public
 * overloads share ReadInto, which opens the path, checks the opened descriptor and then reads
 * until end of file or one byte past the limit. The buffer is emptied at the start and on each
 * failure, so partial content does not reach the caller.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <new>

namespace platform {

namespace {

// Closes the descriptor on every path out of ReadInto; copying is deleted because two owners would
// close the same number twice.
class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd) : m_fd(fd) {}
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  ~CFileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

template <typename Bytes>
WholeFileStatus ReadInto(const std::filesystem::path& path, Bytes& out, std::uint64_t maxBytes,
                         WholeFileLinks links) {
  out.clear();
  // Keeps maxBytes + 1 below from overflowing, even when the caller passes the largest 64-bit
  // value as "no limit".
  if (maxBytes > static_cast<std::uint64_t>(PTRDIFF_MAX) - 1)
    maxBytes = static_cast<std::uint64_t>(PTRDIFF_MAX) - 1;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the file type check after
  // fstat then turns it away.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                    (links == WholeFileLinks::kRefuse ? O_NOFOLLOW : 0);
  const CFileDescriptor fd(::open(path.c_str(), flags));
  if (fd.Get() < 0) {
    // With O_NOFOLLOW, ELOOP is how open reports a link as the last path component.
    if (errno == ELOOP && links == WholeFileLinks::kRefuse) return WholeFileStatus::NotRegular;
    return errno == ENOENT || errno == ENOTDIR ? WholeFileStatus::NotFound : WholeFileStatus::Failed;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return WholeFileStatus::Failed;
  if (!S_ISREG(st.st_mode)) return WholeFileStatus::NotRegular;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return WholeFileStatus::TooLarge;
  try {
    out.resize(static_cast<std::size_t>(st.st_size));
    // The size is that of open time; a file that grows meanwhile is read on up to the cap
    // (one byte past it tells that it is too large), one that shrinks ends early.
    std::size_t done = 0;
    for (;;) {
      // A full buffer does not prove end of file, so it grows and reads again. With a limit of 10
      // and a 10-byte file, one extra byte is offered: read returns 0 and the result is Ok, but if
      // the file has grown, done becomes 11 and the loop stops as too large.
      if (done == out.size()) {
        if (done > maxBytes) break;
        const std::uint64_t room = maxBytes + 1 - done;
        out.resize(done + static_cast<std::size_t>(room < 65536 ? room : 65536));
      }
      const ssize_t n = ::read(fd.Get(), out.data() + done, out.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        out.clear();
        return WholeFileStatus::Failed;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return WholeFileStatus::TooLarge;
  } catch (const std::length_error&) {
    out.clear();
    return WholeFileStatus::TooLarge;
  }
  if (out.size() > maxBytes) {
    out.clear();
    out.shrink_to_fit();
    return WholeFileStatus::TooLarge;
  }
  return WholeFileStatus::Ok;
}

}  // namespace

WholeFileStatus ReadWholeFile(const std::filesystem::path& path, std::string& out,
                              std::uint64_t maxBytes, WholeFileLinks links) {
  return ReadInto(path, out, maxBytes, links);
}

WholeFileStatus ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                              std::uint64_t maxBytes, WholeFileLinks links) {
  return ReadInto(path, out, maxBytes, links);
}

}  // namespace platform
