// Shared pieces of the socket tests: the module time-out for one test, client sockets that
// read an HTTP answer on their receive thread as the takers do, one exchange and the wait for
// its answer, and small byte helpers.
#pragma once

#include "net/MyLockedSocket.h"
#include "net/MySocket.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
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

// A client socket (CMyLockedSocket or CMySocket) that reads the header and a "content-length"
// body on its receive thread, then marks the answer ready (as the takers' sockets do); it
// counts the peer's closes.
template <class Socket>
class CHttpReadingSocket : public Socket {
 public:
  ~CHttpReadingSocket() override { this->Close(); }
  void OnReceive(int) override {
    if (this->m_bResponseReady) return;
    headerRead = this->ReadHttpResponseHeader();
    if (headerRead) {
      const std::string length = this->GetHeader("content-length");
      if (!length.empty()) bodyRead = this->Receive(ParsePeerLength(length));
    }
    this->SetResponseReady(1);
  }
  void OnClose(int) override { ++closes; }

  std::atomic<bool> headerRead{false};
  std::atomic<bool> bodyRead{false};
  std::atomic<int> closes{0};
};
using CHttpLockedSocket = CHttpReadingSocket<CMyLockedSocket>;
using CHttpSocket = CHttpReadingSocket<CMySocket>;

// One exchange: Create, Connect, the request, WaitForResponse; -100 and -101 when the socket
// cannot be made or connected.
template <class Socket>
int Exchange(CHttpReadingSocket<Socket>& socket, int port, const std::string& request = "GET /a HTTP/1.1\r\n\r\n") {
  if (!socket.Create(1, 6, 0)) return -100;
  if (!socket.Connect("127.0.0.1", port)) return -101;
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  socket.Send(request.c_str(), 0, 0);
  return socket.WaitForResponse();
}

inline std::uint64_t Now() { return platform::GetTickCount64(); }

// Lengths a peer may announce for what follows, and whether the cap (16 MiB) accepts them.
struct AnnouncedLength {
  const char* length;
  bool accepted;
};
inline const std::vector<AnnouncedLength>& AnnouncedLengths() {
  static const std::vector<AnnouncedLength> lengths = {
      {"-1", false}, {"2147483647", false}, {"16777217", false}, {"99999999999999999999", false}, {"16777216", true}};
  return lengths;
}

// The response wait and the reads of the receive thread share one time-out; a test that looks
// at what the reads recorded waits for the receive thread to mark the answer. The wait ends at
// the mark; its bound only stops a broken run, so it leaves a busy machine plenty of room.
inline bool WaitReady(const CSocketCore& socket, int milliseconds = 10000) {
  const auto deadline = Now() + static_cast<std::uint64_t>(milliseconds);
  while (!socket.m_bResponseReady && Now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return socket.m_bResponseReady != 0;
}

// The bytes the receive buffer holds.
inline std::string Body(const CSocketCore& socket) { return std::string(socket.m_pBuffer, socket.m_nDataLength); }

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
