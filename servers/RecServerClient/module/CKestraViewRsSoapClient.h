// KestraViewRsSoapClient: camera, schedule, enterprise and agent-manager requests to the
// recording server. Each method builds one request object and runs it at once on the calling
// thread or queues it on the object's own worker thread (started by the first queued request).
#pragma once

#include <memory>

#include "RecServerClient/CAsyncWorker.h"
#include "RecServerClient/RecServerClientInterfaces.h"
#include "RecServerClient/RsWorkers.h"
#include "RsClientProperties.h"

namespace RecServerClient {

// Each object has its own connection properties and its own queue, so two clients in one process
// can address different servers. A request method passes through MakeAndDispatch, which builds the
// worker, and Dispatch, which configures it and runs or queues it. Request methods take bSync and
// the same three outputs: async id, result and message.
class CKestraViewRsSoapClient
    : public platform::CComObject<CKestraViewRsSoapClient, platform::CDispatchStub<IKestraViewRsSoapClient>> {
 public:
  // The returned HRESULT tells whether the request could be made and run or queued. What came of a
  // synchronous request is in lResult and strResultMessage.
  HRESULT es_cancel_enterprise(LONG server_id, VARIANT_BOOL bSendRs, VARIANT_BOOL bSync, VARIANT* lAsyncID,
                               VARIANT* lResult, VARIANT* strResultMessage) override;
  // The getters read the stored value and do not contact the server.
  HRESULT get_ServerIP(BSTR* value) override { return m_properties.GetText(m_properties.m_serverIp, value); }
  HRESULT put_ServerIP(BSTR value) override;
  HRESULT get_ServerPort(LONG* value) override { return m_properties.GetPort(value); }
  HRESULT put_ServerPort(LONG value) override;
  HRESULT get_UserID(BSTR* value) override { return m_properties.GetText(m_properties.m_userId, value); }
  HRESULT put_UserID(BSTR value) override;
  HRESULT get_UserPwd(BSTR* value) override { return m_properties.GetText(m_properties.m_userPwd, value); }
  HRESULT put_UserPwd(BSTR value) override;
  // Long runs of neighbouring LONG parameters mean that two swapped names still match the
  // interface's signature, so the override keyword cannot catch a mix-up. Compare the order with
  // the interface and with SetCameraSettings when changing it.
  HRESULT es_insert_camera_info(
      LONG lRsServerID, LONG lCameraID, BSTR strCameraName, LONG lModelID, LONG lCameraGroupID, BSTR strCameraIP,
      LONG lCameraPort, BSTR strUserID, BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID,
      LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm, LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID,
      LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID, LONG lLiveMultiQualityID, LONG lLiveMultiFpsID,
      VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio, LONG lBasicRecResolutionID, LONG lBasicRecQualityID,
      LONG lBasicRecFpsID, LONG lDataKeepDay, VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID,
      LONG lBasicRecFormatID, LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
      LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
      LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, BSTR cipherKey,
      VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) override;
  HRESULT es_delete_camera_info(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                VARIANT* plResult, VARIANT* pStrResultMessage) override;
  // Not the insert's order: without model and group, the camera's address follows its name
  // directly. From bEventRec to bEventRecordDoRecAudio the two lists agree.
  HRESULT es_update_camera_info(
      LONG lRsServerID, LONG lCameraID, BSTR strCameraName, BSTR strCameraIP, LONG lCameraPort, BSTR strUserID,
      BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID, LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm,
      LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID, LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID,
      LONG lLiveMultiQualityID, LONG lLiveMultiFpsID, VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio,
      LONG lBasicRecResolutionID, LONG lBasicRecQualityID, LONG lBasicRecFpsID, LONG lDataKeepDay,
      VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID, LONG lBasicRecFormatID,
      LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
      LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
      LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, VARIANT_BOOL bSync,
      VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) override;
  HRESULT es_update_schedule(LONG lRsServerID, BSTR strCameraIDs, BSTR strScheduleRecInfo, BSTR strEventRecInfo,
                             VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                             VARIANT* pStrResultMessage) override;
  // pAmCameraId stands before bSync, unlike the usual outputs, and is written only when the call
  // succeeds. To learn the id the caller has to pass a bSync other than 0, as a queued call gives
  // 0.
  HRESULT getAmCameraId(LONG lRsServerID, LONG cameraID, VARIANT* pAmCameraId, VARIANT_BOOL bSync,
                        VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) override;

 private:
  // Runs the request at once (bSync not 0: result and message written) or queues it (async id
  // and result 0 written); E_FAIL when the queue cannot be started or anything throws.
  HRESULT Dispatch(const std::shared_ptr<CRequestWorker>& worker, VARIANT_BOOL bSync, VARIANT* asyncId,
                   VARIANT* result, VARIANT* message);
  // The worker that make returns (E_FAIL when making it throws), dispatched.
  template <class Make>
  HRESULT MakeAndDispatch(const Make& make, VARIANT_BOOL bSync, VARIANT* asyncId, VARIANT* result,
                          VARIANT* message) {
    // Held as the base type, so make may return a shared_ptr to any worker class derived from
    // CRequestWorker.
    std::shared_ptr<CRequestWorker> worker;
    try {
      // Runs the caller's lambda here, before anything is queued, so its by-reference captures are
      // still alive. Converting the texts and allocating the worker can throw, and the catch keeps
      // such an exception from leaving a COM method.
      worker = make();
    } catch (...) {
      // Returns before Dispatch, so none of the output variants has been written.
      return E_FAIL;
    }
    // Outside the try block because Dispatch catches its own exceptions and turns them into
    // E_FAIL.
    return Dispatch(worker, bSync, asyncId, result, message);
  }

  // Server address, port and login, applied to each request when it is dispatched. There is no
  // lock around them, unlike in CKestraViewRsNTServiceAgent, whose one object is shared between
  // threads.
  CRsClientProperties m_properties;
  // Receives only the requests with bSync 0; a client that never queues never starts it. As the
  // last member it is destroyed before m_properties.
  CAsyncWorker m_asyncWorker;
};

}  // namespace RecServerClient
