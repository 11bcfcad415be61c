// Read-only files and read-only memory-mapped views of them. A view starts at a file offset
// that is a multiple of the allocation granularity; MapRange aligns the start down itself and
// answers pointers by file offset, so callers never do the alignment arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

// The granularity at which views may start (the system page size).
std::uint32_t AllocationGranularity();

// A file opened for reading only. Only regular files are accepted, so that a FIFO or a
// device never blocks or feeds a reader endlessly.
class CReadOnlyFile {
 public:
  enum class OpenResult { Ok, NotFound, Failed };

  CReadOnlyFile() = default;
  CReadOnlyFile(const CReadOnlyFile&) = delete;
  CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;
  ~CReadOnlyFile();

  // NotFound when nothing exists at the path; Failed when it exists but cannot be opened
  // for reading or is not a regular file. Closes a file opened before.
  OpenResult Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  // Size at open time.
  std::uint64_t Size() const { return m_size; }
  // Reads exactly count bytes at offset; false on a short read or an error.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

// A read-only mapped view of part of a file. Move-only; unmaps when destroyed.
class CMappedView {
 public:
  CMappedView() = default;
  CMappedView(const CMappedView&) = delete;
  CMappedView& operator=(const CMappedView&) = delete;
  CMappedView(CMappedView&& other) noexcept;
  CMappedView& operator=(CMappedView&& other) noexcept;
  ~CMappedView();

  // Maps [offset, offset + length) of the file; offset must be a multiple of
  // AllocationGranularity() and the range must lie inside the file. False when it cannot be
  // mapped (the view is then empty).
  bool Map(const CReadOnlyFile& file, std::uint64_t offset, std::size_t length);
  // Maps [begin, end) with begin aligned down to the granularity.
  bool MapRange(const CReadOnlyFile& file, std::uint64_t begin, std::uint64_t end);
  void Unmap();

  bool IsMapped() const { return m_data != nullptr; }
  const std::uint8_t* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  // File offset of the first mapped byte (-1 when nothing is mapped).
  std::int64_t Offset() const { return m_offset; }
  // True when [offset, offset + length) of the file lies wholly inside the view.
  bool Contains(std::uint64_t offset, std::uint64_t length) const;
  // Pointer to the byte at a file offset; the caller has checked Contains.
  const std::uint8_t* At(std::uint64_t offset) const {
    return m_data + (offset - static_cast<std::uint64_t>(m_offset));
  }

 private:
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::int64_t m_offset = -1;
};

}  // namespace platform
