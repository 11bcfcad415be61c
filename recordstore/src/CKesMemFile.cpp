#include "recordstore/CKesMemFile.h"

#include <cstring>
#include <limits>

void CKesMemFile::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  if (!data) throw kErrorBuffer;
  if (m_position > std::numeric_limits<std::uint64_t>::max() - size) throw kErrorBuffer;
  const std::uint64_t end = m_position + size;
  if (end > m_capacity) Grow(end);
  std::memcpy(m_data + m_position, data, size);
  m_position = end;
  if (end > m_length) m_length = end;
}

void CKesMemFile::Grow(std::uint64_t needed) {
  if (m_growStep == 0) throw kErrorGrow;
  const std::uint64_t steps = (needed - m_capacity + m_growStep - 1) / m_growStep;
  const std::uint64_t capacity = m_capacity + steps * m_growStep;
  if (capacity < needed || capacity > std::numeric_limits<SIZE_T>::max()) throw kErrorBuffer;
  // The memory stays locked once while the file holds it; a resize may move the block, so
  // it is unlocked around the resize and locked again.
  if (!m_memory) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(capacity));
    if (!memory) throw kErrorGrow;
    m_memory = memory;
    m_data = static_cast<std::uint8_t*>(GlobalLock(m_memory));
  } else {
    GlobalUnlock(m_memory);
    const bool grown = GlobalReAlloc(m_memory, static_cast<SIZE_T>(capacity), GMEM_MOVEABLE) != nullptr;
    m_data = static_cast<std::uint8_t*>(GlobalLock(m_memory));
    if (!grown) throw kErrorGrow;
  }
  m_capacity = capacity;
}

void CKesMemFile::Seek(std::uint64_t position) {
  if (position > m_length) throw kErrorSeek;
  m_position = position;
}

void CKesMemFile::Truncate(std::uint64_t length) {
  if (length > m_length) throw kErrorSeek;
  m_length = length;
  if (m_position > length) m_position = length;
}

HGLOBAL CKesMemFile::Detach() {
  HGLOBAL memory = m_memory;
  if (memory) {
    GlobalUnlock(memory);
    // The block's size is the image's length, so that GlobalSize tells the caller the truth.
    GlobalReAlloc(memory, static_cast<SIZE_T>(m_length), GMEM_MOVEABLE);
  }
  m_memory = nullptr;
  m_data = nullptr;
  m_capacity = m_length = m_position = 0;
  return memory;
}

void CKesMemFile::Close() {
  if (m_memory) {
    GlobalUnlock(m_memory);
    GlobalFree(m_memory);
  }
  m_memory = nullptr;
  m_data = nullptr;
  m_capacity = m_length = m_position = 0;
}
