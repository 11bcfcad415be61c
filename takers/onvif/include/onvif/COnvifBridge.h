// The ONVIF bridge stand-in's one class: connects to a camera's ONVIF device service, finds
// its media service and answers the stream path of a profile (after host and port, query
// included). Every call ends within the time-out with a failure HRESULT when the camera does
// not answer usably.
#pragma once

#include "onvif/OnvifSoap.h"
#include "rtsp/OnvifBridge.h"

#include "net/SoapHttpClient.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"

#include <mutex>
#include <string>
#include <vector>

namespace onvif {

class COnvifBridge : public platform::CComObject<COnvifBridge, platform::CDispatchStub<IOnvifBridge>> {
 public:
  HRESULT Connect(BSTR address, LONG port, BSTR user, BSTR password, LONG, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_FALSE;
    std::lock_guard lock(m_mutex);
    m_profiles.clear();
    m_connected = false;
    const std::string host = platform::WideToUtf8(platform::BstrToWide(address));
    if (!RsSoap::IsValidServerHost(host) || port < 1 || port > 65535) return E_INVALIDARG;
    m_user = platform::WideToUtf8(platform::BstrToWide(user));
    m_password = platform::WideToUtf8(platform::BstrToWide(password));
    m_device = {host, static_cast<int>(port), "/onvif/device_service"};

    // The media service: the device's answer names it; only its path is taken, so that an
    // answer cannot send the credentials' digest to another host.
    std::string answer;
    HRESULT hr = Call(m_device, "http://www.onvif.org/ver10/device/wsdl/GetCapabilities", onvif::GetCapabilitiesBody(),
                      answer);
    if (FAILED(hr)) return hr;
    std::string mediaAddress, mediaPath;
    if (!onvif::ReadMediaAddress(answer, mediaAddress) || !onvif::UriPath(mediaAddress, mediaPath)) return E_FAIL;
    m_media = {host, static_cast<int>(port), mediaPath};
    RsSoap::CSoapEndpoint check;
    if (!RsSoap::ParseEndpoint("http://" + host + ":" + std::to_string(port) + mediaPath, check)) return E_FAIL;

    hr = Call(m_media, "http://www.onvif.org/ver10/media/wsdl/GetProfiles", onvif::GetProfilesBody(), answer);
    if (FAILED(hr)) return hr;
    if (!onvif::ReadProfileTokens(answer, m_profiles) || m_profiles.empty()) return E_FAIL;
    m_connected = true;
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT Disconnect(VARIANT_BOOL* ok) override {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    m_profiles.clear();
    m_password.assign(m_password.size(), '\0');
    m_password.clear();
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT GetStreamUri(LONG profile, BSTR streamType, BSTR protocol, BSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_connected) return E_UNEXPECTED;
    if (profile < 1 || static_cast<std::size_t>(profile) > m_profiles.size()) return E_INVALIDARG;
    // The takers name the transports with an underscore; ONVIF's names have a hyphen.
    std::string type = platform::WideToUtf8(platform::BstrToWide(streamType));
    for (char& c : type)
      if (c == '_') c = '-';
    const std::string body =
        onvif::GetStreamUriBody(m_profiles[profile - 1], type, platform::WideToUtf8(platform::BstrToWide(protocol)));
    std::string answer, address, path;
    const HRESULT hr = Call(m_media, "http://www.onvif.org/ver10/media/wsdl/GetStreamUri", body, answer);
    if (FAILED(hr)) return hr;
    if (!onvif::ReadStreamUri(answer, address) || !onvif::UriPath(address, path)) return E_FAIL;
    *uri = platform::AllocBstr(platform::Utf8ToWide(path));
    return *uri ? S_OK : E_OUTOFMEMORY;
  }

  // The time-out of each call in milliseconds (the module's socket time-out at creation).
  void SetTimeout(unsigned milliseconds) { m_timeout = milliseconds; }

 private:
  // One call within the time-out: E_FAIL when nothing usable came, E_ACCESSDENIED
  // for a refused login, the fault's E_FAIL for any other fault.
  HRESULT Call(const RsSoap::CSoapEndpoint& endpoint, const char* action, const std::string& body,
               std::string& answer) {
    const std::string envelope = onvif::BuildEnvelope(m_user, m_password, body);
    if (envelope.empty()) return E_FAIL;
    RsSoap::CSoapHttpAnswer http;
    if (!RsSoap::CSoapHttpClient::Post(endpoint, action, envelope, m_timeout, http,
                                       RsSoap::SoapVersion::k12))
      return E_FAIL;
    answer = std::move(http.body);
    if (http.status == 401 || http.status == 403) return E_ACCESSDENIED;
    if (http.status != 200 || onvif::IsFault(answer)) return E_FAIL;
    return S_OK;
  }

  std::mutex m_mutex;
  std::string m_user, m_password;
  RsSoap::CSoapEndpoint m_device, m_media;
  std::vector<std::string> m_profiles;
  bool m_connected = false;
  unsigned m_timeout = static_cast<unsigned>(ModuleSocketTimeout);
};

}  // namespace onvif
