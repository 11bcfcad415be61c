/*
 * Answers questions about the installed camera models from the process-wide CModelCatalogIndex,
 * looked up by the model folder that the constructor derives from the library folder. Lookups by
 * position and by id take a pointer from the index's map and add a reference for the caller. The
 * file name lookup builds on the lookup by id, while the library folder is answered without the
 * index.
 */
#include "CKesKestraLibUtil.h"

#include <iterator>
#include <new>

#include "ModelCatalog/ModelFolder.h"
#include "ModelCatalogServer.h"

namespace ModelCatalog {

// Members are initialised in declaration order, so m_libraryFolder must stay declared before
// m_modelFolder, which is computed from it.
CKesKestraLibUtil::CKesKestraLibUtil()
    : m_libraryFolder(LibraryFolder()), m_modelFolder(ModelFolderOf(m_libraryFolder)) {}

HRESULT CKesKestraLibUtil::getModelCount(ULONG* lModelCount) {
  if (lModelCount == nullptr) return E_POINTER;
  *lModelCount = static_cast<ULONG>(CModelCatalogIndex::Instance().Get(m_modelFolder).size());
  return S_OK;
}

HRESULT CKesKestraLibUtil::getModelInfo(ULONG lIndex, IKesModelInfo** ppIKesModelInfo) {
  if (ppIKesModelInfo == nullptr) return E_POINTER;
  *ppIKesModelInfo = nullptr;
  ULONG count = 0;
  getModelCount(&count);
  if (lIndex >= count) return E_FAIL;
  const auto& models = CModelCatalogIndex::Instance().Get(m_modelFolder);
  // The check above keeps std::next short of end(), which must not be dereferenced.
  IKesModelInfo* model = std::next(models.begin(), lIndex)->second;
  model->AddRef();
  *ppIKesModelInfo = model;
  return S_OK;
}

HRESULT CKesKestraLibUtil::getKestraLibDir(BSTR* bstrKestraLibDir) {
  if (bstrKestraLibDir == nullptr) return E_POINTER;
  *bstrKestraLibDir = platform::AllocBstr(m_libraryFolder);
  return *bstrKestraLibDir == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CKesKestraLibUtil::getModelInfoByModelId(ULONG lModelId, IKesModelInfo** ppIKesModelInfo) {
  if (ppIKesModelInfo == nullptr) return E_POINTER;
  *ppIKesModelInfo = nullptr;
  const auto& models = CModelCatalogIndex::Instance().Get(m_modelFolder);
  const auto it = models.find(lModelId);
  if (it == models.end()) return E_FAIL;
  IKesModelInfo* model = it->second;
  model->AddRef();
  *ppIKesModelInfo = model;
  return S_OK;
}

HRESULT CKesKestraLibUtil::getXMLFileNameByModelId(ULONG lModelId, BSTR* bstrXmlFileName) {
  if (bstrXmlFileName == nullptr) return E_POINTER;
  *bstrXmlFileName = nullptr;
  std::wstring name;
  platform::CComPtr<IKesModelInfo> model;
  HRESULT result = getModelInfoByModelId(lModelId, model.Receive());
  if (SUCCEEDED(result)) {
    platform::CBstr fileName;
    result = model->getFileName(fileName.Receive());
    if (SUCCEEDED(result)) {
      try {
        // Each search starts again at the front, so a ".xml" formed by an erasure goes too:
        // ".x.xmlml" becomes ".xml", then empty.
        name = fileName.ToWide();
        // Every ".xml" goes (the camera factory adds one again); other cases stay.
        for (std::size_t at; (at = name.find(L".xml")) != std::wstring::npos;) name.erase(at, 4);
      } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
      }
    }
  }
  // The caller uses the name without testing the result: a failure answers an empty name.
  *bstrXmlFileName = platform::AllocBstr(SUCCEEDED(result) ? name : std::wstring());
  // Running out of memory here replaces any earlier result, since not even the empty name could be
  // given.
  if (*bstrXmlFileName == nullptr) return E_OUTOFMEMORY;
  return result;
}

}  // namespace ModelCatalog
