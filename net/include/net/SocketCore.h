// The part that the two client sockets (CMyLockedSocket and the older CMySocket) share: the
// error pair, the answer's status and header, the flags that the owner and the receive loop
// hand each other, the receive buffer's pointer and counts, the socket and its two events;
// the setters that wake the socket's waits; and the making of the socket with its events.
// The owner reads the fields directly.
#pragma once

#include "net/SocketWaits.h"
#include "platform/socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class CSocketCore {
 public:
  CSocketCore(const CSocketCore&) = delete;
  CSocketCore& operator=(const CSocketCore&) = delete;

  // The flag setters; each wakes the waits that watch its flag.
  void SetResponseReady(int value);
  void SetConnected(int value);
  void SetReadSuppressed(int value);
  // Records a failure and wakes the waits.
  void SetError(int type, int code);
  // The socket's waits, for the readers built on it.
  CSocketWaits& Waits() { return m_waits; }

  std::atomic<int> m_nErrorType{0};
  std::atomic<int> m_nErrorCode{0};
  std::atomic<int> m_nStatusCode{0};
  std::atomic<int> m_bConnected{0};
  int m_bReuseAddress = 0;
  std::string m_strReason;
  std::string m_strRawHeader;
  unsigned m_nTimeout;
  int m_bCheckStatusLine = 0;
  std::map<std::string, std::string> m_headers;
  std::atomic<int> m_bStopRequested{0};
  std::atomic<char*> m_pBuffer{nullptr};
  std::atomic<int> m_nBufferSize{0};
  std::atomic<int> m_nDataLength{0};
  std::atomic<int> m_bResponseReady{0};
  std::atomic<platform::SOCKET> m_hSocket{platform::INVALID_SOCKET};
  std::atomic<platform::WSAEVENT> m_hNetworkEvent{nullptr};
  std::atomic<platform::WSAEVENT> m_hStopEvent{nullptr};
  sockaddr_in m_peer{};
  std::string m_strHost;
  int m_nPort = 0;
  std::atomic<int> m_bClosing{0};
  std::atomic<int> m_bReadSuppressed{0};
  std::atomic<int> m_bClosed{0};

 protected:
  // The time-out is the module's socket time-out (ModuleSocketTimeout).
  CSocketCore();
  ~CSocketCore() = default;

  // Step 1 of Create: a socket of the type and protocol with the object's address reuse and
  // time-out, bound to localPort when it is 1 or more; INVALID_SOCKET on failure.
  platform::SOCKET MakeClientSocket(int type, int protocol, int localPort) const;
  // Keeps the socket, makes whichever of the two events is missing, resets the one given and
  // selects the network events (read, write, connect, close). Failure (1, -1).
  bool SelectNetworkEvents(platform::SOCKET socket, const std::atomic<platform::WSAEVENT>& reset);
  // A failure of a socket call that closes the handle (resolve and connect): (1, code).
  void FailAndCloseSocket(int code);
  // Connects the socket to m_peer: true when connected at once, or when the receive loop
  // marks the pending connect done without an error within the time-out (a stop request ends
  // the wait). Otherwise the socket is closed with the connect's error and false comes back.
  bool ConnectToPeer();
  // The first wait of a header read: true once bytes are pending on s, or when a stop or
  // Close wakes the wait (the reads that follow answer those); false after the deadline,
  // with WSAEWOULDBLOCK left as the last error. After the peer's end only the wake counts.
  bool WaitForPendingBytes(platform::SOCKET s, std::uint64_t deadline);

  CSocketWaits m_waits;
};
