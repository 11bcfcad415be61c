/*
 * Keeps one process-wide object with the server address and login, and turns each es_ call into a
 * request object. Such a call first builds its worker from the arguments, then Dispatch applies
 * the stored properties to it and either executes it on the calling thread or adds it to the
 * queue. The properties are the state that callers on different threads share, so the accessors
 * and Dispatch take m_lock around them. A client sets the properties before it makes a report,
 * since they are read when the report is dispatched.
 */
#include "CKestraViewRsNTServiceAgent.h"

namespace RecServerClient {
namespace {
std::wstring Text(BSTR value) { return platform::BstrToWide(value); }
}  // namespace

HRESULT CKestraViewRsNTServiceAgent::CreateSingleton(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A function-local static is initialised once even when several threads arrive together, so the
  // mutex is ready before the first creation.
  static std::mutex creation;
  // Kept for the life of the process (one reference is never given back).
  static CKestraViewRsNTServiceAgent* instance = nullptr;
  std::lock_guard<std::mutex> lock(creation);
  // When creation fails, instance stays null and the next call tries again.
  if (!instance) {
    void* made = nullptr;
    const HRESULT hr = platform::CreateComObject<CKestraViewRsNTServiceAgent>(IID_IUnknown, &made);
    if (FAILED(hr)) return hr;
    // made holds an IUnknown pointer, because IID_IUnknown was asked for. The void pointer must
    // therefore be cast back to IUnknown first; a direct cast to the class could give a wrong
    // address when the bases are laid out differently.
    instance = static_cast<CKestraViewRsNTServiceAgent*>(static_cast<IUnknown*>(made));
  }
  // QueryInterface adds the caller's own reference on top of the one kept from creation, so
  // clients releasing theirs do not bring the count to zero. An unsupported riid fails here, but
  // the object stays for later calls.
  return instance->QueryInterface(riid, object);
}

HRESULT CKestraViewRsNTServiceAgent::get_ServerIP(BSTR* value) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The lock is held while the text is handed out, because a put on another thread could replace
  // the string in the middle of the read.
  return m_properties.GetText(m_properties.m_serverIp, value);
}
HRESULT CKestraViewRsNTServiceAgent::put_ServerIP(BSTR value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_properties.m_serverIp = Text(value);
  return S_OK;
}
HRESULT CKestraViewRsNTServiceAgent::get_ServerPort(LONG* value) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_properties.GetPort(value);
}
HRESULT CKestraViewRsNTServiceAgent::put_ServerPort(LONG value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_properties.m_port = value;
  return S_OK;
}
HRESULT CKestraViewRsNTServiceAgent::get_UserID(BSTR* value) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_properties.GetText(m_properties.m_userId, value);
}
HRESULT CKestraViewRsNTServiceAgent::put_UserID(BSTR value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_properties.m_userId = Text(value);
  return S_OK;
}
HRESULT CKestraViewRsNTServiceAgent::get_UserPwd(BSTR* value) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_properties.GetText(m_properties.m_userPwd, value);
}
HRESULT CKestraViewRsNTServiceAgent::put_UserPwd(BSTR value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_properties.m_userPwd = Text(value);
  return S_OK;
}

HRESULT CKestraViewRsNTServiceAgent::Dispatch(const std::shared_ptr<CRequestWorker>& worker, VARIANT_BOOL bSync,
                                              VARIANT* asyncId, VARIANT* result, VARIANT* message) {
  try {
    {
      // The inner block ends the lock before the worker runs, so a running request does not block
      // the property calls of other threads.
      std::lock_guard<std::mutex> lock(m_lock);
      m_properties.Configure(*worker);
    }
    // VARIANT_TRUE is -1, so a caller that passes 1 takes the queue branch.
    // CKestraViewRsSoapClient differs here: it takes any value but 0 as synchronous.
    if (bSync == VARIANT_TRUE) {
      worker->Execute();
      SetLong(result, worker->GetResult());
      SetText(message, worker->GetResultMessage());
    } else {
      // This 0 is written before any request has run, so it is no outcome of the report. The
      // message output is not written in this branch.
      SetLong(result, 0);
      SetLong(asyncId, m_asyncWorker.Add(worker));
    }
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewRsNTServiceAgent::es_set_event_time(LONG lRsServerID, LONG lCameraID, BSTR strEventTime,
                                                       BSTR strCameraTime, VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                                       VARIANT* plResult, VARIANT* pStrResultMessage) {
  // Built outside Dispatch so that a failure in making the request answers E_FAIL, whereas
  // Dispatch itself answers S_OK whatever happens. The other es_ methods follow the same pattern.
  std::shared_ptr<CRequestWorker> worker;
  try {
    // Text makes std::wstring values out of the BSTR arguments, which belong to the caller and
    // need not outlive the call.
    worker = std::make_shared<CEsSetEventTimeWorker>(lRsServerID, lCameraID, Text(strEventTime), Text(strCameraTime));
  } catch (...) {
    return E_FAIL;
  }
  return Dispatch(worker, bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsNTServiceAgent::es_set_service_status(LONG lRsServerID, BSTR strServiceName, LONG lStatus,
                                                           VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                                           VARIANT* plResult, VARIANT* pStrResultMessage) {
  std::shared_ptr<CRequestWorker> worker;
  try {
    worker = std::make_shared<CEsSetServiceStatusWorker>(lRsServerID, Text(strServiceName), lStatus);
  } catch (...) {
    return E_FAIL;
  }
  return Dispatch(worker, bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsNTServiceAgent::es_set_camera_alive(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bAlive,
                                                         VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                                                         VARIANT* pStrResultMessage) {
  std::shared_ptr<CRequestWorker> worker;
  try {
    worker = std::make_shared<CEsSetCameraAliveWorker>(lRsServerID, lCameraID, FlagOf(bAlive));
  } catch (...) {
    return E_FAIL;
  }
  return Dispatch(worker, bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsNTServiceAgent::es_set_rs_full_datastore(LONG lRsServerID, BSTR strPath, LONG lNeedFreeMByte,
                                                              LONG lTotalMByte, LONG lFreeMByte, VARIANT_BOOL bSync,
                                                              VARIANT* plAsyncID, VARIANT* plResult,
                                                              VARIANT* pStrResultMessage) {
  std::shared_ptr<CRequestWorker> worker;
  try {
    // The three sizes are neighbouring LONG arguments in the order needed, total, free; the
    // compiler would accept them swapped.
    worker = std::make_shared<CEsSetRsFullDataStoreWorker>(lRsServerID, Text(strPath), lNeedFreeMByte, lTotalMByte,
                                                           lFreeMByte);
  } catch (...) {
    return E_FAIL;
  }
  return Dispatch(worker, bSync, plAsyncID, plResult, pStrResultMessage);
}

}  // namespace RecServerClient
