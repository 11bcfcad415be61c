// One plug-in library: loaded on its first Load, bound entry by entry, never unloaded while
// the process-wide cache holds it (which it does until the process exits).
#pragma once

#include "KestraLib/CriticalSection.h"
#include "platform/library.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KestraLib {

class CDynamicLoader {
 public:
  // A loader of the library at path (a ".dll" name maps to the ".so" module of the same stem),
  // not yet loaded.
  explicit CDynamicLoader(const std::wstring& path);
  // Frees the library when it was loaded.
  ~CDynamicLoader();
  CDynamicLoader(const CDynamicLoader&) = delete;
  CDynamicLoader& operator=(const CDynamicLoader&) = delete;

  // Loads the library when it is not loaded yet and binds every name not bound yet, all or
  // nothing (a failure leaves the entries as they were; the library stays loaded). Throws
  // CException_InstallDataError. Safe from several threads at once.
  void Load(const std::vector<std::wstring>& names);
  // The bound address of name; CException_InstallDataError when it is not bound.
  void* GetEntry(const std::wstring& name) const;

  const std::wstring& GetPath() const { return m_path; }
  bool IsLoaded() const;
  // How often this loader has loaded its library, and how many entry names it has resolved:
  // one load and one resolution per name however many objects are made.
  unsigned GetLoadCount() const;
  unsigned GetBindCount() const;

 private:
  const std::wstring m_path;
  mutable CCriticalSection m_lock;  // guards everything below
  platform::HMODULE m_module = nullptr;
  std::map<std::wstring, void*> m_entries;
  unsigned m_loadCount = 0;
  unsigned m_bindCount = 0;
};

// The process-wide cache: the one loader of an exact path (no normalising of case, separators
// or relative parts), made unloaded on the first request. Safe from several threads at once.
std::shared_ptr<CDynamicLoader> GetDynamicLoader(const std::wstring& path);

}  // namespace KestraLib
