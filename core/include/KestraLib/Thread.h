// Worker threads. IThread is what a plug-in hands to its host: ask for a stop, ask whether one
// was asked, wait for the end, ask whether it still runs. CWorkerThread runs ThreadMain on a
// thread of its own with a manual-reset stop event, and keeps a copy of the failure that ended
// the last run for its owner.
#pragma once

#include "platform/export.h"
#include "platform/sync.h"

#include <exception>

namespace KestraLib {

using platform::DWORD;
using platform::INFINITE;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

class KESTRA_VISIBLE IThread {
 public:
  IThread() = default;
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;
  virtual ~IThread() = default;

  virtual void RequestStop() = 0;
  virtual bool IsRequiredStop() const = 0;
  // Waits at most the given milliseconds (INFINITE allowed) for the thread to end.
  virtual void BlockWhileRunning(DWORD milliseconds) = 0;
  virtual bool IsRunning() const = 0;
};

class CWorkerThread : public IThread {
 public:
  CWorkerThread();
  // Every derived class calls StopAndJoin in its own destructor, while its members still live.
  // Finding the thread still running here is that fault: the process stops with a message
  // naming it rather than let the thread read freed memory.
  ~CWorkerThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override;
  void BlockWhileRunning(DWORD milliseconds) override;
  bool IsRunning() const override;

  // Starts a run; a running thread is stopped and waited for first. Never call it from the
  // worker's own thread. Throws CException_FatalSystemError when no event or thread is made.
  virtual void Start();

  // The failure that ended the last run (a CException clone, a std::bad_alloc copy or a logic
  // error standing for anything else); null when the run ended normally. Read it only after the
  // thread has ended, or from the thread itself.
  const std::exception* GetLastError() const;

  // Interruptible sleep for the thread body: WAIT_OBJECT_0 + 1 when a stop was requested,
  // WAIT_TIMEOUT when the time ran out.
  DWORD WaitStopOrTimeout(DWORD milliseconds);

 protected:
  virtual void ThreadMain() = 0;
  // Requests a stop and waits for the thread to end (at once when none runs). For the
  // destructor of each derived class.
  void StopAndJoin() noexcept;

 private:
  struct Impl;
  static unsigned Procedure(void* worker);
  Impl* m_impl;
};

}  // namespace KestraLib
