// The repaint clock of playback: while it runs, its listener is called about every 33 ms on the
// director's worker thread, driven by a periodic multimedia timer.
#pragma once

#include "platform/sync.h"
#include "platform/thread.h"

#include <cstdint>
#include <memory>

class CRefreshDirector {
 public:
  class IRefreshDirectorListener {
   public:
    virtual ~IRefreshDirectorListener() = default;
    // On the worker thread.
    virtual void OnTick() = 0;
  };

  CRefreshDirector();
  // Ends the ticks and joins the worker (normally within one period).
  ~CRefreshDirector();
  CRefreshDirector(const CRefreshDirector&) = delete;
  CRefreshDirector& operator=(const CRefreshDirector&) = delete;

  // Starts the worker, idle until Resume. False when the worker or its events cannot be made,
  // or when the director was started already.
  bool Start(IRefreshDirectorListener* listener);
  // Ticks begin one period after Resume; after Stop at most the tick in progress follows.
  void Resume();
  void Stop();

 private:
  static unsigned WorkerProcedure(void* self);
  // The tick loop, run each time the worker sees the run event set.
  unsigned Execute();

  std::unique_ptr<platform::CThread> m_worker;
  std::unique_ptr<platform::CEvent> m_runEvent;       // manual reset: set while running
  std::unique_ptr<platform::CEvent> m_shutdownEvent;  // manual reset: the worker ends
  std::uint32_t m_period = 33;
  IRefreshDirectorListener* m_listener = nullptr;
};
