// Shared pieces of the controller tests: the network configuration of a fake camera, the
// request headers the controller writes.
#pragma once

#include "KestraLib/NetworkConfig.h"
#include "fakecamera/FakeCamera.h"

#include <string>

namespace controltest {

inline const char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";
// "admin:secret" in Base64.
inline const char kCredentials[] = "YWRtaW46c2VjcmV0";

inline KestraLib::CNetworkConfig Network(int port, int timeoutSeconds = 2, const std::wstring& password = L"secret") {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"admin", password);
  network.SetTimeout(timeoutSeconds);
  return network;
}

// The headers of a direct command, with the Authorization line unless dropped.
inline std::string DirectHeaders(bool authorization = true, const std::string& base64 = kCredentials) {
  return "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" +
         (authorization ? "Authorization: Basic " + base64 + "\r\n" : std::string()) + "Host: 127.0.0.1\r\n\r\n";
}

inline std::string Get(const std::string& target, bool authorization = true) {
  return "GET " + target + " HTTP/1.1\r\n" + DirectHeaders(authorization);
}

}  // namespace controltest
