// Self-freeing parts: heap objects that travel between libraries and go back to the library
// whose code made them. Every library links its own copy of the core library, so each has its
// own copy of these functions; a part stores the release function of the copy that made it,
// and whichever library destroys the part calls that stored function. Releasing a part through
// another library's copy is a fault that aborts the process at once rather than corrupting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace KestraLib {

// What every self-freeing part stores first: frees (and for parts that own objects, first
// destroys) the part at the given address.
using ReleaseFunction = void (*)(void* part);

// Parts made and released by this library's copy of the core library (module-wide counts).
struct CPartCounts {
  std::uint64_t made;
  std::uint64_t released;
};
CPartCounts GetPartCounts();

namespace detail {

// Raw memory of a part, marked as this library's; std::bad_alloc when exhausted.
void* AllocatePart(std::size_t size);
// Frees memory from AllocatePart of this same library; aborts for memory of another library.
void FreePart(void* part) noexcept;

// Release function of a part of type T made by this library: destroys, then frees.
template <typename T>
void DestroyPart(void* part) {
  static_cast<T*>(part)->~T();
  FreePart(part);
}

// Makes a part of type T whose first member is its ReleaseFunction.
template <typename T, typename... Args>
T* MakePart(Args&&... args) {
  void* memory = AllocatePart(sizeof(T));
  try {
    return ::new (memory) T{&DestroyPart<T>, std::forward<Args>(args)...};
  } catch (...) {
    FreePart(memory);
    throw;
  }
}

// Releases a part through the function it stores (null does nothing).
template <typename T>
void ReleasePart(T* part) noexcept {
  if (part) part->release(part);
}

}  // namespace detail

}  // namespace KestraLib
