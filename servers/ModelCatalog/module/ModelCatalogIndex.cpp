#include "CKesModelInfo.h"
#include "ModelCatalog/ModelFolder.h"
#include "ModelCatalogServer.h"
#include "platform/text.h"

namespace ModelCatalog {

CModelCatalogIndex& CModelCatalogIndex::Instance() {
  static CModelCatalogIndex index;
  return index;
}

const CModelCatalogIndex::Models& CModelCatalogIndex::Get(const std::wstring& modelFolder) {
  if (!m_built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_built.load(std::memory_order_relaxed)) {
      Build(modelFolder);
      m_built.store(true, std::memory_order_release);
    }
  }
  return m_models;
}

// One model object per file with the extension "xml" (any case) whose model id can be read,
// in listing order, so that of two files with one id the later name is served.
void CModelCatalogIndex::Build(const std::wstring& modelFolder) {
  std::vector<std::wstring> names;
  try {
    names = ListFolderSorted(modelFolder);
  } catch (const std::exception&) {
    return;
  }
  for (const std::wstring& name : names) {
    try {
      if (LowerExtension(name) != L"xml") continue;
      // The object is made by this module's own factory: the class is the one this module
      // registers, and the catalogue must not depend on the state of the class registry.
      platform::CComPtr<IKesModelInfo> model;
      if (FAILED(platform::CreateComObject<CKesModelInfo>(IKesModelInfo::kIid,
                                                          model.ReceiveVoid())))
        continue;
      const platform::CBstr path(modelFolder + name);
      if (path.IsNull() || FAILED(model->initialize(path))) continue;
      ULONG id = 0;
      if (FAILED(model->getModelId(&id))) continue;
      m_models[id] = model;
    } catch (const std::exception&) {
      // A failure while handling one file leaves that file out.
    }
  }
}

std::wstring LibraryFolder() {
  return FolderOfFile(platform::Utf8ToWide(platform::ComModulePath().string()));
}

}  // namespace ModelCatalog
