/*
 * Provides the module's side of COM: factories for the classes in a caller's table, the count that
 * decides whether the module may be unloaded, and the registration of those classes. Registering
 * writes one section per class, named by its CLSID and holding the path of the module that
 * contains this code. Activation later reads that path to load the module. Unregistering deletes
 * the same sections.
 */
#include "platform/com/server.h"

#include "platform/profile.h"
#include "platform/text.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::atomic<long> g_moduleReferences{0};

// The factory of one class of this module. It counts as a live object of the module.
class CClassFactory final : public CComObject<CClassFactory, IClassFactory> {
 public:
  explicit CClassFactory(ComCreateFunction create) : m_create(create) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return m_create(riid, object);
  }

  HRESULT LockServer(BOOL lock) override {
    // Server locks go into the same counter as ModuleAddRef's other uses, so a client that holds
    // only a lock still keeps ComCanUnloadNow at S_FALSE.
    if (lock)
      detail::ModuleAddRef();
    else
      detail::ModuleRelease();
    return S_OK;
  }

 private:
  ComCreateFunction m_create;
};

bool WriteEntry(const fs::path& file, const std::wstring& section, const wchar_t* key, std::wstring_view value) {
  // An empty value is passed as no value, which, as in the Win32 call of this name, removes the
  // key instead of storing an empty one.
  if (value.empty()) return WritePrivateProfileString(section, key, std::nullopt, file);
  return WritePrivateProfileString(section, key, value, file);
}

}  // namespace

namespace detail {
void ModuleAddRef() { g_moduleReferences.fetch_add(1, std::memory_order_relaxed); }
// The release half pairs with the acquire load in ComCanUnloadNow: a thread that reads zero also
// sees what other threads did before dropping their references. The increment publishes nothing,
// so relaxed order is enough there.
void ModuleRelease() { g_moduleReferences.fetch_sub(1, std::memory_order_acq_rel); }
}  // namespace detail

HRESULT ComGetClassObject(std::span<const ComClassEntry> classes, REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The first entry with the CLSID wins. riid is asked of the factory, not of the class it
  // creates.
  for (const ComClassEntry& entry : classes)
    if (entry.clsid == clsid) return CreateComObject<CClassFactory>(riid, object, entry.create);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComRegisterServer(std::span<const ComClassEntry> classes) {
  const fs::path file = ComClassRegistryPath();
  const fs::path module = ComModulePath();
  // Tested before the file is touched, so earlier registrations survive when the path cannot be
  // found.
  if (module.empty()) return SELFREG_E_CLASS;
  std::error_code ec;
  // The error code is not looked at; the result rests on the writes below.
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
  for (const ComClassEntry& entry : classes) {
    const std::wstring section = FormatGuid(entry.clsid);
    // A fresh section: nothing of an earlier registration of another module is kept.
    WritePrivateProfileString(section, std::nullopt, std::nullopt, file);
    // The chain stops at the first write that fails, and the function then returns. Classes
    // written before that point stay registered.
    const bool ok = WriteEntry(file, section, L"InprocServer32", Utf8ToWide(module.string())) &&
                    WriteEntry(file, section, L"ThreadingModel", entry.threadingModel) &&
                    WriteEntry(file, section, L"ProgID", entry.progId) &&
                    WriteEntry(file, section, L"VersionIndependentProgID", entry.versionIndependentProgId) &&
                    WriteEntry(file, section, L"Description", entry.description);
    if (!ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT ComUnregisterServer(std::span<const ComClassEntry> classes) {
  const fs::path file = ComClassRegistryPath();
  std::error_code ec;
  // Without a file nothing is registered, so there is nothing to undo.
  if (!fs::exists(file, ec)) return S_OK;
  // A failure is remembered but does not end the loop, so the remaining classes are still removed.
  HRESULT result = S_OK;
  for (const ComClassEntry& entry : classes)
    if (!WritePrivateProfileString(FormatGuid(entry.clsid), std::nullopt, std::nullopt, file)) result = SELFREG_E_CLASS;
  return result;
}

HRESULT ComCanUnloadNow() { return g_moduleReferences.load(std::memory_order_acquire) == 0 ? S_OK : S_FALSE; }

// Asks the loader which loaded object contains this very function, so the answer is the module
// this code is linked into, not necessarily the program. An empty path means failure, which
// ComRegisterServer tests for.
fs::path ComModulePath() {
  Dl_info info{};
  link_map* map = nullptr;
  std::error_code ec;
  if (dladdr1(reinterpret_cast<const void*>(&ComModulePath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) &&
      map && map->l_name && *map->l_name) {
    // Gives an absolute path with links resolved; activation refuses relative ones.
    fs::path path = fs::canonical(map->l_name, ec);
    return ec ? fs::path() : path;
  }
  // The program itself, which the loader lists without a name.
  fs::path path = fs::canonical("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

}  // namespace platform
