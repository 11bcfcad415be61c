/*
 * Reads regular files by position and maps ranges of them read-only. CReadOnlyFile owns the
 * descriptor and the size seen at opening, and CMappedView checks each requested range against
 * that size before mapping. A mapping outlives the descriptor it came from, so a view stays mapped
 * after the file object closes.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

std::uint32_t AllocationGranularity() {
  static const std::uint32_t granularity = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint32_t>(page) : 4096u;
  }();
  return granularity;
}

CReadOnlyFile::~CReadOnlyFile() { Close(); }

CReadOnlyFile::OpenResult CReadOnlyFile::Open(const std::filesystem::path& path) {
  Close();
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OpenResult::NotFound : OpenResult::Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return OpenResult::Failed;
  }
  // Reads leave the access time alone (the kernel then skips its check on every read); only
  // the file's owner may ask that, anyone else reads as usual.
  const int flags = fcntl(fd, F_GETFL);
  // When O_NOATIME is refused the whole call changes nothing, so the second one clears O_NONBLOCK
  // alone.
  if (flags >= 0 && fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_NOATIME) != 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  m_fd = fd;
  m_size = static_cast<std::uint64_t>(st.st_size);
  return OpenResult::Ok;
}

void CReadOnlyFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

// All or nothing: short reads are continued, and reaching the end of the file early returns false
// with the buffer partly filled. pread leaves the file position alone, so calls do not disturb
// each other.
bool CReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (m_fd < 0) return false;
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// The source is emptied, or both destructors would unmap the same memory.
CMappedView::CMappedView(CMappedView&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_offset(std::exchange(other.m_offset, -1)) {}

CMappedView& CMappedView::operator=(CMappedView&& other) noexcept {
  if (this != &other) {
    Unmap();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_offset = std::exchange(other.m_offset, -1);
  }
  return *this;
}

CMappedView::~CMappedView() { Unmap(); }

// The previous view is gone even when this fails. The offset must be a multiple of the
// granularity, as mmap demands.
bool CMappedView::Map(const CReadOnlyFile& file, std::uint64_t offset, std::size_t length) {
  Unmap();
  if (!file.IsOpen() || length == 0 || offset % AllocationGranularity() != 0) return false;
  // Subtracting avoids overflow in offset + length: in a file of 10000 bytes, offset 8192 allows a
  // length of up to 1808.
  if (offset > file.Size() || length > file.Size() - offset) return false;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.Descriptor(),
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) return false;
  m_data = static_cast<const std::uint8_t*>(p);
  m_size = length;
  m_offset = static_cast<std::int64_t>(offset);
  return true;
}

bool CMappedView::MapRange(const CReadOnlyFile& file, std::uint64_t begin, std::uint64_t end) {
  if (end <= begin) {
    Unmap();
    return false;
  }
  // With a granularity of 4096, the range 5000 to 9000 maps 4904 bytes from 4096, so byte 5000
  // sits at index 904 of the view.
  const std::uint64_t start = begin - begin % AllocationGranularity();
  const std::uint64_t length = end - start;
  if (length > SIZE_MAX) {
    Unmap();
    return false;
  }
  return Map(file, start, static_cast<std::size_t>(length));
}

void CMappedView::Unmap() {
  if (m_data) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
  m_offset = -1;
}

bool CMappedView::Contains(std::uint64_t offset, std::uint64_t length) const {
  if (!m_data) return false;
  const auto start = static_cast<std::uint64_t>(m_offset);
  // The same overflow-free form; an empty range exactly at the end of the view still counts as
  // contained.
  return offset >= start && offset - start <= m_size && length <= m_size - (offset - start);
}

}  // namespace platform
