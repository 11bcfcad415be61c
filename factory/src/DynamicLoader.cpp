#include "KestraLib/DynamicLoader.h"

#include "LoaderSite.h"

namespace KestraLib {

namespace {

// Entry names are plain ASCII: each UTF-16 unit keeps its low 8 bits.
std::string NarrowEntryName(const std::wstring& name) {
  std::string narrow;
  narrow.reserve(name.size());
  for (wchar_t c : name) narrow.push_back(char(static_cast<unsigned char>(c & 0xFF)));
  return narrow;
}

struct CLoaderCache {
  CCriticalSection lock;
  std::map<std::wstring, std::shared_ptr<CDynamicLoader>> loaders;
};

}  // namespace

CDynamicLoader::CDynamicLoader(const std::wstring& path) : m_path(path) {}

CDynamicLoader::~CDynamicLoader() {
  if (m_module) platform::FreeLibrary(m_module);
}

void CDynamicLoader::Load(const std::vector<std::wstring>& names) {
  CCriticalSectionLock lock(m_lock);
  if (!m_module) {
    m_module = platform::LoadLibrary(m_path);
    if (!m_module) ThrowLoaderInstallError(41, L"DLL [" + m_path + L"] load error.");
    ++m_loadCount;
  }
  std::map<std::wstring, void*> pending;
  for (const std::wstring& name : names) {
    if (pending.count(name)) ThrowLoaderInstallError(49, L"entryName重複");
    if (m_entries.count(name)) continue;
    void* address = platform::GetProcAddress(m_module, NarrowEntryName(name).c_str());
    if (!address) ThrowLoaderInstallError(60, L"entryNameはDLLで定義されていない");
    pending.emplace(name, address);
  }
  m_bindCount += unsigned(pending.size());
  m_entries.insert(pending.begin(), pending.end());
}

void* CDynamicLoader::GetEntry(const std::wstring& name) const {
  CCriticalSectionLock lock(m_lock);
  const auto it = m_entries.find(name);
  if (it == m_entries.end()) ThrowLoaderInstallError(77, L"entryNameは設定されていない");
  return it->second;
}

bool CDynamicLoader::IsLoaded() const {
  CCriticalSectionLock lock(m_lock);
  return m_module != nullptr;
}

unsigned CDynamicLoader::GetLoadCount() const {
  CCriticalSectionLock lock(m_lock);
  return m_loadCount;
}

unsigned CDynamicLoader::GetBindCount() const {
  CCriticalSectionLock lock(m_lock);
  return m_bindCount;
}

std::shared_ptr<CDynamicLoader> GetDynamicLoader(const std::wstring& path) {
  // Made once, safely also when the first requests come from several threads at the same
  // moment, and never torn down: libraries stay loaded until the process exits, so no object
  // of a plug-in can outlive its code.
  static CLoaderCache* const cache = new CLoaderCache();
  CCriticalSectionLock lock(cache->lock);
  auto it = cache->loaders.find(path);
  if (it == cache->loaders.end()) {
    it = cache->loaders.emplace(path, std::make_shared<CDynamicLoader>(path)).first;
  }
  return it->second;
}

}  // namespace KestraLib
