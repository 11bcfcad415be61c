// The request queue of one client object: requests run one after another, in the order of
// their ids, on the object's own worker thread, which joins a single-threaded apartment. The
// thread is started by the first Start; a failed start is not tried again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "RecServerClient/CWorkerBase.h"
#include "base/CUseComWorkerThread.h"
#include "platform/sync.h"

class CAsyncWorker {
 public:
  class Impl;

  CAsyncWorker();
  // With a started queue: waits until every queued job has run, then ends the thread.
  ~CAsyncWorker();
  CAsyncWorker(const CAsyncWorker&) = delete;
  CAsyncWorker& operator=(const CAsyncWorker&) = delete;

  // Whether the queue's thread runs; the first call starts it.
  bool Start();
  // The async id of the queued job (1 for an object's first), 0 when it was not queued.
  int Add(std::shared_ptr<IWorker> worker);

 private:
  std::unique_ptr<Impl> m_impl;
};

class CAsyncWorker::Impl : public ATL::IWorkerThreadClient {
 public:
  Impl() = default;
  ~Impl() override;

  bool Start();
  int Add(std::shared_ptr<IWorker> worker);

  // The wake event was signalled: runs every queued job, including those added meanwhile.
  HRESULT Execute(ATL::DWORD_PTR parameter, ATL::HANDLE object) override;
  // The wake event is no longer served.
  HRESULT CloseHandle(ATL::HANDLE object) override;

 private:
  HWL::CUseComWorkerThread m_thread;
  std::unique_ptr<platform::CEvent> m_wake;
  std::mutex m_queueLock;
  std::condition_variable m_idle;  // the queue is empty and no job runs
  std::deque<std::pair<int, std::shared_ptr<IWorker>>> m_queue;
  bool m_running = false;
  std::atomic<int> m_nextId{0};
  bool m_startTried = false;
  bool m_started = false;
  bool m_threadInitialized = false;
  std::atomic<bool> m_wakeClosed{false};
};
