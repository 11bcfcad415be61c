// What an in-process server module needs for its four exports. A server lists its classes
// once and defines its exports with KESTRA_COM_SERVER_EXPORTS, which forwards them to the
// helpers here:
//
//   const platform::ComClassEntry kClasses[] = {
//       platform::ComClassEntryOf<CKesReadRecordFile>(
//           CLSID_KesReadRecordFile, L"KestraView.KesReadRecordFile.1",
//           L"KestraView.KesReadRecordFile", L"KesReadRecordFile Class", L"Both")};
//   KESTRA_COM_SERVER_EXPORTS(kClasses)
//
// Registration writes each class's section of the class registry file (platform/com/runtime.h)
// with the absolute path of the module that holds this copy of the platform layer.
#pragma once

#include "platform/com/runtime.h"
#include "platform/export.h"
#include "platform/com/unknown.h"

#include <filesystem>
#include <span>
#include <string_view>

namespace platform {

using ComCreateFunction = HRESULT (*)(REFIID riid, void** object);

struct ComClassEntry {
  CLSID clsid;
  ComCreateFunction create;
  std::wstring_view progId;                    // may be empty
  std::wstring_view versionIndependentProgId;  // may be empty
  std::wstring_view description;
  std::wstring_view threadingModel;            // "Apartment", "Both", "Free"
};

// The class factory of a default-constructible CComObject class T. Aggregation is refused
// with CLASS_E_NOAGGREGATION.
template <class T>
HRESULT ComCreate(REFIID riid, void** object) {
  return CreateComObject<T>(riid, object);
}

template <class T>
constexpr ComClassEntry ComClassEntryOf(const CLSID& clsid, std::wstring_view progId,
                                        std::wstring_view versionIndependentProgId,
                                        std::wstring_view description,
                                        std::wstring_view threadingModel) {
  return {clsid, &ComCreate<T>, progId, versionIndependentProgId, description, threadingModel};
}

// DllGetClassObject: a factory for the listed class (IClassFactory or IUnknown);
// CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
HRESULT ComGetClassObject(std::span<const ComClassEntry> classes, REFCLSID clsid, REFIID riid,
                          void** object);
// DllRegisterServer / DllUnregisterServer: write or remove the entries of every listed class.
// SELFREG_E_CLASS when the class registry file cannot be written.
HRESULT ComRegisterServer(std::span<const ComClassEntry> classes);
HRESULT ComUnregisterServer(std::span<const ComClassEntry> classes);
// DllCanUnloadNow: S_OK when no object of the module lives and no server lock is held.
HRESULT ComCanUnloadNow();

// Absolute path of the module (shared object or program) that holds this copy of the
// platform layer: a server's own file.
std::filesystem::path ComModulePath();

}  // namespace platform

// The four exports of an in-process server module over its class table.
#define KESTRA_COM_SERVER_EXPORTS(classes)                                                   \
  KESTRA_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {    \
    return platform::ComGetClassObject(classes, clsid, riid, object);                        \
  }                                                                                          \
  KESTRA_EXPORT_C HRESULT DllRegisterServer() { return platform::ComRegisterServer(classes); } \
  KESTRA_EXPORT_C HRESULT DllUnregisterServer() { return platform::ComUnregisterServer(classes); } \
  KESTRA_EXPORT_C HRESULT DllCanUnloadNow() { return platform::ComCanUnloadNow(); }
