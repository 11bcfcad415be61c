/*
 * Finds and creates COM classes that live in shared modules. A CLSID, formatted as text, names a
 * section of a profile file; the module path found there is loaded and its DllGetClassObject asked
 * for the object. Creating an instance goes the same way for a class factory first and then
 * through that factory. Both paths run inside a guard that turns exceptions into HRESULTs.
 * Initialisation only keeps a count per thread, which activation does not consult.
 */
#include "platform/com/runtime.h"

#include "platform/profile.h"
#include "platform/text.h"
#include "platform/xdg.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

thread_local ULONG t_joins = 0;
std::atomic<HRESULT> g_failNextInitialize{S_OK};

// The server module's entry point, loading the module on first use. It stays loaded for the
// life of the process: objects and factories of it may live anywhere.
HRESULT FindEntryPoint(const fs::path& module, DllGetClassObjectFunction& entry) {
  static std::mutex mutex;
  static std::map<std::string, DllGetClassObjectFunction> loaded;
  std::error_code ec;
  // Checked before dlopen, which would search the library directories for a name without a slash.
  if (!module.is_absolute() || !fs::is_regular_file(module, ec)) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // Held across the load as well, so two threads asking for one module do not both load and record
  // it.
  std::lock_guard lock(mutex);
  if (const auto found = loaded.find(module.string()); found != loaded.end()) {
    entry = found->second;
    return S_OK;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_ERRORINDLL;
  entry = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  // A failure is not recorded in the map, so the next call tries again.
  if (!entry) return CO_E_ERRORINDLL;
  loaded.emplace(module.string(), entry);
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD) {
  // The exchange takes the planted failure and resets it in one step, so it fails a single call,
  // on whichever thread comes first, and that call adds no join.
  const HRESULT failure = g_failNextInitialize.exchange(S_OK);
  if (FAILED(failure)) return failure;
  // The first join of a thread answers S_OK and nested ones S_FALSE. Both are successes, and each
  // is balanced by its own CoUninitialize.
  return t_joins++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // An unmatched call is ignored, since the unsigned count would wrap below zero.
  if (t_joins) --t_joins;
}

namespace {

// COM entry points answer an HRESULT whatever happens inside: no exception leaves them.
template <typename Call>
HRESULT Guarded(void** object, Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    // The call may have stored a pointer before it threw; a failure is always paired with null
    // here.
    if (object) *object = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    if (object) *object = nullptr;
    return E_UNEXPECTED;
  }
}

HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** object) {
  // Other context bits are ignored as long as the in-process one is set.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  const auto module = platform::ReadProfileValue(platform::ComClassRegistryPath(), platform::FormatGuid(clsid),
                                                 L"InprocServer32");
  if (!module || module->empty()) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunction entry = nullptr;
  const HRESULT hr = FindEntryPoint(fs::path(platform::WideToUtf8(*module)), entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, riid, object);
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  return Guarded(object, [&] { return GetClassObject(clsid, context, riid, object); });
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return Guarded(object, [&] {
    platform::CComPtr<IClassFactory> factory;
    const HRESULT hr = GetClassObject(clsid, context, IClassFactory::kIid, factory.ReceiveVoid());
    if (FAILED(hr)) return hr;
    // Covers a module that reports success but hands out no factory. The cast keeps the lambda's
    // returns of one type, as its deduced return type requires.
    if (!factory) return HRESULT(E_UNEXPECTED);
    return factory->CreateInstance(outer, riid, object);
  });
}

namespace platform {

void FailNextCoInitializeForTest(HRESULT result) { g_failNextInitialize.store(result); }

fs::path ComClassRegistryPath() {
  // A variable that is set but empty counts as unset.
  if (const char* path = std::getenv("KESTRA_COM_REGISTRY"); path && *path) return fs::path(path);
  return ConfigHome() / "Kestra" / "classes.ini";
}

// Loads the module and runs its own registration export. S_FALSE, still a success code, means that
// the module loaded but has no such export. The module stays loaded afterwards.
HRESULT ComRegisterModule(const fs::path& module, bool unregister) {
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_ERRORINDLL;
  const auto entry = reinterpret_cast<DllRegisterServerFunction>(
      dlsym(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
  if (!entry) return S_FALSE;
  return entry();
}

}  // namespace platform
