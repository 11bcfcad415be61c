/*
 * Loads the camera bridge library at run time, binds its entry points and looks after one camera
 * connection made through them. Initialize loads and binds; the caller then runs the bridge's own
 * initialise function and reports it with MarkInitialized, and ConnectCam follows. The destructor
 * goes the other way: disconnect, end the bridge, unload. Loaders that share a module handle are
 * counted in a process-wide map, so that the bridge is ended only with the last of them.
 */
#include "ruzeru/PLRuzEru.h"

#include "platform/fault_guard.h"
#include "platform/text.h"
#include "platform/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// System error numbers of the reports, as the Windows loader gave them.
constexpr unsigned kErrorModNotFound = 126;
constexpr unsigned kErrorProcNotFound = 127;

// The text is measured on a copy of the arguments, because vsnprintf uses a va_list up and the
// second call needs it whole. An empty or failed result gives an empty string.
std::string Format(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = Format(format, arguments);
  va_end(arguments);
  return text;
}

// Loaders that called pcam_Initialize, per loaded bridge: only the last one ends the bridge.
std::mutex g_initializedLock;
// Both users of the map hold g_initializedLock for as long as they work with it.
std::map<platform::HMODULE, int>& InitializedLoaders() {
  static std::map<platform::HMODULE, int> loaders;
  return loaders;
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void CPLRuzEru::OutputDebug(const char* text) {
  platform::OutputDebugString(Format("[%5d-%5d] %s", static_cast<int>(getpid()),
                                     static_cast<int>(syscall(SYS_gettid)), text));
}

void CPLRuzEru::OutputError(const char* format, ...) {
  // The prefix and the line end are joined to the format itself, so callers pass error texts
  // without a line end; OutputTrace adds none and its callers bring their own.
  const std::string withPrefix = "Error: " + std::string(format) + "\n";
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(withPrefix.c_str(), arguments);
  va_end(arguments);
  OutputDebug(text.c_str());
}

void CPLRuzEru::OutputTrace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  OutputDebug(text.c_str());
}

std::wstring CPLRuzEru::GetDllName() { return L"RuzEruBridge.dll"; }

CPLRuzEru::~CPLRuzEru() {
  Terminate();
  unloadDll();
}

int CPLRuzEru::Initialize(const wchar_t* folder) {
  if (folder != nullptr && *folder != 0) {
    m_folder = folder;
  } else {
    // This module's own folder: the bridge is loaded by absolute path only.
    const std::wstring self = platform::GetModulePathOf(reinterpret_cast<const void*>(&SleepMs));
    m_folder = std::filesystem::path(self).parent_path().wstring();
  }
  // One closing slash is ensured, since the file name is appended directly: "/opt/cam" becomes
  // "/opt/cam/".
  if (!m_folder.empty() && m_folder.back() != L'/') m_folder += L'/';
  searchPrefix = m_folder + L"VodavoDORi;";
  loaded = LoadDll();
  return loaded;
}

int CPLRuzEru::LoadDll() {
  // A repeated load starts from nothing: the earlier module is released and its entry points are
  // cleared.
  unloadDll();
  const std::wstring name = GetDllName();
  module = platform::LoadLibrary(platform::ModulePathForLibrary(m_folder + name));
  if (module == nullptr) {
    OutputError("failed to load library[%s] %08x", platform::WideToUtf8(name).c_str(), kErrorModNotFound);
    OutputTrace("CPLRuzEru::LoadDll() - %s\n", platform::GetLastLibraryError().c_str());
    return 0;
  }
  auto bind = [this](auto& entry, const char* symbol) {
    // The target type is taken from the member being filled, so one lambda serves entry points of
    // different signatures.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(platform::GetProcAddress(module, symbol));
    if (entry != nullptr) return true;
    OutputError("failed to GetProcAddress(%p, \"%s\") %08x", module, symbol, kErrorProcNotFound);
    return false;
  };
  // The first missing symbol ends the load with 0. The module and the entries bound so far stay
  // until unloadDll, while the later entries remain null, which is why the methods below test
  // their pointer first.
  if (!bind(m_lpfnInitialize, "pcam_Initialize")) return 0;
  if (!bind(m_lpfnTerminate, "pcam_Terminate")) return 0;
  if (!bind(m_lpfnSetCallbackFuncH264, "pcam_SetCallbackFuncH264")) return 0;
  if (!bind(m_lpfnSetCallbackFuncRGB24, "pcam_SetCallbackFuncRGB24")) return 0;
  if (!bind(m_lpfnConnectCam, "pcam_ConnectCam")) return 0;
  if (!bind(m_lpfnDisConnectCam, "pcam_DisConnectCam")) return 0;
  if (!bind(m_lpfnGetConnectionState, "pcam_GetConnectionState")) return 0;
  if (!bind(m_lpfnH264toYUV420, "pcam_H264toYUV420")) return 0;
  if (!bind(m_lpfnYUV420toRGB24, "pcam_YUV420toRGB24")) return 0;
  return 1;
}

void CPLRuzEru::unloadDll() {
  if (module != nullptr) {
    platform::FreeLibrary(module);
    module = nullptr;
    OutputTrace("CPLRuzEru::unloadDll() - Done\n");
  }
  // Pointers into the released module must not survive it; null makes the methods below report an
  // error instead of calling them.
  m_lpfnInitialize = nullptr;
  m_lpfnTerminate = nullptr;
  m_lpfnSetCallbackFuncH264 = nullptr;
  m_lpfnSetCallbackFuncRGB24 = nullptr;
  m_lpfnConnectCam = nullptr;
  m_lpfnDisConnectCam = nullptr;
  m_lpfnGetConnectionState = nullptr;
  m_lpfnH264toYUV420 = nullptr;
  m_lpfnYUV420toRGB24 = nullptr;
  loaded = 0;
}

void CPLRuzEru::MarkInitialized() {
  // One loader counts once, however often this is called, until Terminate clears the mark.
  if (initialized || module == nullptr) return;
  initialized = 1;
  std::lock_guard lock(g_initializedLock);
  ++InitializedLoaders()[module];
}

// Returns 1 when this loader is done with the bridge, and 0 when the entry is unbound, when the
// loader was never marked as initialised or when the bridge reports failure.
int CPLRuzEru::Terminate() {
  if (m_lpfnTerminate == nullptr) {
    OutputError("m_lpfnTerminate is NULL");
    return 0;
  }
  if (!initialized) return 0;
  // The camera is disconnected while the bridge still runs, and also when other loaders keep the
  // bridge alive.
  DisConnectCam();
  // A module without an entry in the map counts as the last one. With two loaders on one handle
  // the count is 2: the first Terminate lowers it to 1 and leaves the bridge running, the second
  // reaches 0, removes the entry and ends the bridge.
  bool last = true;
  {
    std::lock_guard lock(g_initializedLock);
    auto& loaders = InitializedLoaders();
    auto found = loaders.find(module);
    if (found != loaders.end()) {
      last = --found->second == 0;
      if (last) loaders.erase(found);
    }
  }
  if (!last) {
    // Other cameras of the process still use the bridge: it stays running for them.
    initialized = 0;
    OutputTrace("CPLRuzEru::Terminate() - Done\n");
    return 1;
  }
  platform::FaultInfo fault;
  int result = 0;
  const PcamTerminateFn terminate = m_lpfnTerminate;
  // A fault inside the bridge is reported and then treated as a finished end, so the destructor
  // can go on to unload.
  if (!platform::RunGuarded([&] { result = terminate(); }, fault)) {
    OutputError("CPLRuzEru::Terminate() caught exception %x %x.", static_cast<unsigned>(fault.signal),
                static_cast<unsigned>(fault.address));
    initialized = 0;
    return 1;
  }
  if (result == 0) {
    OutputError("m_lpfnTerminate FAILED.");
    return 0;
  }
  OutputTrace("CPLRuzEru::Terminate() - Waiting for %d ms\n", waitAfterTerminateMs);
  // The wait falls between the end of the bridge and the unloading in the destructor; zero or less
  // skips it.
  SleepMs(waitAfterTerminateMs);
  initialized = 0;
  OutputTrace("CPLRuzEru::Terminate() - Done\n");
  return 1;
}

int CPLRuzEru::ConnectCam(int index, const char* uid, const char* password) {
  if (m_lpfnConnectCam == nullptr) {
    OutputError("m_lpfnConnectCam is NULL");
    return 0;
  }
  if (m_lpfnConnectCam(index, uid, password) != 0) {
    // Kept only after success: DisConnectCam needs the index, and the streaming thread polls the
    // connection state with it.
    connectedIndex = index;
    OutputTrace("CPLRuzEru::ConnectCam() Done[%d]\n", index);
    return 1;
  }
  OutputError("m_lpfnConnectCam(%d,%s) FAILED.", index, uid);
  return 0;
}

void CPLRuzEru::DisConnectCam() {
  if (m_lpfnDisConnectCam == nullptr) {
    OutputError("m_lpfnDisConnectCam is NULL");
    return;
  }
  // A negative index means that no camera is connected, so a second call does nothing.
  if (connectedIndex < 0) return;
  platform::FaultInfo fault;
  const PcamDisConnectCamFn disconnect = m_lpfnDisConnectCam;
  const int index = connectedIndex;
  // After a fault the index is kept and the wait is skipped; after a normal return the index is
  // cleared before the wait.
  if (!platform::RunGuarded([&] { disconnect(index); }, fault)) {
    OutputError("CPLRuzEru::DisConnectCam(%d) caught exception %x %x.", index, static_cast<unsigned>(fault.signal),
                static_cast<unsigned>(fault.address));
    return;
  }
  OutputTrace("CPLRuzEru::DisConnectCam() - [%d] Waiting for %d ms\n", index, waitAfterDisConnectMs);
  connectedIndex = -1;
  SleepMs(waitAfterDisConnectMs);
  OutputTrace("CPLRuzEru::DisConnectCam() - Done\n");
}
