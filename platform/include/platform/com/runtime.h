// Creating objects of in-process servers. A class registry file maps each class id to the
// absolute path of the module that serves it, with its ProgIDs and threading model:
//
//   [{75B58547-3D33-4D22-B42C-329979C2BAA2}]
//   InprocServer32=/opt/kestra/KestraLib/RecordStore.so
//   ThreadingModel=Both
//   ProgID=KestraView.KesReadRecordFile.1
//   VersionIndependentProgID=KestraView.KesReadRecordFile
//   Description=KesReadRecordFile Class
//
// The file is $KESTRA_COM_REGISTRY when that is set, else $XDG_CONFIG_HOME/Kestra/classes.ini
// (private-profile rules: sections and keys without regard to case). Servers write and remove
// their own entries in DllRegisterServer and DllUnregisterServer (platform/com/server.h).
// CoCreateInstance reads the file on every call, loads the module with
// dlopen(RTLD_NOW | RTLD_LOCAL) by its absolute path, never unloads it, and asks its
// DllGetClassObject for the class factory. Apartments are not modelled: every object is
// called on whatever thread calls it, and the threading model is recorded only.
#pragma once

#include "platform/com/unknown.h"

#include <filesystem>

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

enum COINIT : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

// Per-thread join and leave. They only count: S_OK on a thread's first join, S_FALSE on
// further ones; nothing requires them.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// REGDB_E_CLASSNOTREG when the class has no module entry (or the context asks for no
// in-process server); HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the module file is
// missing; CO_E_ERRORINDLL when it cannot be loaded or exports no DllGetClassObject;
// otherwise what the server's factory answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);

inline constexpr ULONG ERROR_MOD_NOT_FOUND = 126;

// The entry points a server module exports (extern "C").
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllRegisterServerFunction = HRESULT (*)();
using DllCanUnloadNowFunction = HRESULT (*)();

namespace platform {

// Test hook: the next CoInitialize or CoInitializeEx, on whichever thread calls it, fails with
// the result (a failure HRESULT) and joins nothing. S_OK withdraws a hook not yet used.
void FailNextCoInitializeForTest(HRESULT result);

// The class registry file in use ($KESTRA_COM_REGISTRY, else the XDG default).
std::filesystem::path ComClassRegistryPath();

// What regsvr does for one module file: loads it (it stays loaded) and calls its
// DllRegisterServer, or DllUnregisterServer when unregister is set. S_FALSE when the module
// exports no such entry point (it is no server); CO_E_ERRORINDLL when it cannot be loaded.
HRESULT ComRegisterModule(const std::filesystem::path& module, bool unregister = false);

// CoCreateInstance for the interface type I.
template <class I>
HRESULT CreateInstance(REFCLSID clsid, CComPtr<I>& out, DWORD context = CLSCTX_ALL) {
  return CoCreateInstance(clsid, nullptr, context, I::kIid, out.ReceiveVoid());
}

}  // namespace platform
