// Global memory: blocks named by handles whose values fit in 32 bits, so that a handle can
// travel in the 32-bit values that interfaces hand out. One handle table serves the whole
// process (it lives in the shared runtime library, not in each module's copy of the platform
// layer), so a block allocated in one module can be locked, sized and freed in another.
// Every block is movable: its bytes are reached only through GlobalLock, and the pointer
// stays valid until the matching GlobalUnlock. Invalid handles are refused, never followed.
#pragma once

#include "platform/com/types.h"
#include "platform/export.h"

using HGLOBAL = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of size bytes (zero-filled with GMEM_ZEROINIT); null when out of memory.
// GMEM_FIXED blocks are handles too: lock them like movable ones.
KESTRA_VISIBLE HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
// Resizes the block, keeping its handle and its bytes (new bytes zero-filled with
// GMEM_ZEROINIT). A locked block whose bytes must move is resized only with GMEM_MOVEABLE in
// flags. Null on failure (the block is unchanged).
KESTRA_VISIBLE HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags);
// Null on success; the handle itself when it is not a live block.
KESTRA_VISIBLE HGLOBAL GlobalFree(HGLOBAL block);
// The block's bytes (never null for a live block, also of size 0); null for a bad handle.
KESTRA_VISIBLE void* GlobalLock(HGLOBAL block);
// Nonzero while the block is still locked afterwards.
KESTRA_VISIBLE BOOL GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 for a bad handle.
KESTRA_VISIBLE SIZE_T GlobalSize(HGLOBAL block);

namespace platform {
// GlobalReAlloc(block, size, GMEM_MOVEABLE) and GlobalLock in one step of the handle table:
// the block's bytes, locked, or null when it cannot have the size (the block is unchanged).
KESTRA_VISIBLE void* ReAllocAndLockHGlobal(HGLOBAL block, SIZE_T size);

// The 32-bit value of a handle and back.
inline DWORD HGlobalToValue(HGLOBAL block) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(block));
}
inline HGLOBAL HGlobalFromValue(DWORD value) {
  return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(value));
}
}  // namespace platform
