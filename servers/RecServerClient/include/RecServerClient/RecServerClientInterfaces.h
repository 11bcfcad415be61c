// The COM interfaces of the recording-server client (type library RecServerClientLib): the
// play-index classes, then the request classes at the end. All dual (after IDispatch),
// apartment-threaded.
//
// Every play-index method answers S_OK (E_POINTER for a null out pointer); its outcome is the last
// argument: 0 or a count, -1 when there is nothing to return, -2 when the folder is not a
// folder (the trigger-event class swaps the two, see there). The other outputs are written only
// when the outcome is 0. Folder arguments are full folder paths; times are VT_DATE values of the
// local time, to the second.
#pragma once

#include "platform/com.h"

// The type library and the application id of the server. The COM layer has no type libraries
// and no application ids; the ids are kept for callers that name them.
inline constexpr GUID LIBID_RecServerClientLib =
    platform::MakeGuid("{3CF9FE0E-C500-4075-A911-4AAF89613C10}");
inline constexpr GUID APPID_RecServerClient =
    platform::MakeGuid("{0F92C675-26C8-4385-A4C6-168E7BF4352B}");

inline constexpr CLSID CLSID_KestraViewPlayBasic =
    platform::MakeGuid("{9E9BA4CD-672E-4BE7-BD8A-D977BF05A570}");
inline constexpr CLSID CLSID_KestraViewPlayEvent =
    platform::MakeGuid("{7CDD88CD-E91E-459C-8D31-B90982985426}");
inline constexpr CLSID CLSID_KestraViewPlayTriggerEvent =
    platform::MakeGuid("{28189D03-76D8-4F9D-BED6-FB55FFF0C2AF}");

// The basic record files of a folder ("<start>_<end>.dat", from basicIndex.dat or the names).
struct KESTRA_VISIBLE IKestraViewPlayBasic : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{E5C30687-D447-47B1-A841-8EB9A6CA3A9D}");
  using BaseInterface = IDispatch;
  // The path and the time span of the index-th file in start order; -1 when there is none.
  virtual HRESULT GetFileInfo(BSTR folderFullPath, LONG index, BSTR* fullPath,
                              VARIANT* startTime, VARIANT* endTime, LONG* result) = 0;
  // The number of files, -1 when there are none (also for a path that is not a folder).
  virtual HRESULT GetFileCount(BSTR folderFullPath, LONG* fileCount) = 0;
  // The position of the file whose span [start, end) holds the time; -1 when none does.
  virtual HRESULT GetIndex(BSTR folderFullPath, VARIANT searchTime, LONG* index) = 0;
  // Deletes basicIndex.dat: 0 (also when there was none), -1 when it could not be deleted.
  virtual HRESULT ClearCache(BSTR folderFullPath, LONG* result) = 0;

 protected:
  ~IKestraViewPlayBasic() = default;
};

// The event record files of a folder as a play list of stretches that do not overlap.
struct KESTRA_VISIBLE IKestraViewPlayEvent : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{196198F1-D207-4A83-8142-31AA1508DCC0}");
  using BaseInterface = IDispatch;
  // The lIndex-th play-list element: its file (named after the recorded times) and its
  // adjusted start, end and event times; -1 when there is none.
  virtual HRESULT GetEventInfo(BSTR bstrFolder, LONG lIndex, BSTR* pFileName,
                               VARIANT* pStartTime, VARIANT* pEndTime, VARIANT* pEventTime,
                               LONG* pResult) = 0;
  // The play-list length, -1 when it is empty (also for a path that is not a folder).
  virtual HRESULT GetEventCount(BSTR bstrFolder, LONG* pResult) = 0;
  // Deletes eventIndex.dat, as IKestraViewPlayBasic::ClearCache does basicIndex.dat.
  virtual HRESULT ClearCache(BSTR folderFullPath, LONG* result) = 0;

 protected:
  ~IKestraViewPlayEvent() = default;
};

// The trigger events of a folder's triggerEventInfo.dat, cached per object for the last
// folder asked for.
struct KESTRA_VISIBLE IKestraViewPlayTriggerEvent : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{970736F2-B484-4D27-B5F3-F58B680B3F9C}");
  using BaseInterface = IDispatch;
  // Event lIndex: its time "YYYY-MM-DD hh:mm:ss.mmm" (local) and its pre and post values
  // (VT_I4). 0 done, -1 when the path is not a folder, -2 when lIndex is not below the count.
  virtual HRESULT GetEventInfo(BSTR bstrFolder, LONG lIndex, BSTR* pEventTime, VARIANT* pPre,
                               VARIANT* pPost, LONG* pResult) = 0;
  // The number of events (0 when the file is missing or empty), -1 when the path is not a
  // folder.
  virtual HRESULT GetEventCount(BSTR bstrFolder, LONG* pResult) = 0;

 protected:
  ~IKestraViewPlayTriggerEvent() = default;
};

inline constexpr IID IID_IKestraViewPlayBasic = IKestraViewPlayBasic::kIid;
inline constexpr IID IID_IKestraViewPlayEvent = IKestraViewPlayEvent::kIid;
inline constexpr IID IID_IKestraViewPlayTriggerEvent = IKestraViewPlayTriggerEvent::kIid;

// The recording-server request classes. Every request method answers S_OK unless the request
// cannot be made or queued (E_FAIL); its outcome is a result code (VT_I4) and a message
// (VT_BSTR) in the out VARIANTs: the server's returnCode and returnMessage, or 29998 with UI
// text 105072 for any transport or SOAP failure. With bSync not 0 the request runs at once on
// the calling thread (the async id is not written); with bSync 0 it is queued on the object's
// own thread and the out arguments are the async id (VT_I4, 1 for an object's first) and
// result 0. Out VARIANTs are overwritten without being cleared.
inline constexpr CLSID CLSID_KestraViewRsSoapClient =
    platform::MakeGuid("{00B75C08-44E5-4323-9A62-7D2F7770877B}");
inline constexpr CLSID CLSID_KestraViewRsNTServiceAgent =
    platform::MakeGuid("{598C22BB-D3C5-4D91-954E-1838E652668D}");

struct KESTRA_VISIBLE IKestraViewRsSoapClient : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{17679329-4AAD-4AB9-A3EF-A03018C3E66C}");
  using BaseInterface = IDispatch;
  virtual HRESULT es_cancel_enterprise(LONG server_id, VARIANT_BOOL bSendRs, VARIANT_BOOL bSync, VARIANT* lAsyncID,
                                       VARIANT* lResult, VARIANT* strResultMessage) = 0;
  virtual HRESULT get_ServerIP(BSTR* value) = 0;
  virtual HRESULT put_ServerIP(BSTR value) = 0;
  virtual HRESULT get_ServerPort(LONG* value) = 0;
  virtual HRESULT put_ServerPort(LONG value) = 0;
  virtual HRESULT get_UserID(BSTR* value) = 0;
  virtual HRESULT put_UserID(BSTR value) = 0;
  virtual HRESULT get_UserPwd(BSTR* value) = 0;
  virtual HRESULT put_UserPwd(BSTR value) = 0;
  virtual HRESULT es_insert_camera_info(
      LONG lRsServerID, LONG lCameraID, BSTR strCameraName, LONG lModelID, LONG lCameraGroupID, BSTR strCameraIP,
      LONG lCameraPort, BSTR strUserID, BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID,
      LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm, LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID,
      LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID, LONG lLiveMultiQualityID, LONG lLiveMultiFpsID,
      VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio, LONG lBasicRecResolutionID, LONG lBasicRecQualityID,
      LONG lBasicRecFpsID, LONG lDataKeepDay, VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID,
      LONG lBasicRecFormatID, LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
      LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
      LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, BSTR cipherKey,
      VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) = 0;
  virtual HRESULT es_delete_camera_info(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                        VARIANT* plResult, VARIANT* pStrResultMessage) = 0;
  virtual HRESULT es_update_camera_info(
      LONG lRsServerID, LONG lCameraID, BSTR strCameraName, BSTR strCameraIP, LONG lCameraPort, BSTR strUserID,
      BSTR strPwd, VARIANT_BOOL bEventRec, LONG lEventPreImageID, LONG lEventAlertLevel, VARIANT_BOOL bEventAlarm,
      LONG lLiveSingleResolutionID, LONG lLiveSingleQualityID, LONG lLiveSingleFpsID, LONG lLiveMultiResolutionID,
      LONG lLiveMultiQualityID, LONG lLiveMultiFpsID, VARIANT_BOOL bBasicRec, VARIANT_BOOL bBasicRecAudio,
      LONG lBasicRecResolutionID, LONG lBasicRecQualityID, LONG lBasicRecFpsID, LONG lDataKeepDay,
      VARIANT_BOOL bDeleteOnFull, LONG lLiveFormatID, LONG lLiveTransportID, LONG lBasicRecFormatID,
      LONG lBasicRecTransportID, LONG lEventRecordFormatID, LONG lEventRecordTransportID,
      LONG lEventRecordResolutionID, LONG lEventRecordQualityID, LONG lEventRecordFpsID, LONG lEventRecordType,
      LONG lEventRecordPreSec, LONG lEventRecordPostSec, VARIANT_BOOL bEventRecordDoRecAudio, VARIANT_BOOL bSync,
      VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) = 0;
  virtual HRESULT es_update_schedule(LONG lRsServerID, BSTR strCameraIDs, BSTR strScheduleRecInfo,
                                     BSTR strEventRecInfo, VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                                     VARIANT* pStrResultMessage) = 0;
  // pAmCameraId: VT_UI8 with the agent-manager camera id (0 while a queued request has not run).
  virtual HRESULT getAmCameraId(LONG lRsServerID, LONG cameraID, VARIANT* pAmCameraId, VARIANT_BOOL bSync,
                                VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) = 0;

 protected:
  ~IKestraViewRsSoapClient() = default;
};

// The service program's status reports: accepted and answered (S_OK, result 0, an empty message
// when run at once, async id 0 otherwise), never sent. One object per process.
struct KESTRA_VISIBLE IKestraViewRsNTServiceAgent : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{12B9EC57-2862-4340-964E-66DB00F07D62}");
  using BaseInterface = IDispatch;
  virtual HRESULT es_set_event_time(LONG lRsServerID, LONG lCameraID, BSTR strEventTime, BSTR strCameraTime,
                                    VARIANT_BOOL bSync, VARIANT* plAsyncID, VARIANT* plResult,
                                    VARIANT* pStrResultMessage) = 0;
  virtual HRESULT get_ServerIP(BSTR* value) = 0;
  virtual HRESULT put_ServerIP(BSTR value) = 0;
  virtual HRESULT get_ServerPort(LONG* value) = 0;
  virtual HRESULT put_ServerPort(LONG value) = 0;
  virtual HRESULT get_UserID(BSTR* value) = 0;
  virtual HRESULT put_UserID(BSTR value) = 0;
  virtual HRESULT get_UserPwd(BSTR* value) = 0;
  virtual HRESULT put_UserPwd(BSTR value) = 0;
  virtual HRESULT es_set_service_status(LONG lRsServerID, BSTR strServiceName, LONG lStatus, VARIANT_BOOL bSync,
                                        VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) = 0;
  virtual HRESULT es_set_camera_alive(LONG lRsServerID, LONG lCameraID, VARIANT_BOOL bAlive, VARIANT_BOOL bSync,
                                      VARIANT* plAsyncID, VARIANT* plResult, VARIANT* pStrResultMessage) = 0;
  virtual HRESULT es_set_rs_full_datastore(LONG lRsServerID, BSTR strPath, LONG lNeedFreeMByte, LONG lTotalMByte,
                                           LONG lFreeMByte, VARIANT_BOOL bSync, VARIANT* plAsyncID,
                                           VARIANT* plResult, VARIANT* pStrResultMessage) = 0;

 protected:
  ~IKestraViewRsNTServiceAgent() = default;
};

inline constexpr IID IID_IKestraViewRsSoapClient = IKestraViewRsSoapClient::kIid;
inline constexpr IID IID_IKestraViewRsNTServiceAgent = IKestraViewRsNTServiceAgent::kIid;
