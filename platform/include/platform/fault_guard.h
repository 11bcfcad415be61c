// A guard for calls into outside code that may fault (the structured-exception guard of the
// Windows build): a synchronous SIGSEGV, SIGBUS, SIGFPE or SIGILL raised on the calling thread
// while the guarded call runs returns to the guard instead of ending the process. The call's
// own clean-up is skipped, as it was on Windows. Faults outside a guard, and signals sent by
// another thread or process, go to the handler installed before.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct FaultInfo {
  int signal = 0;             // the signal number
  std::uintptr_t address = 0; // the faulting address the kernel reported
};

// Runs call(); false with the fault's signal and address when it faulted.
bool RunGuarded(const std::function<void()>& call, FaultInfo& fault);

}  // namespace platform
