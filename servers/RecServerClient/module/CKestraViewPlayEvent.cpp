/*
 * Serves the event record files of a folder as a numbered play list over COM. Both queries go
 * through PlayListOf, which loads the folder's EventRecordIndex and arranges it as a
 * CEventPlayList, so lIndex counts positions in that list. The list is built anew for each call
 * and dropped at its end. The LONG output starts at -1 and changes only when a cause or an answer
 * is known.
 */
#include "CKestraViewPlayEvent.h"

#include "PlayIndexCalls.h"
#include "RecServerClient/EventPlayList.h"
#include "RecServerClient/RecordIndex.h"

namespace RecServerClient {
namespace {

// The play list of the folder's event index (written to the folder when it has none).
CEventPlayList PlayListOf(const std::wstring& folder) {
  const EventRecordIndex records(folder);
  SaveWhenAbsent(records);
  return CEventPlayList(records);
}

}  // namespace

// Every method answers S_OK with its outcome; an exception leaves the outcome set so far.

HRESULT CKestraViewPlayEvent::GetEventInfo(BSTR bstrFolder, LONG lIndex, BSTR* pFileName,
                                           VARIANT* pStartTime, VARIANT* pEndTime,
                                           VARIANT* pEventTime, LONG* pResult) {
  if (!pFileName || !pStartTime || !pEndTime || !pEventTime || !pResult) return E_POINTER;
  *pResult = -1;
  try {
    const std::wstring folder = FolderOf(bstrFolder);
    if (!IsFolder(folder)) {
      *pResult = -2;
      return S_OK;
    }
    const CEventPlayList list = PlayListOf(folder);
    // element is a pointer obtained from list, so list has to stay a named local for as long as
    // element is read. A negative lIndex is cast to a huge position, -1 to 4294967295.
    const EventRecordList* element = list.GetAt(static_cast<std::uint32_t>(lIndex));
    if (!element) return S_OK;
    VARIANT start, end, event;
    if (!DateVariant(element->start, &start) || !DateVariant(element->end, &end) ||
        !DateVariant(element->event, &event))
      return S_OK;
    // Allocated after the three date conversions, so a date that cannot be converted returns with
    // no string to free and no output but pResult written.
    BSTR path = RecordFilePath(bstrFolder, element->name);
    if (!path) return S_OK;
    *pFileName = path;
    *pStartTime = start;
    *pEndTime = end;
    *pEventTime = event;
    *pResult = 0;
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewPlayEvent::GetEventCount(BSTR bstrFolder, LONG* pResult) {
  if (!pResult) return E_POINTER;
  *pResult = -1;
  try {
    const std::wstring folder = FolderOf(bstrFolder);
    if (!IsFolder(folder)) return S_OK;
    const std::uint32_t count = PlayListOf(folder).GetCount();
    // An empty list answers -1 and not 0, just as a path that is not a folder does.
    if (count > 0) *pResult = static_cast<LONG>(count);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewPlayEvent::ClearCache(BSTR folderFullPath, LONG* result) {
  return ClearIndexFile<EventRecordIndex>(folderFullPath, result);
}

}  // namespace RecServerClient
