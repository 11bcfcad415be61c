// Shared pieces of the controller tests: the network configuration of a fake camera, the
// request headers the controller writes, and a closed local port.
#pragma once

#include "KestraLib/NetworkConfig.h"
#include "fakecamera/FakeCamera.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A local port on which nothing listens.
inline int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

}  // namespace controltest
