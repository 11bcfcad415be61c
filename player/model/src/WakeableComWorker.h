#pragma once
// A COM worker thread of the model that runs its client whenever its wake event is set: the
// client sets it again while work is left. Its owner enables or disables the waking.
#include "base/CUseComWorkerThread.h"

#include <atomic>
#include <memory>

class CWakeableComWorker {
 public:
  // Starts the thread at below-normal priority with the client on the wake event; false when
  // the COM worker has no events to wait on or the thread or event cannot be made.
  bool Start(ATL::IWorkerThreadClient* client) {
    try {
      if (!m_worker.GetStab().HasEvents() || FAILED(m_worker.Initialize(false))) return false;
      m_started = true;
      m_work = platform::CreateEvent(false, false);
      if (!m_work) return false;
      if (FAILED(m_worker.AddHandle(m_work.get(), client, 0, 1))) return false;
      m_worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
      return true;
    } catch (...) {
      return false;
    }
  }

  bool Started() const { return m_started; }

  // Joins the thread if it was started (at most 10 s for the job in progress).
  void Shutdown() {
    if (m_started) m_worker.Shutdown(10000);
    m_started = false;
  }

  // Wakes the thread if waking is enabled.
  void Wake() {
    if (m_enabled && m_work) m_work->Set();
  }

  // From the client: more work is left, run again.
  void Again() { m_work->Set(); }

  std::atomic<bool> m_enabled{false};

 private:
  HWL::CUseComWorkerThread m_worker;
  std::unique_ptr<platform::CEvent> m_work;
  bool m_started = false;
};
