// KesKestraLibUtil: the core-library folder (the folder of this module) and the catalogue of
// its "model" folder. The folders are fixed when the object is made.
#pragma once

#include <string>

#include "ModelCatalog/ModelCatalogInterfaces.h"

namespace ModelCatalog {

class CKesKestraLibUtil
    : public platform::CComObject<CKesKestraLibUtil, platform::CDispatchStub<IKesKestraLibUtil>> {
 public:
  CKesKestraLibUtil();

  HRESULT getModelCount(ULONG* lModelCount) override;
  HRESULT getModelInfo(ULONG lIndex, IKesModelInfo** ppIKesModelInfo) override;
  HRESULT getKestraLibDir(BSTR* bstrKestraLibDir) override;
  HRESULT getXMLFileNameByModelId(ULONG lModelId, BSTR* bstrXmlFileName) override;
  HRESULT getModelInfoByModelId(ULONG lModelId, IKesModelInfo** ppIKesModelInfo) override;

 private:
  std::wstring m_libraryFolder;
  std::wstring m_modelFolder;
};

}  // namespace ModelCatalog
