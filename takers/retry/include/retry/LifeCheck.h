// The life checker: one background thread per loaded retrying-taker library that calls Check
// on every registered retrying thread every 500 ms, so that a thread whose worker died without
// reporting its stop can report it. Its worker runs only while something is registered.
#pragma once

#include "KestraLib/CriticalSection.h"
#include "KestraLib/Thread.h"

#include <mutex>
#include <vector>

namespace LiveRetry {

// What the life checker calls; it never owns or deletes what it watches.
class ILifeCheck {
 public:
  virtual void Check() = 0;

 protected:
  ~ILifeCheck() = default;
};

class CLifeChekerThread final : public KestraLib::CWorkerThread {
 public:
  CLifeChekerThread() = default;
  // Stops and joins the worker (the library-wide instance: at process exit).
  ~CLifeChekerThread() override;

  // Registers (once) and starts the worker when it does not run. A failed start throws the
  // core's start error.
  void Add(ILifeCheck* check);
  // Unregisters; when that empties the list, waits up to 5000 ms for the worker to end.
  void Remove(ILifeCheck* check);

  // Test views.
  bool Contains(ILifeCheck* check);
  std::size_t Size();

  // The library-wide instance.
  static CLifeChekerThread& Instance();

 protected:
  void ThreadMain() override;

 private:
  KestraLib::CCriticalSection m_lock;
  std::vector<ILifeCheck*> m_list;
  bool m_active = false;   // a worker runs and has not decided to end (under m_lock)
  std::mutex m_startMutex;  // serialises worker starts
};

}  // namespace LiveRetry
