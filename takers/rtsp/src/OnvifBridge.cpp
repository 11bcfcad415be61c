/*
 * Creates the ONVIF bridge COM object. When the first attempt fails it makes a second one,
 * registering the library in between if the install key is absent. The holder disconnects its
 * present bridge before it takes another.
 */
#include "rtsp/OnvifBridge.h"

#include "platform/library.h"
#include "platform/registry.h"

namespace {

// The folder of the plug-in that holds this copy of the RTSP core.
std::filesystem::path OwnFolder() {
  // The address of this static lies inside the module that contains this code, so the lookup
  // yields the path of that module and not of the host program.
  static const int anchor = 0;
  return std::filesystem::path(platform::GetModulePathOf(&anchor)).parent_path();
}

platform::CComPtr<IOnvifBridge> CreateByClassId() {
  platform::CComPtr<IOnvifBridge> bridge;
  const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
  if (FAILED(platform::CreateInstance(CLSID_OnvifBridge, bridge, context))) return nullptr;
  return bridge;
}

}  // namespace

// Returns 0 when either key exists and E_INVALIDARG when neither does. The second path is where
// 64-bit Windows keeps the keys of 32-bit programs.
HRESULT IsInstallKeyMissing() {
  using platform::RegistryHive;
  if (platform::RegistryKeyExists(RegistryHive::LocalMachine, L"Software\\Torvik\\AS")) return 0;
  if (platform::RegistryKeyExists(RegistryHive::LocalMachine, L"Software\\Wow6432Node\\Torvik\\AS")) return 0;
  return E_INVALIDARG;
}

HRESULT RegisterOnvifBridge(const std::wstring& fileName, const std::filesystem::path& folder) {
  if (fileName.empty()) return E_INVALIDARG;
  const std::filesystem::path library = (folder.empty() ? OwnFolder() : folder) / fileName;
  return platform::ComRegisterModule(platform::ModulePathForLibrary(library.wstring()));
}

platform::CComPtr<IOnvifBridge> CreateOnvifBridge(const std::filesystem::path& folder) {
  if (platform::CComPtr<IOnvifBridge> bridge = CreateByClassId()) return bridge;
  if (IsInstallKeyMissing() == E_INVALIDARG) RegisterOnvifBridge(L"OnvifBridge.dll", folder);
  return CreateByClassId();
}

// 90003 gives profile 3; 90000 and anything below give 1.
int OnvifProfileNumber(int quality) { return quality > 90000 ? quality % 90000 : 1; }

void COnvifBridgeHolder::Reset(platform::CComPtr<IOnvifBridge> bridge) {
  if (m_bridge) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    m_bridge->Disconnect(&ok);  // its result changes nothing
  }
  m_bridge = std::move(bridge);
}
