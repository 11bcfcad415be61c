#include "CKestraViewPlayTriggerEvent.h"

#include "PlayIndexCalls.h"

namespace RecServerClient {

// Every method answers S_OK with its outcome; an exception leaves the outcome set so far.

HRESULT CKestraViewPlayTriggerEvent::GetEventInfo(BSTR bstrFolder, LONG lIndex,
                                                  BSTR* pEventTime, VARIANT* pPre,
                                                  VARIANT* pPost, LONG* pResult) {
  if (!pEventTime || !pPre || !pPost || !pResult) return E_POINTER;
  *pResult = -1;
  try {
    const std::wstring folder = FolderOf(bstrFolder);
    if (!IsFolder(folder)) return S_OK;
    m_cache.Use(folder);
    const TriggerEventRecord* record = m_cache.GetAt(static_cast<std::uint32_t>(lIndex));
    if (!record) {
      *pResult = -2;
      return S_OK;
    }
    // An instant without a local time (long before 2000) gives no text: the outcome stays -1.
    std::wstring text;
    if (!FormatTriggerEventTime(*record, &text)) return S_OK;
    BSTR time = platform::AllocBstr(text);
    if (!time) return S_OK;
    *pEventTime = time;
    VariantInit(pPre);
    pPre->vt = VT_I4;
    pPre->lVal = record->pre;
    VariantInit(pPost);
    pPost->vt = VT_I4;
    pPost->lVal = record->post;
    *pResult = 0;
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewPlayTriggerEvent::GetEventCount(BSTR bstrFolder, LONG* pResult) {
  if (!pResult) return E_POINTER;
  *pResult = -1;
  try {
    const std::wstring folder = FolderOf(bstrFolder);
    if (!IsFolder(folder)) return S_OK;
    m_cache.Use(folder);
    *pResult = static_cast<LONG>(m_cache.GetCount());
  } catch (...) {
  }
  return S_OK;
}

}  // namespace RecServerClient
