/*
 * Forwards the COM calls to the process-wide pack, fetched again on each call, and turns the
 * outcome into an HRESULT. Texts leave as new BSTRs that the caller frees; bytes are copied into
 * the caller's buffer, with one LONG carrying its capacity in and the count out.
 */
#include "CKesResource.h"

#include <string>

#include "ResourceServer.h"

namespace UiResources {

HRESULT CKesResource::getText(LONG nID, BSTR* retText) {
  if (retText == nullptr) return E_POINTER;
  const ResourceMaster* master = GetResourceMaster();
  // Without a pack, for an unknown id and for a binary entry this is null, so all three end in the
  // placeholder text with S_OK.
  const char16_t* text = master == nullptr ? nullptr : master->GetText(nID);
  *retText = text != nullptr
                 ? SysAllocString(text)
                 : platform::AllocBstr(L"(" + std::to_wstring(nID) + L" : no text)");
  return *retText == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CKesResource::getBinary(LONG nID, BYTE* pBuffer, LONG* pBufferSize) {
  if (pBufferSize == nullptr) return E_POINTER;
  const ResourceMaster* master = GetResourceMaster();
  if (master == nullptr) return E_UNEXPECTED;
  *pBufferSize = master->GetBinary(nID, pBuffer, *pBufferSize);
  return S_OK;
}

HRESULT CKesResource::getWholeFile(BYTE* pBuffer, LONG* pBufferSize) {
  if (pBufferSize == nullptr) return E_POINTER;
  const ResourceMaster* master = GetResourceMaster();
  if (master == nullptr) return E_UNEXPECTED;
  *pBufferSize = master->GetWholeFile(pBuffer, *pBufferSize);
  return S_OK;
}

}  // namespace UiResources
