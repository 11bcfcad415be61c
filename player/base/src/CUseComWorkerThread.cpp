/*
 * Runs a worker thread that enters COM before it serves clients and leaves it before it ends. COM
 * setup belongs to a thread, so the stab's Initialize and Uninitialize cannot do it themselves:
 * they set m_request, signal m_start and wait for m_done, while Execute does the work on the
 * worker. Handles added with throughStub equal to 1 go through the stab, which looks the client up
 * in m_clients; others go straight to the base class.
 */
#include "base/CUseComWorkerThread.h"

namespace HWL {

CUseComWorkerThread::CWorkerStab::CWorkerStab()
    : m_start(platform::CreateEvent(false, false)), m_done(platform::CreateEvent(false, false)) {
  platform::InitializeCriticalSection(&m_lock);
}

CUseComWorkerThread::CWorkerStab::~CWorkerStab() {
  platform::DeleteCriticalSection(&m_lock);
  m_clients.clear();
}

HRESULT CUseComWorkerThread::CWorkerStab::GetComResult() const { return m_comResult.load(); }

HRESULT CUseComWorkerThread::CWorkerStab::Execute(ATL::DWORD_PTR parameter, ATL::HANDLE object) {
  if (object == m_start.get()) {
    // Request 1 enters COM, otherwise COM is left. Leaving needs a successful entry, as the COM
    // calls must balance; E_FAIL then marks COM as gone, so later client signals are dropped.
    if (m_request.load() == 1) {
      m_comResult = m_multithreaded ? CoInitializeEx(nullptr, COINIT_MULTITHREADED) : CoInitialize(nullptr);
    } else {
      if (SUCCEEDED(m_comResult.load())) CoUninitialize();
      m_comResult = E_FAIL;
    }
    m_done->Set();
    return S_OK;
  }
  if (FAILED(m_comResult.load())) return S_OK;
  // The lock is held during the client's call, so AddHandle and CloseHandle on other threads wait
  // until it returns. No guard object releases it, hence the catch block.
  platform::EnterCriticalSection(&m_lock);
  HRESULT result = S_OK;
  try {
    const auto it = m_clients.find(object);
    if (it != m_clients.end()) result = it->second->Execute(parameter, object);
  } catch (...) {
    platform::LeaveCriticalSection(&m_lock);
    throw;
  }
  platform::LeaveCriticalSection(&m_lock);
  return result;
}

HRESULT CUseComWorkerThread::CWorkerStab::CloseHandle(ATL::HANDLE object) {
  platform::EnterCriticalSection(&m_lock);
  HRESULT result = S_OK;
  const auto it = m_clients.find(object);
  if (it != m_clients.end()) result = it->second->CloseHandle(object);
  platform::LeaveCriticalSection(&m_lock);
  return result;
}

HRESULT CUseComWorkerThread::CWorkerStab::Initialize(CUseComWorkerThread* owner, bool multithreaded) {
  m_multithreaded = multithreaded;
  if (!HasEvents() || !owner) return m_comResult.load();
  m_owner = owner;
  // Without a running thread no handshake could ever answer.
  if (!owner->GetThreadHandle()) return m_comResult.load();
  if (FAILED(owner->ATL::CWorkerThread::AddHandle(m_start.get(), this, 0))) return m_comResult.load();
  m_request.exchange(1);
  m_start->Set();
  // Waits without limit, so this must not run on the worker thread itself, which is the one that
  // has to answer.
  platform::WaitForSingleObject(m_done.get(), platform::INFINITE);
  return m_comResult.load();
}

HRESULT CUseComWorkerThread::CWorkerStab::AddHandle(ATL::HANDLE object, ATL::IWorkerThreadClient* client,
                                                    ATL::DWORD_PTR parameter) {
  if (!m_owner) return E_FAIL;
  platform::EnterCriticalSection(&m_lock);
  m_clients[object] = client;
  const HRESULT result = m_owner->ATL::CWorkerThread::AddHandle(object, this, parameter);
  platform::LeaveCriticalSection(&m_lock);
  return result;
}

void CUseComWorkerThread::CWorkerStab::Uninitialize() {
  if (FAILED(m_comResult.load())) return;
  if (!m_owner || !m_owner->GetThreadHandle()) {
    m_comResult = E_FAIL;
    return;
  }
  m_request.exchange(0);
  m_start->Set();
  platform::WaitForSingleObject(m_done.get(), platform::INFINITE);
}

CUseComWorkerThread::~CUseComWorkerThread() { Shutdown(platform::INFINITE); }

HRESULT CUseComWorkerThread::Initialize(bool multithreaded) {
  if (!m_stab.HasEvents()) return E_FAIL;
  const HRESULT started = ATL::CWorkerThread::Initialize();
  if (FAILED(started)) return started;
  return m_stab.Initialize(this, multithreaded);
}

HRESULT CUseComWorkerThread::AddHandle(ATL::HANDLE object, ATL::IWorkerThreadClient* client,
                                       ATL::DWORD_PTR parameter, int throughStub) {
  if (throughStub == 1) return m_stab.AddHandle(object, client, parameter);
  return ATL::CWorkerThread::AddHandle(object, client, parameter);
}

HRESULT CUseComWorkerThread::Shutdown(DWORD milliseconds) {
  // Repeats until the suspend count is used up, because a suspended thread could not answer the
  // handshake in Uninitialize. That handshake also needs the thread alive, so it comes before the
  // base Shutdown.
  while (Resume() > 1) {
  }
  m_stab.Uninitialize();
  return ATL::CWorkerThread::Shutdown(milliseconds);
}

}  // namespace HWL
