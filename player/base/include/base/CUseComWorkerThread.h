// The worker thread of the player's workers and the recorded-data parsers: a handle-waiting
// worker (ATL::CWorkerThread) whose thread joins a COM apartment before any client registered
// through its stub runs. The stub (CWorkerStab) is itself a client of the worker: it performs
// the COM handshake on the worker thread when its start event is signalled, and forwards every
// other handle to the real client registered for it, only while COM is initialised there.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "platform/com.h"
#include "platform/sync.h"
#include "platform/worker_thread.h"

namespace HWL {

class CUseComWorkerThread : public ATL::CWorkerThread {
 public:
  class CWorkerStab : public ATL::IWorkerThreadClient {
   public:
    CWorkerStab();
    ~CWorkerStab() override;
    CWorkerStab(const CWorkerStab&) = delete;
    CWorkerStab& operator=(const CWorkerStab&) = delete;

    // The start event: the COM handshake. Any other handle: its client's Execute, under the
    // stub lock, while COM is initialised on the worker; 0 otherwise.
    HRESULT Execute(ATL::DWORD_PTR parameter, ATL::HANDLE object) override;
    // The handle's client's CloseHandle under the stub lock (0 when none); the entry stays.
    HRESULT CloseHandle(ATL::HANDLE object) override;

    // Registers the start event with the owner's worker and has the worker join COM (a
    // multithreaded apartment when asked, else a single-threaded one); waits for the handshake
    // and answers its result. E_FAIL when the events are missing.
    HRESULT Initialize(CUseComWorkerThread* owner, bool multithreaded);
    // Records the client of the handle (replacing an earlier one) and registers the handle with
    // the owner's worker, the stub as its client.
    HRESULT AddHandle(ATL::HANDLE object, ATL::IWorkerThreadClient* client, ATL::DWORD_PTR parameter);
    // Has the worker leave COM, when it joined; waits for it.
    void Uninitialize();

    bool HasEvents() const { return m_start && m_done; }
    // The handshake's result: non-negative while COM is initialised on the worker.
    HRESULT GetComResult() const;

   private:
    CUseComWorkerThread* m_owner = nullptr;
    std::unique_ptr<platform::CEvent> m_start;
    std::unique_ptr<platform::CEvent> m_done;
    std::atomic<LONG> m_request{0};
    std::atomic<HRESULT> m_comResult{E_FAIL};
    std::map<ATL::HANDLE, ATL::IWorkerThreadClient*> m_clients;
    platform::CRITICAL_SECTION m_lock;
    bool m_multithreaded = false;
  };

  CUseComWorkerThread() = default;
  // Ends the thread (leaving COM first) before the stub goes, so that no call reaches it then.
  ~CUseComWorkerThread() override;

  // Starts the worker thread and has it join COM; the handshake's result (a negative one when
  // COM could not be initialised: clients registered through the stub then never run).
  HRESULT Initialize(bool multithreaded);
  // throughStub 1: registered through the stub (runs only under COM); any other value: with
  // the worker directly, served whatever the COM state.
  HRESULT AddHandle(ATL::HANDLE object, ATL::IWorkerThreadClient* client, ATL::DWORD_PTR parameter,
                    int throughStub);
  // Leaves COM on the worker, then shuts the worker down with the wait; a closed suspend gate
  // is opened first so that the handshake can run.
  HRESULT Shutdown(DWORD milliseconds);

  CWorkerStab& GetStab() { return m_stab; }

 private:
  // The worker's own registration, for the stub; callers choose the route with throughStub.
  using ATL::CWorkerThread::AddHandle;

  CWorkerStab m_stab;
};

}  // namespace HWL
