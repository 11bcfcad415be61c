// The worker set-up that the index parsers share: a COM worker thread at below-normal priority
// waiting on one auto-reset event whose signal runs the parser's Execute, the stop flags, and
// the result lock (the owner's, or one of the parser's own) under which the parser's output
// is dropped. Each parser's Impl derives from it and calls Initialize in its constructor and
// its own Stop in its destructor.
#pragma once

#include <atomic>
#include <memory>

#include "base/CUseComWorkerThread.h"

class CParserWorker : public ATL::IWorkerThreadClient {
 public:
  CParserWorker(const CParserWorker&) = delete;
  CParserWorker& operator=(const CParserWorker&) = delete;

  // Makes the event and hands it to the started worker; false when any step fails (the
  // parser then has no worker to run on).
  bool Initialize();
  // Ends the output without waiting (for an owner that holds the result lock).
  void DropResults();
  HRESULT CloseHandle(ATL::HANDLE) override { return S_OK; }

  // The worker, for its owner's control (the suspend gate).
  HWL::CUseComWorkerThread m_worker;

 protected:
  // resultLock: the owner's lock of the results, or null for one of the parser's own.
  explicit CParserWorker(platform::CRITICAL_SECTION* resultLock);
  ~CParserWorker() override;

  // Shuts the worker down (waiting up to 10 s for the running job) and drops the event;
  // nothing without an event.
  void ShutdownWorker();

  std::unique_ptr<platform::CEvent> m_event;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stopped{false};
  bool m_dropped = false;  // under the result lock
  platform::CRITICAL_SECTION m_ownLock;
  platform::CRITICAL_SECTION* m_resultLock;
};
