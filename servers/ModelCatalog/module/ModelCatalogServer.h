// The process-wide catalogue of the model folder: model id -> the model's object, built once
// under a lock on the first catalogue question and never changed afterwards, so that readers
// take no lock once it is built. It holds one reference on each model until the module goes.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "ModelCatalog/ModelCatalogInterfaces.h"

namespace ModelCatalog {

class CModelCatalogIndex {
 public:
  using Models = std::map<std::uint32_t, platform::CComPtr<IKesModelInfo>>;

  // Builds the catalogue of the model folder unless some call already did; returns it.
  const Models& Get(const std::wstring& modelFolder);

  static CModelCatalogIndex& Instance();

 private:
  void Build(const std::wstring& modelFolder);

  std::mutex m_lock;
  std::atomic<bool> m_built{false};
  Models m_models;
};

// The folder of this module's file, without a trailing separator.
std::wstring LibraryFolder();

}  // namespace ModelCatalog
