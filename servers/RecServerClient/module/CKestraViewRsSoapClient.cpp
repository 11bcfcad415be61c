/*
 * Turns COM calls into requests to the recording server. Each request method passes
 * MakeAndDispatch a lambda that builds its worker; Dispatch then applies the stored server address
 * and login and either runs the worker on the calling thread or adds it to the object's queue.
 * Insert and update share SetCameraSettings for the long list of camera values and set their own
 * identifying fields themselves. The put_ methods only store values, so a client calls them before
 * the request that should use them.
 */
#include "CKestraViewRsSoapClient.h"

namespace RecServerClient {
namespace {
std::wstring Text(BSTR value) { return platform::BstrToWide(value); }

// The camera settings of the insert and the update, from their arguments in the interface's
// order (the camera's credentials go to the worker, which encrypts them).
void SetCameraSettings(kesEsCameraService::EsCameraSettings& f, BSTR strCameraIP, LONG lCameraPort,
                       VARIANT_BOOL bEventRec, LONG lEventPreImageID, LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm,
                       LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID, LONG lLiveSingleFpsID,
                       LONG lLiveMultiResolutionID, LONG lLiveMultiQualityID, LONG lLiveMultiFpsID,
                       VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio, LONG lBasicRecResolutionID,
                       LONG lBasicRecQualityID, LONG lBasicRecFpsID, LONG lDataKeepDay, VARIANT_BOOL bDeleteOnFull,
                       LONG lLiveFormatID, LONG lLiveTransportID, LONG lBasicRecFormatID, LONG lBasicRecTransportID,
                       LONG lEventRecordFormatID, LONG lEventRecordTransportID, LONG lEventRecordResolutionID,
                       LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
                       LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio) {
  // f is a reference to the settings type that the insert and update inputs share, so the fields
  // land in the caller's own object. A new setting has to be added to the parameters here, to both
  // calls of this function and to both interface methods, at the same position in each.
  f.ip = Text(strCameraIP);
  f.port = lCameraPort;
  // The VARIANT_BOOL arguments go through FlagOf, while the LONG ones are stored as they come,
  // with no range check here.
  f.eventIsRec = FlagOf(bEventRec);
  f.eventPreImageId = lEventPreImageID;
  f.eventAlertLevel = lEventAlertLevel;
  f.eventAlarm = FlagOf(bEventAlarm);
  // The parameters do not follow the order of the fields: live format and transport come after
  // bDeleteOnFull in the list but are stored before the other live values. Match by name when
  // editing, since neighbouring LONG arguments can be swapped without a compile error.
  f.liveFormatId = lLiveFormatID;
  f.liveTransportId = lLiveTransportID;
  f.liveSingleResolutionId = lLiveSingleResolutionID;
  f.liveSingleQualityId = lLiveSingleQualityID;
  f.liveSingleFpsId = lLiveSingleFpsID;
  f.liveMultiResolutionId = lLiveMultiResolutionID;
  f.liveMultiQualityId = lLiveMultiQualityID;
  f.liveMultiFpsId = lLiveMultiFpsID;
  f.basicIsRec = FlagOf(bBasicRec);
  f.basicIsRecAudio = FlagOf(bBasicRecAudio);
  // As with the live values, the format and transport of the basic recording stand late in the
  // parameter list, behind lLiveTransportID.
  f.basicFormatId = lBasicRecFormatID;
  f.basicTransportId = lBasicRecTransportID;
  f.basicResolutionId = lBasicRecResolutionID;
  f.basicQualityId = lBasicRecQualityID;
  f.basicFpsId = lBasicRecFpsID;
  f.dataKeepDay = lDataKeepDay;
  f.deleteOnFull = FlagOf(bDeleteOnFull);
  // The event recording values are the last group of the list. They are separate from eventIsRec
  // and the other event fields above, which come from the arguments right after the camera's port.
  f.eventRecordFormatId = lEventRecordFormatID;
  f.eventRecordTransportId = lEventRecordTransportID;
  f.eventRecordResolutionId = lEventRecordResolutionID;
  f.eventRecordQualityId = lEventRecordQualityID;
  f.eventRecordFpsId = lEventRecordFpsID;
  f.eventRecordType = lEventRecordType;
  f.eventRecordPreSec = lEventRecordPreSec;
  f.eventRecordPostSec = lEventRecordPostSec;
  f.eventRecordDoRecAudio = FlagOf(bEventRecordDoRecAudio);
}
}  // namespace

HRESULT CKestraViewRsSoapClient::put_ServerIP(BSTR value) {
  // Only stored here; Dispatch applies it to the requests made afterwards. The setters and
  // Dispatch use m_properties without a lock, so calls on one object must not overlap.
  m_properties.m_serverIp = Text(value);
  return S_OK;
}
HRESULT CKestraViewRsSoapClient::put_ServerPort(LONG value) {
  m_properties.m_port = value;
  return S_OK;
}
HRESULT CKestraViewRsSoapClient::put_UserID(BSTR value) {
  m_properties.m_userId = Text(value);
  return S_OK;
}
HRESULT CKestraViewRsSoapClient::put_UserPwd(BSTR value) {
  m_properties.m_userPwd = Text(value);
  return S_OK;
}

HRESULT CKestraViewRsSoapClient::Dispatch(const std::shared_ptr<CRequestWorker>& worker, VARIANT_BOOL bSync,
                                          VARIANT* asyncId, VARIANT* result, VARIANT* message) {
  try {
    // Done before the two paths part, because the worker is built from the method's arguments
    // alone and gets the server address and login here.
    m_properties.Configure(*worker);
    // Any value but 0 runs the request at once, so 1 and VARIANT_TRUE (-1) act alike.
    if (bSync != 0) {
      worker->Execute();
      // The request's own outcome goes into result and message. The method still returns S_OK when
      // the server side reports a failure, so a caller has to look at both.
      SetLong(result, worker->GetResult());
      SetText(message, worker->GetResultMessage());
      return S_OK;
    }
    // Called for every queued request, not just the first, and before Add, so that nothing is
    // queued when there is no thread to run it. On failure none of the outputs has been written.
    if (!m_asyncWorker.Start()) return E_FAIL;
    // Says only that the request was accepted: it may not have run yet. The message output is left
    // alone on this path.
    SetLong(result, 0);
    SetLong(asyncId, m_asyncWorker.Add(worker));
    return S_OK;
  } catch (...) {
    // Covers the whole body, so E_FAIL does not prove that the request did not run: an exception
    // while the message is being written comes after Execute.
    return E_FAIL;
  }
}

HRESULT CKestraViewRsSoapClient::es_cancel_enterprise(LONG server_id, VARIANT_BOOL bSendRs, VARIANT_BOOL bSync,
                                                      VARIANT* lAsyncID, VARIANT* lResult,
                                                      VARIANT* strResultMessage) {
  // The lambda captures by reference, which holds because MakeAndDispatch calls it before
  // returning, even for a queued request. The worker itself is made from the argument values.
  return MakeAndDispatch([&] { return std::make_shared<CEsCancelEnterpriseWorker>(server_id, FlagOf(bSendRs)); },
                         bSync, lAsyncID, lResult, strResultMessage);
}

HRESULT CKestraViewRsSoapClient::es_insert_camera_info(
    LONG lRsServerID, LONG lCameraID, BSTR strCameraName, LONG lModelID, LONG lCameraGroupID, BSTR strCameraIP,
    LONG lCameraPort, BSTR strUserID, BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID,
    LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm, LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID,
    LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID, LONG lLiveMultiQualityID, LONG lLiveMultiFpsID,
    VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio, LONG lBasicRecResolutionID, LONG lBasicRecQualityID,
    LONG lBasicRecFpsID, LONG lDataKeepDay, VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID,
    LONG lBasicRecFormatID, LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
    LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
    LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, BSTR cipherKey,
    VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) {
  return MakeAndDispatch(
      [&] {
        kesEsCameraService::EsInsertCameraInfo_In f;
        // The identifying fields are set here and not in SetCameraSettings, because the update has
        // no arguments for group and model.
        f.rsServerId = lRsServerID;
        f.cameraId = lCameraID;
        f.cameraName = Text(strCameraName);
        f.cameraGroupId = lCameraGroupID;
        f.modelId = lModelID;
        // The arguments are passed by position, in the order of the interface from bEventRec
        // onwards. Name, group, model and credentials are left out of this call.
        SetCameraSettings(f, strCameraIP, lCameraPort, bEventRec, lEventPreImageID, lEventAlertLevel, bEventAlarm,
                          lLiveSingleResolutionID, lLiveSingleQualityID, lLiveSingleFpsID, lLiveMultiResolutionID,
                          lLiveMultiQualityID, lLiveMultiFpsID, bBasicRec, bBasicRecAudio, lBasicRecResolutionID,
                          lBasicRecQualityID, lBasicRecFpsID, lDataKeepDay, bDeleteOnFull, lLiveFormatID,
                          lLiveTransportID, lBasicRecFormatID, lBasicRecTransportID, lEventRecordFormatID,
                          lEventRecordTransportID, lEventRecordResolutionID, lEventRecordQualityID, lEventRecordFpsID,
                          lEventRecordType, lEventRecordPreSec, lEventRecordPostSec, bEventRecordDoRecAudio);
        // Only the insert takes a cipher key; the update has no such argument.
        f.cipherKey = Text(cipherKey);
        // These are the camera's own login, kept apart from f. The login to the recording server
        // is the one in m_properties, which Dispatch applies.
        return std::make_shared<CEsInsertCameraInfoWorker>(f, Text(strUserID), Text(strPwd));
      },
      bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsSoapClient::es_delete_camera_info(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bSync,
                                                       VARIANT* plAsyncID, VARIANT* plResult,
                                                       VARIANT* pStrResultMessage) {
  // Needs no input structure: the two ids are all that the worker is given.
  return MakeAndDispatch([&] { return std::make_shared<CEsDeleteCameraInfoWorker>(lRsServerID, lCameraID); }, bSync,
                         plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsSoapClient::es_update_camera_info(
    LONG lRsServerID, LONG lCameraID, BSTR strCameraName, BSTR strCameraIP, LONG lCameraPort, BSTR strUserID,
    BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID, LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm,
    LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID, LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID,
    LONG lLiveMultiQualityID, LONG lLiveMultiFpsID, VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio,
    LONG lBasicRecResolutionID, LONG lBasicRecQualityID, LONG lBasicRecFpsID, LONG lDataKeepDay,
    VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID, LONG lBasicRecFormatID,
    LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
    LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
    LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, VARIANT_BOOL bSync,
    VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) {
  return MakeAndDispatch(
      [&] {
        kesEsCameraService::EsUpdateCameraInfo_In f;
        // The camera is named by the server id and camera id together, as in the insert and the
        // delete.
        f.rsServerId = lRsServerID;
        f.cameraId = lCameraID;
        f.cameraName = Text(strCameraName);
        // The same call as in the insert, so both fill the shared settings alike. Every setting is
        // passed on each time: a caller that wants to change one value must supply the others too,
        // as nothing here marks a value as unchanged.
        SetCameraSettings(f, strCameraIP, lCameraPort, bEventRec, lEventPreImageID, lEventAlertLevel, bEventAlarm,
                          lLiveSingleResolutionID, lLiveSingleQualityID, lLiveSingleFpsID, lLiveMultiResolutionID,
                          lLiveMultiQualityID, lLiveMultiFpsID, bBasicRec, bBasicRecAudio, lBasicRecResolutionID,
                          lBasicRecQualityID, lBasicRecFpsID, lDataKeepDay, bDeleteOnFull, lLiveFormatID,
                          lLiveTransportID, lBasicRecFormatID, lBasicRecTransportID, lEventRecordFormatID,
                          lEventRecordTransportID, lEventRecordResolutionID, lEventRecordQualityID, lEventRecordFpsID,
                          lEventRecordType, lEventRecordPreSec, lEventRecordPostSec, bEventRecordDoRecAudio);
        return std::make_shared<CEsUpdateCameraInfoWorker>(f, Text(strUserID), Text(strPwd));
      },
      bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsSoapClient::es_update_schedule(LONG lRsServerID, BSTR strCameraIDs, BSTR strScheduleRecInfo,
                                                    BSTR strEventRecInfo, VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                                    VARIANT* plResult, VARIANT* pStrResultMessage) {
  return MakeAndDispatch(
      [&] {
        // The camera ids and both schedules go on as plain text. Nothing is parsed or checked
        // here, so a malformed list is not noticed by this method.
        return std::make_shared<CEsUpdateScheduleWorker>(lRsServerID, Text(strCameraIDs), Text(strScheduleRecInfo),
                                                         Text(strEventRecInfo));
      },
      bSync, plAsyncID, plResult, pStrResultMessage);
}

HRESULT CKestraViewRsSoapClient::getAmCameraId(LONG lRsServerID, LONG cameraID, VARIANT* pAmCameraId,
                                               VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                                               VARIANT* pStrResultMessage) {
  // A second, typed pointer to the request is kept because MakeAndDispatch knows it only as a
  // CRequestWorker, which is not the type GetAmCameraId is called on here.
  std::shared_ptr<CGetAmCameraIdWorker> worker;
  const HRESULT hr = MakeAndDispatch(
      [&] { return worker = std::make_shared<CGetAmCameraIdWorker>(lRsServerID, cameraID); }, bSync, plAsyncID,
      plResult, pStrResultMessage);
  // Success means that the lambda has run, so worker is set. On failure pAmCameraId is left
  // untouched.
  if (SUCCEEDED(hr)) {
    // Read on the calling thread: a queued request may run on the queue thread meanwhile, so
    // its value is only the initial 0 when it has not run.
    pAmCameraId->vt = VT_UI8;
    // A queued call gets a fixed 0, even if the request has already finished; the real id is
    // delivered only by a synchronous call.
    pAmCameraId->ullVal = static_cast<ULONGLONG>(bSync != 0 ? worker->GetAmCameraId() : 0);
  }
  return hr;
}

}  // namespace RecServerClient
