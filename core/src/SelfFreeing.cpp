#include "KestraLib/SelfFreeing.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace KestraLib {

namespace {

// Its address tells this library's copy from every other one.
const char g_thisLibrary = 0;

std::atomic<std::uint64_t> g_made{0};
std::atomic<std::uint64_t> g_released{0};

// Written in front of every part; 16 bytes keep the part aligned like operator new.
struct alignas(16) CPartHeader {
  const void* library;
  std::size_t size;
};

}  // namespace

CPartCounts GetPartCounts() { return {g_made.load(), g_released.load()}; }

namespace detail {

void* AllocatePart(std::size_t size) {
  void* memory = ::operator new(sizeof(CPartHeader) + size);
  auto* header = ::new (memory) CPartHeader{&g_thisLibrary, size};
  g_made.fetch_add(1, std::memory_order_relaxed);
  return header + 1;
}

void FreePart(void* part) noexcept {
  if (!part) return;
  auto* header = static_cast<CPartHeader*>(part) - 1;
  if (header->library != &g_thisLibrary) {
    std::fprintf(stderr, "KestraLib: a part was released by a library that did not make it\n");
    std::abort();
  }
  header->library = nullptr;
  g_released.fetch_add(1, std::memory_order_relaxed);
  ::operator delete(header);
}

}  // namespace detail

}  // namespace KestraLib
