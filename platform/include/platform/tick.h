// Monotonic milliseconds for intervals and time-outs: a 64-bit count that never wraps and is
// not moved by changes of the wall clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

inline std::uint64_t GetTickCount64() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace platform
