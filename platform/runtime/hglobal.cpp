// The process-wide handle table of global memory. This file is built into the shared runtime
// library (one copy per process), unlike the rest of the platform layer, which every module
// links statically: a handle made in one module must mean the same block in every other.
#include "platform/com/hglobal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  SIZE_T capacity = 0;
  ULONG locks = 0;
};

class CHandleTable {
 public:
  HGLOBAL Add(Block block) {
    std::lock_guard lock(m_mutex);
    // Values stay below 2^32 and are reused only after every other value was handed out.
    do {
      m_next = m_next >= 0xFFFFFFF0u ? kFirst : m_next + 4;
    } while (m_blocks.count(m_next));
    m_blocks.emplace(m_next, block);
    return platform::HGlobalFromValue(m_next);
  }

  std::mutex& Mutex() { return m_mutex; }
  // The block of a handle, with Mutex() held; null when it is not a live block.
  Block* FindLocked(HGLOBAL handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value > 0xFFFFFFFFu) return nullptr;
    const auto found = m_blocks.find(static_cast<DWORD>(value));
    return found == m_blocks.end() ? nullptr : &found->second;
  }
  void EraseLocked(HGLOBAL handle) {
    m_blocks.erase(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle)));
  }

 private:
  static constexpr DWORD kFirst = 0x10000;
  std::mutex m_mutex;
  DWORD m_next = kFirst - 4;
  std::unordered_map<DWORD, Block> m_blocks;
};

CHandleTable& Table() {
  static CHandleTable* table = new CHandleTable;  // lives to the end of the process
  return *table;
}

// Room for at least size bytes (never 0, so that a lock always gives a pointer).
void* Allocate(SIZE_T size, bool zero) {
  const SIZE_T bytes = size ? size : 1;
  return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
  Block block;
  block.data = Allocate(size, flags & GMEM_ZEROINIT);
  if (!block.data) return nullptr;
  block.size = size;
  block.capacity = size ? size : 1;
  try {
    return Table().Add(block);
  } catch (const std::bad_alloc&) {
    std::free(block.data);
    return nullptr;
  }
}

namespace {

// GlobalReAlloc of a block found with the table's mutex held.
bool ReAllocLocked(Block& block, SIZE_T size, UINT flags) {
  if (size > block.capacity) {
    if (block.locks && !(flags & GMEM_MOVEABLE)) return false;
    // Growth by half again at least, so that a stream written piece by piece copies its
    // bytes a bounded number of times.
    SIZE_T capacity = block.capacity + block.capacity / 2;
    if (capacity < size || capacity < block.capacity) capacity = size;
    void* data = std::realloc(block.data, capacity);
    if (!data && capacity > size) data = std::realloc(block.data, capacity = size);
    if (!data) return false;
    block.data = data;
    block.capacity = capacity;
  }
  if ((flags & GMEM_ZEROINIT) && size > block.size)
    std::memset(static_cast<char*>(block.data) + block.size, 0, size - block.size);
  block.size = size;
  return true;
}

}  // namespace

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T size, UINT flags) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  Block* block = table.FindLocked(handle);
  return block && ReAllocLocked(*block, size, flags) ? handle : nullptr;
}

void* platform::ReAllocAndLockHGlobal(HGLOBAL handle, SIZE_T size) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  Block* block = table.FindLocked(handle);
  if (!block || !ReAllocLocked(*block, size, GMEM_MOVEABLE)) return nullptr;
  ++block->locks;
  return block->data;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  Block* block = table.FindLocked(handle);
  if (!block) return handle;
  std::free(block->data);
  table.EraseLocked(handle);
  return nullptr;
}

void* GlobalLock(HGLOBAL handle) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  Block* block = table.FindLocked(handle);
  if (!block) return nullptr;
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  Block* block = table.FindLocked(handle);
  if (!block || block->locks == 0) return 0;
  return --block->locks != 0;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  CHandleTable& table = Table();
  std::lock_guard lock(table.Mutex());
  const Block* block = table.FindLocked(handle);
  return block ? block->size : 0;
}
