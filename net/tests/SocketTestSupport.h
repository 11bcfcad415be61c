// Shared pieces of the socket tests: the module time-out for one test, a CMyLockedSocket that
// reads an HTTP answer on its receive thread as the takers do, and small byte helpers.
#pragma once

#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"

#include <atomic>
#include <cstdint>
#include <string>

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

}  // namespace nettest
