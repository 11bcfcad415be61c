// The ONVIF stream address of the second-generation takers: the bridge component (created by
// class id, an in-process server beside the plug-ins) connects to the camera's ONVIF services
// and answers the stream path of a profile.
#pragma once

#include "platform/com.h"

#include <filesystem>
#include <string>

inline constexpr CLSID CLSID_OnvifBridge = platform::MakeGuid("{B3FE7D6D-ABA9-482D-990C-66899B76697D}");

struct KESTRA_VISIBLE IOnvifBridge : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{6C89326E-324F-47F1-830C-8A9D91E6EFF2}");
  using BaseInterface = IDispatch;
  // Connects to the camera's ONVIF services; callers pass 0 as reserved.
  virtual HRESULT Connect(BSTR address, LONG port, BSTR user, BSTR password, LONG reserved, VARIANT_BOOL* ok) = 0;
  virtual HRESULT Disconnect(VARIANT_BOOL* ok) = 0;
  // The path of profile number profile's stream (after host and port, query included),
  // "RTP_Unicast" or "RTP_Multicast", protocol "RTSP"; the caller frees it.
  virtual HRESULT GetStreamUri(LONG profile, BSTR streamType, BSTR protocol, BSTR* uri) = 0;

 protected:
  ~IOnvifBridge() = default;
};

// E_INVALIDARG when neither installation key of the product exists under HKLM, else 0.
HRESULT IsInstallKeyMissing();
// Registers the bridge module fileName ("OnvifBridge.dll", the module of that stem) of folder
// in process (no program is run); folder defaults to the calling plug-in's own. E_INVALIDARG
// for an empty name.
HRESULT RegisterOnvifBridge(const std::wstring& fileName, const std::filesystem::path& folder = {});
// The bridge, or null: created by class id; when that fails and the installation key is
// missing, registered from the plug-in's folder and created once more.
platform::CComPtr<IOnvifBridge> CreateOnvifBridge(const std::filesystem::path& folder = {});

// The profile number of a motion quality: quality modulo 90000 above 90000, else 1.
int OnvifProfileNumber(int quality);

// The holder of a taker's bridge: disconnects and releases it at the next start (Reset) and at
// destruction; a failing disconnect changes nothing.
class COnvifBridgeHolder {
 public:
  COnvifBridgeHolder() = default;
  ~COnvifBridgeHolder() { Reset(); }
  COnvifBridgeHolder(const COnvifBridgeHolder&) = delete;
  COnvifBridgeHolder& operator=(const COnvifBridgeHolder&) = delete;

  void Reset(platform::CComPtr<IOnvifBridge> bridge = nullptr);
  IOnvifBridge* Get() const { return m_bridge.Get(); }

 private:
  platform::CComPtr<IOnvifBridge> m_bridge;
};
