// Shared pieces of the socket tests: the module time-out for one test, a CMyLockedSocket that
// reads an HTTP answer on its receive thread as the takers do, and small byte helpers.
#pragma once

#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nettest {

// Sets ModuleSocketTimeout for the sockets built in its scope.
class CTimeoutScope {
 public:
  explicit CTimeoutScope(int milliseconds) : m_old(ModuleSocketTimeout) { ModuleSocketTimeout = milliseconds; }
  ~CTimeoutScope() { ModuleSocketTimeout = m_old; }

 private:
  int m_old;
};

// Reads the header and a "content-length" body on the receive thread, then marks the answer
// ready (as the takers' sockets do).
class CHttpLockedSocket : public CMyLockedSocket {
 public:
  ~CHttpLockedSocket() override { Close(); }
  void OnReceive(int) override {
    if (m_bResponseReady) return;
    headerRead = ReadHttpResponseHeader();
    if (headerRead) {
      const std::string length = GetHeader("content-length");
      if (!length.empty()) bodyRead = Receive(ParsePeerLength(length));
    }
    SetResponseReady(1);
  }
  void OnClose(int) override { ++closes; }

  std::atomic<bool> headerRead{false};
  std::atomic<bool> bodyRead{false};
  std::atomic<int> closes{0};
};

inline std::uint64_t Now() { return platform::GetTickCount64(); }

// One answer header and what both socket classes make of it (reason "old" before the read).
struct HeaderCase {
  const char* name;
  std::string answer;
  int status;
  std::string reason;
  std::map<std::string, std::string> headers;
  std::string body;
};

inline std::vector<HeaderCase> HeaderCases() {
  return {
      {"crlf", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody", 200, "OK",
       {{"content-type", "text/plain"}, {"content-length", "4"}}, "body"},
      {"lone_lf", "HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 4\n\nbody", 200, "OK",
       {{"content-type", "text/plain"}, {"content-length", "4"}}, "body"},
      {"lf_cr_lf_end", "HTTP/1.0 404 Not Found\nX: 1\n\r\nab", 404, "Not Found", {{"x", "1"}}, ""},
      {"no_reason", "HTTP/1.1 200\r\nA: b\r\n\r\n", -1, "old", {{"a", "b"}}, ""},
      {"empty_reason", "HTTP/1.1 204 \r\n\r\n", 204, "", {}, ""},
      {"repeated_name", "HTTP/1.1 200 OK\r\nX-Name: first\r\nx-name: second\r\nX-NAME: third\r\n\r\n", 200, "OK",
       {{"x-name", "first"}}, ""},
      {"blanks", "HTTP/1.1 200 OK\r\nA:    value with trailing   \r\nB:\tx\r\nC:\r\n\r\n", 200, "OK",
       {{"a", "value with trailing   "}, {"b", "x"}, {"c", ""}}, ""},
      {"line_without_colon", "HTTP/1.1 200 OK\r\nnot a header\r\nA: 1\r\n\r\n", 200, "OK", {{"a", "1"}}, ""},
      {"blanks_before_code", "HTTP/1.1   301 Moved\r\n\r\n", 301, "Moved", {}, ""},
  };
}

// A port of 127.0.0.1 that refuses connections: bound by this object, never listening.
class CClosedPort {
 public:
  CClosedPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~CClosedPort() { ::close(m_fd); }
  CClosedPort(const CClosedPort&) = delete;
  CClosedPort& operator=(const CClosedPort&) = delete;
  int Port() const { return m_port; }

 private:
  int m_fd;
  int m_port;
};

}  // namespace nettest
