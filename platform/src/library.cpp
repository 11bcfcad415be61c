/*
 * Offers Windows-style module loading on top of dlopen and its relatives. Failed loads and lookups
 * leave their message in a string kept per thread; success does not clear it, so
 * GetLastLibraryError is meaningful only right after a failure.
 */
#include "platform/library.h"

#include "platform/text.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace platform {

namespace {

thread_local std::string t_lastError;

void KeepDlError(const char* fallback) {
  // dlerror hands out its text once and clears it, so it is copied straight away.
  const char* text = dlerror();
  t_lastError = text ? text : fallback;
}

}  // namespace

std::wstring ModulePathForLibrary(const std::wstring& libraryPath) {
  const std::size_t slash = libraryPath.find_last_of(L'/');
  const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  const std::size_t dot = libraryPath.find_last_of(L'.');
  // A dot in a folder name is no extension: "/a.b/mod" becomes "/a.b/mod.so", "/x/Mod.DLL" becomes
  // "/x/Mod.so", and other extensions stay.
  if (dot == std::wstring::npos || dot < nameStart) return libraryPath + L".so";
  std::wstring extension = libraryPath.substr(dot);
  for (wchar_t& c : extension) {
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  }
  if (extension == L".dll") return libraryPath.substr(0, dot) + L".so";
  return libraryPath;
}

HMODULE LoadLibrary(const std::wstring& libraryPath) {
  // A bare name would make dlopen search the system's library folders.
  if (libraryPath.empty() || libraryPath[0] != L'/') {
    t_lastError = "not an absolute path";
    return nullptr;
  }
  const std::string path = WideToUtf8(ModulePathForLibrary(libraryPath));
  HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) KeepDlError("cannot load module");
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    t_lastError = "no module or name";
    return nullptr;
  }
  // Drops any older error, so that a failure below reports this lookup's own text.
  dlerror();
  void* address = dlsym(module, name);
  if (!address) KeepDlError("symbol not found");
  return address;
}

void FreeLibrary(HMODULE module) {
  if (module) dlclose(module);
}

std::string GetLastLibraryError() { return t_lastError; }

std::wstring GetModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return std::wstring();
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return Utf8ToWide(info.dli_fname);
  return Utf8ToWide(resolved);
}

}  // namespace platform
