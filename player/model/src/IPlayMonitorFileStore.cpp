/*
 * Runs a store's recurring work on one worker thread that a timer and an event both wake. Start
 * creates the thread, registers the two handles and sets m_started last; from then on each wake-up
 * runs Tick and then Update. Stop undoes this in the opposite direction. m_gateLock guards the
 * suspend flag and the event pointer, which other threads reach through Suspend, Resume and Wake.
 */
#include "model/IPlayMonitorFileStore.h"

#include <chrono>
#include <thread>

IPlayMonitorFileStore::IPlayMonitorFileStore(int periodSeconds) : m_period(periodSeconds) {}

IPlayMonitorFileStore::~IPlayMonitorFileStore() { Stop(); }

HRESULT IPlayMonitorFileStore::Execute(ATL::DWORD_PTR, ATL::HANDLE) {
  // A handle can fire before Start has finished or while Stop is under way; such a run does
  // nothing.
  if (!m_started) return S_OK;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The run is skipped when the selected time has no local hour (or anything else throws).
  try {
    Tick();
    Update();
  } catch (...) {
  }
  return S_OK;
}

HRESULT IPlayMonitorFileStore::CloseHandle(ATL::HANDLE) { return S_OK; }

bool IPlayMonitorFileStore::Start(bool suspend) {
  if (FAILED(m_worker.Initialize())) return false;
  // From here a false return leaves the thread running; Stop goes by this flag to shut it down.
  m_threadStarted = true;
  {
    std::lock_guard<std::mutex> hold(m_gateLock);
    m_suspended = false;
  }
  std::unique_ptr<platform::CEvent> wake = platform::CreateEvent(false, false);
  if (!wake) return false;
  platform::CEvent* const event = wake.get();
  {
    std::lock_guard<std::mutex> hold(m_gateLock);
    m_wake = std::move(wake);
  }
  if (m_period != 0) {
    // Seconds become milliseconds, so 5 gives 5000. A period of 0 sets no timer and leaves the
    // runs to Wake.
    const platform::DWORD interval = static_cast<platform::DWORD>(m_period) * 1000u;
    if (FAILED(m_worker.AddTimer(interval, this, 0, &m_timer))) return false;
  }
  if (FAILED(m_worker.AddHandle(event, this, 0))) {
    std::lock_guard<std::mutex> hold(m_gateLock);
    m_wake.reset();
    return false;
  }
  if (suspend) Suspend();
  m_started = true;
  return true;
}

void IPlayMonitorFileStore::Stop() {
  m_started = false;
  {
    std::lock_guard<std::mutex> hold(m_gateLock);
    // A suspended thread could not finish its loop, so it must run again before Shutdown waits for
    // it.
    if (m_suspended) {
      if (m_threadStarted) m_worker.Resume();
      m_suspended = false;
    }
  }
  std::unique_ptr<platform::CEvent> wake;
  {
    std::lock_guard<std::mutex> hold(m_gateLock);
    wake = std::move(m_wake);  // Wake signals nothing from here on
  }
  // The local pointer keeps the event alive until the worker has let go of it. The lock is free
  // here because a run in progress may want it in Wake.
  if (wake) m_worker.RemoveHandle(wake.get());
  if (m_timer != nullptr) {
    m_worker.RemoveHandle(m_timer);
    m_timer = nullptr;
  }
  if (m_threadStarted) {
    m_worker.Shutdown(10000);
    m_threadStarted = false;
  }
}

void IPlayMonitorFileStore::Suspend() {
  std::lock_guard<std::mutex> hold(m_gateLock);
  // Suspensions do not nest: after two calls one Resume is enough.
  if (m_suspended) return;
  if (m_threadStarted) m_worker.Suspend();
  m_suspended = true;
}

void IPlayMonitorFileStore::Resume() {
  std::lock_guard<std::mutex> hold(m_gateLock);
  if (!m_suspended) return;
  if (m_threadStarted) m_worker.Resume();
  m_suspended = false;
}

bool IPlayMonitorFileStore::IsSuspended() const {
  std::lock_guard<std::mutex> hold(m_gateLock);
  return m_suspended;
}

void IPlayMonitorFileStore::Wake() {
  if (!m_started) return;
  std::lock_guard<std::mutex> hold(m_gateLock);
  if (m_wake) m_wake->Set();
}
