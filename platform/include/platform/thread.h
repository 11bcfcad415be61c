// Threads that can be waited for like any other waitable object: a thread is signalled once its
// procedure has returned, and answers its exit code (STILL_ACTIVE until then). The owner of a
// CThread joins it: destroying the object waits for the procedure to end. No thread is detached.
#pragma once

#include "platform/sync.h"

#include <memory>
#include <thread>

namespace platform {

class CThread final : public CWaitable {
 public:
  using Procedure = unsigned (*)(void* argument);

  // Starts procedure(argument) on a new thread at once; null when no thread can be made.
  static std::unique_ptr<CThread> Begin(Procedure procedure, void* argument);

  // Waits for the procedure to end, then releases the thread.
  ~CThread() override;

  // The procedure's result, or STILL_ACTIVE while it runs.
  bool GetExitCode(DWORD* code) const;

  // Waits for the procedure to end and releases the thread (idempotent).
  void Join();

 private:
  CThread();
  static void Run(CThread* self, Procedure procedure, void* argument);

  std::thread m_thread;
  DWORD m_exitCode = STILL_ACTIVE;
};

}  // namespace platform
