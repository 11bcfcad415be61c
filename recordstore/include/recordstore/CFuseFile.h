// The write target of a record file writer: a file (kind 1, owning its descriptor) or a
// memory file (kind 2, CKesMemFile). The writer writes through it without caring which.
#pragma once

#include "platform/com/types.h"

#include <cstddef>
#include <cstdint>

class CKesMemFile;

class CFuseFile {
 public:
  enum Kind { kKindFile = 1, kKindMemory = 2 };

  // Kind 1 over an open descriptor, which the target closes.
  explicit CFuseFile(int descriptor);
  // Kind 2 over a memory file that outlives the target; the target's end closes it.
  explicit CFuseFile(CKesMemFile* memory);
  CFuseFile(const CFuseFile&) = delete;
  CFuseFile& operator=(const CFuseFile&) = delete;
  virtual ~CFuseFile();

  // Kind 1: closes the descriptor (S_OK, or the system error of the close, which may report
  // a late write failure). Kind 2: nothing.
  virtual HRESULT Close();
  // Appends size bytes at the end of what was written. Kind 1: S_OK or the HRESULT of the
  // system error (0x80070000 + Win32 error); kind 2: the memory file's failures are thrown.
  virtual HRESULT Write(const void* data, std::uint32_t size);
  // Appends a little-endian 32-bit field.
  HRESULT WriteLe32(std::uint32_t value);

  Kind GetKind() const { return m_kind; }
  bool IsClosed() const { return m_kind == kKindFile && m_descriptor < 0; }
  // Bytes written so far.
  std::uint64_t Length() const { return m_length; }
  // Reads back size bytes written earlier at offset (S_OK or a failure HRESULT).
  HRESULT ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
  // Cuts what was written back to length, so that a failed write leaves no stray bytes.
  HRESULT Truncate(std::uint64_t length);

 private:
  Kind m_kind;
  int m_descriptor = -1;
  CKesMemFile* m_memory = nullptr;
  std::uint64_t m_length = 0;
};

// The HRESULT of a system error number (errno) as the Win32 error it stands for.
HRESULT HResultFromErrno(int error);
