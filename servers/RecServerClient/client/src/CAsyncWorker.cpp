/*
 * Runs queued workers one after another on one thread and gives the caller an id for each. Add
 * stores the job under m_queueLock and sets the wake event; the thread then enters Execute, which
 * empties the queue. Start must have succeeded before Add accepts a job.
 */
#include "RecServerClient/CAsyncWorker.h"

CAsyncWorker::CAsyncWorker() : m_impl(std::make_unique<Impl>()) {}
CAsyncWorker::~CAsyncWorker() = default;
bool CAsyncWorker::Start() { return m_impl->Start(); }
int CAsyncWorker::Add(std::shared_ptr<IWorker> worker) { return m_impl->Add(std::move(worker)); }

CAsyncWorker::Impl::~Impl() {
  if (m_started) {
    // Every job queued before has run (each is bounded by its own time-outs) before the wake
    // event goes, so that a wake-up not yet served cannot drop jobs.
    std::unique_lock<std::mutex> lock(m_queueLock);
    // Both conditions are needed: the queue is already empty while the last job still runs.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
    lock.unlock();
    m_thread.RemoveHandle(m_wake.get());
  }
  if (m_threadInitialized) m_thread.Shutdown(10000);
}

bool CAsyncWorker::Impl::Start() {
  // A later call returns the first call's outcome, so a failed start is not retried.
  if (m_startTried) return m_started;
  m_startTried = true;
  m_wake = platform::CreateEvent(false, false);
  if (!m_wake) return false;
  const HRESULT initialized = m_thread.Initialize(false);
  m_threadInitialized = m_thread.GetThreadHandle() != nullptr;
  if (FAILED(initialized)) return false;
  if (FAILED(m_thread.AddHandle(m_wake.get(), this, 0, 1))) return false;
  m_started = true;
  return true;
}

int CAsyncWorker::Impl::Add(std::shared_ptr<IWorker> worker) {
  // An id of 0 tells the caller that the job was not queued.
  if (!m_wake || !m_started || m_wakeClosed) return 0;
  const int id = ++m_nextId;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.emplace_back(id, std::move(worker));
  }
  m_wake->Set();
  return id;
}

HRESULT CAsyncWorker::Impl::Execute(ATL::DWORD_PTR, ATL::HANDLE) {
  // Several Set calls can end in one wake-up, so each pass drains the queue.
  for (;;) {
    std::shared_ptr<IWorker> job;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      if (m_queue.empty()) {
        m_idle.notify_all();
        return 0;
      }
      job = std::move(m_queue.front().second);
      m_queue.pop_front();
      m_running = true;
    }
    try {
      job->Execute();
      job.reset();  // the last holder: the worker logs out here
    } catch (...) {
      job.reset();
    }
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      m_running = false;
    }
  }
}

HRESULT CAsyncWorker::Impl::CloseHandle(ATL::HANDLE) {
  m_wakeClosed = true;
  return S_OK;
}
