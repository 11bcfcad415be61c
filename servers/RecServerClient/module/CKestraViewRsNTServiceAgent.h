// KestraViewRsNTServiceAgent: the status reports of a service program. It takes the calls and
// answers them but sends nothing: its request objects do nothing when run, and its queue is
// never started, so a queued report is dropped with async id 0. One object per process: its
// class factory hands out the same object to every creation.
#pragma once

#include <memory>

#include "RecServerClient/CAsyncWorker.h"
#include "RecServerClient/RecServerClientInterfaces.h"
#include "RecServerClient/RsWorkers.h"
#include "RsClientProperties.h"

namespace RecServerClient {

class CKestraViewRsNTServiceAgent
    : public platform::CComObject<CKestraViewRsNTServiceAgent,
                                  platform::CDispatchStub<IKestraViewRsNTServiceAgent>> {
 public:
  // The class factory's creation: the process's one object, made on the first call.
  static HRESULT CreateSingleton(REFIID riid, void** object);

  HRESULT es_set_event_time(LONG lRsServerID, LONG lCameraID, BSTR strEventTime, BSTR strCameraTime,
                            VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                            VARIANT* pStrResultMessage) override;
  HRESULT get_ServerIP(BSTR* value) override;
  HRESULT put_ServerIP(BSTR value) override;
  HRESULT get_ServerPort(LONG* value) override;
  HRESULT put_ServerPort(LONG value) override;
  HRESULT get_UserID(BSTR* value) override;
  HRESULT put_UserID(BSTR value) override;
  HRESULT get_UserPwd(BSTR* value) override;
  HRESULT put_UserPwd(BSTR value) override;
  HRESULT es_set_service_status(LONG lRsServerID, BSTR strServiceName, LONG lStatus, VARIANT_BOOL bSync,
                                VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) override;
  HRESULT es_set_camera_alive(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bAlive, VARIANT_BOOL bSync,
                              VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) override;
  HRESULT es_set_rs_full_datastore(LONG lRsServerID, BSTR strPath, LONG lNeedFreeMByte, LONG lTotalMByte,
                                   LONG lFreeMByte, VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                                   VARIANT* pStrResultMessage) override;

 private:
  // Runs the request at once only for bSync exactly VARIANT_TRUE; otherwise hands it to the
  // queue without starting it. S_OK in every case.
  HRESULT Dispatch(const std::shared_ptr<CRequestWorker>& worker, VARIANT_BOOL bSync, VARIANT* asyncId,
                   VARIANT* result, VARIANT* message);

  // The object is shared by threads that each created it: its properties take a lock.
  std::mutex m_lock;
  CRsClientProperties m_properties;
  CAsyncWorker m_asyncWorker;
};

}  // namespace RecServerClient
