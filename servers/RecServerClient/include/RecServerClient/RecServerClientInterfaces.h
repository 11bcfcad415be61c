// The COM interfaces of the recording-server client's play-index classes (type library
// RecServerClientLib). All dual (after IDispatch), apartment-threaded.
//
// Every method answers S_OK (E_POINTER for a null out pointer); its outcome is the last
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
