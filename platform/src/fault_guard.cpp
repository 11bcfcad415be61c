#include "platform/fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Guard {
  sigjmp_buf jump;
  FaultInfo fault;
};

thread_local Guard* t_guard = nullptr;
struct sigaction g_previous[4];

int SlotOf(int signal) {
  for (int i = 0; i < 4; ++i)
    if (kSignals[i] == signal) return i;
  return -1;
}

void OnFault(int signal, siginfo_t* info, void* context) {
  Guard* guard = t_guard;
  // Only a fault the kernel raised on this thread (not one sent by kill or another thread).
  if (guard != nullptr && info != nullptr && info->si_code > 0) {
    t_guard = nullptr;
    guard->fault.signal = signal;
    guard->fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    siglongjmp(guard->jump, 1);
  }
  const int slot = SlotOf(signal);
  const struct sigaction& previous = g_previous[slot];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // Default action: put it back and return, so that the faulting instruction raises again.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 4; ++i) {
      struct sigaction action = {};
      action.sa_sigaction = &OnFault;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, &g_previous[i]);
    }
  });
}

// An alternate signal stack for this thread while it is guarded, so that a fault on an
// exhausted stack still reaches the handler.
class AltStack {
 public:
  AltStack() : m_memory(static_cast<std::size_t>(SIGSTKSZ) * 4) {
    stack_t stack = {};
    stack.ss_sp = m_memory.data();
    stack.ss_size = m_memory.size();
    m_installed = sigaltstack(&stack, &m_previous) == 0;
  }
  ~AltStack() {
    if (m_installed) sigaltstack(&m_previous, nullptr);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  std::vector<char> m_memory;
  stack_t m_previous = {};
  bool m_installed = false;
};

}  // namespace

bool RunGuarded(const std::function<void()>& call, FaultInfo& fault) {
  InstallOnce();
  AltStack stack;
  Guard guard;
  Guard* const outer = t_guard;
  if (sigsetjmp(guard.jump, 1) != 0) {
    t_guard = outer;
    fault = guard.fault;
    return false;
  }
  t_guard = &guard;
  call();
  t_guard = outer;
  return true;
}

}  // namespace platform
