/*
 * Gives one write, read-back and truncate interface over either a file descriptor or a
 * CKesMemFile, as fixed by the constructor in m_kind. Each write adds to m_length, which in turn
 * bounds ReadAt and Truncate. Failures come back as HRESULTs, but writing without a memory object
 * throws.
 */
#include "recordstore/CFuseFile.h"

#include "platform/bytes.h"
#include "recordstore/CKesMemFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Win32 error numbers of the failures a write or close can meet.
constexpr ULONG kErrorAccessDenied = 5;
constexpr ULONG kErrorInvalidHandle = 6;
constexpr ULONG kErrorWriteFault = 29;
constexpr ULONG kErrorReadFault = 30;
constexpr ULONG kErrorHandleEof = 38;
constexpr ULONG kErrorDiskFull = 112;
constexpr ULONG kErrorFileTooLarge = 223;

}  // namespace

HRESULT HResultFromErrno(int error) {
  switch (error) {
    case 0: return S_OK;
    case EACCES:
    case EPERM: return HRESULT_FROM_WIN32(kErrorAccessDenied);
    case EBADF: return HRESULT_FROM_WIN32(kErrorInvalidHandle);
    case ENOSPC:
    case EDQUOT: return HRESULT_FROM_WIN32(kErrorDiskFull);
    case EFBIG: return HRESULT_FROM_WIN32(kErrorFileTooLarge);
    // Errors without a case of their own, such as EIO, are reported as a write fault.
    default: return HRESULT_FROM_WIN32(kErrorWriteFault);
  }
}

CFuseFile::CFuseFile(int descriptor) : m_kind(kKindFile), m_descriptor(descriptor) {}

CFuseFile::CFuseFile(CKesMemFile* memory) : m_kind(kKindMemory), m_memory(memory) {}

// The result of closing is dropped here, so a caller that needs to know of a failure has to call
// Close first.
CFuseFile::~CFuseFile() {
  if (m_kind == kKindFile) {
    CFuseFile::Close();
  } else if (m_memory) {
    m_memory->Close();
  }
}

// Does nothing for a memory file, which is closed only by the destructor. A repeated call returns
// S_OK.
HRESULT CFuseFile::Close() {
  if (m_kind != kKindFile || m_descriptor < 0) return S_OK;
  const int descriptor = m_descriptor;
  m_descriptor = -1;
  // The descriptor is released even when close reports an error; never close it twice.
  return ::close(descriptor) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT CFuseFile::WriteLe32(std::uint32_t value) {
  std::uint8_t bytes[4];
  platform::StoreLe32(bytes, value);
  return Write(bytes, 4);
}

HRESULT CFuseFile::Write(const void* data, std::uint32_t size) {
  if (m_kind == kKindMemory) {
    if (!m_memory) throw CKesMemFile::kErrorBuffer;
    m_memory->Write(data, size);
    m_length += size;
    return S_OK;
  }
  if (m_descriptor < 0) return HRESULT_FROM_WIN32(kErrorInvalidHandle);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t left = size;
  // write may accept only part of the data, so the loop goes on with the rest. m_length grows with
  // each part and stays right if a later part fails.
  while (left > 0) {
    const ssize_t written = ::write(m_descriptor, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return HResultFromErrno(errno);
    }
    if (written == 0) return HRESULT_FROM_WIN32(kErrorWriteFault);
    p += written;
    left -= static_cast<std::uint32_t>(written);
    m_length += static_cast<std::uint64_t>(written);
  }
  return S_OK;
}

HRESULT CFuseFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  // Subtracting avoids the overflow that offset + size could have. With m_length 100 and offset
  // 90, a size of 20 exceeds the remaining 10 and fails.
  if (offset > m_length || size > m_length - offset) return HRESULT_FROM_WIN32(kErrorHandleEof);
  if (m_kind == kKindMemory) {
    if (!m_memory || !m_memory->Data()) return size == 0 ? S_OK : HRESULT_FROM_WIN32(kErrorReadFault);
    std::memcpy(data, m_memory->Data() + offset, size);
    return S_OK;
  }
  if (m_descriptor < 0) return HRESULT_FROM_WIN32(kErrorInvalidHandle);
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    // pread leaves the file position alone, so the next Write still continues where the last one
    // ended.
    const ssize_t got = ::pread(m_descriptor, p, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(kErrorReadFault);
    }
    if (got == 0) return HRESULT_FROM_WIN32(kErrorHandleEof);
    p += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return S_OK;
}

// Can only shorten: a length beyond m_length is refused.
HRESULT CFuseFile::Truncate(std::uint64_t length) {
  if (length > m_length) return E_INVALIDARG;
  if (m_kind == kKindMemory) {
    if (m_memory) m_memory->Truncate(length);
  } else {
    if (m_descriptor < 0) return HRESULT_FROM_WIN32(kErrorInvalidHandle);
    // ftruncate does not move the file position; without the seek, the next write would leave a
    // gap of zeros after the new end.
    if (::ftruncate(m_descriptor, static_cast<off_t>(length)) != 0 ||
        ::lseek(m_descriptor, static_cast<off_t>(length), SEEK_SET) < 0)
      return HResultFromErrno(errno);
  }
  m_length = length;
  return S_OK;
}
