// The multimedia time as a test drives it: a tick count that moves only when the test says.
#pragma once

#include "platform/mmtimer.h"

#include <atomic>

namespace testticks {

inline std::atomic<platform::DWORD>& Ticks() {
  static std::atomic<platform::DWORD> ticks{0};
  return ticks;
}

inline platform::DWORD Read() { return Ticks().load(); }

// Puts the test tick source in place for a scope, starting at the given count.
class CScopedTicks {
 public:
  explicit CScopedTicks(platform::DWORD start) {
    Ticks() = start;
    platform::SetTickSourceForTest(&Read);
  }
  ~CScopedTicks() { platform::SetTickSourceForTest(nullptr); }
  CScopedTicks(const CScopedTicks&) = delete;
  CScopedTicks& operator=(const CScopedTicks&) = delete;

  void Advance(platform::DWORD milliseconds) { Ticks() += milliseconds; }
  void Set(platform::DWORD ticks) { Ticks() = ticks; }
};

}  // namespace testticks
