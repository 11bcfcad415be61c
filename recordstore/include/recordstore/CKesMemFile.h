// A growable memory file over movable global memory: the image of a record file written in
// memory, handed to the caller as a global-memory handle. Failures are thrown as the integer
// codes below; the writer turns them into its unexpected-failure code.
#pragma once

#include "platform/com/hglobal.h"

#include <cstddef>
#include <cstdint>

class CKesMemFile {
 public:
  static constexpr int kErrorBuffer = 1001;  // no buffer, or an offset overflow
  static constexpr int kErrorGrow = 1002;    // no growth step, or the memory cannot be grown
  static constexpr int kErrorSeek = 1003;    // a seek to a bad position

  explicit CKesMemFile(std::uint32_t growStep = 1024) : m_growStep(growStep) {}
  CKesMemFile(const CKesMemFile&) = delete;
  CKesMemFile& operator=(const CKesMemFile&) = delete;
  ~CKesMemFile() { Close(); }

  // Writes at the position, extending the length; the capacity grows by whole growth steps
  // until the bytes fit.
  void Write(const void* data, std::size_t size);
  // Moves the position; it may not pass the length.
  void Seek(std::uint64_t position);
  // Cuts the file to length (not above the current length); the position follows.
  void Truncate(std::uint64_t length);

  std::uint64_t Length() const { return m_length; }
  std::uint64_t Position() const { return m_position; }
  std::uint64_t Capacity() const { return m_capacity; }
  // The bytes, valid until the next write, Detach or Close; null while nothing was written.
  const std::uint8_t* Data() const { return m_data; }

  // Unlocks the memory and hands its handle to the caller (null when nothing was written),
  // leaving the file empty.
  HGLOBAL Detach();
  // Frees memory that was not detached; the file is empty afterwards.
  void Close();

 private:
  void Grow(std::uint64_t needed);

  std::uint32_t m_growStep;
  HGLOBAL m_memory = nullptr;
  std::uint8_t* m_data = nullptr;
  std::uint64_t m_capacity = 0;
  std::uint64_t m_length = 0;
  std::uint64_t m_position = 0;
};
