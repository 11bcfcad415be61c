// The part that the two client sockets (CMyLockedSocket and the older CMySocket) share: the
// error pair, the answer's status and header, the flags that the owner and the receive loop
// hand each other, the receive buffer's pointer and counts, the socket and its two events;
// the setters that wake the socket's waits; and the making of the socket with its events.
// The owner reads the fields directly.
#pragma once

#include "net/ChunkedBody.h"
#include "net/SocketWaits.h"
#include "platform/socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// The error code of an answer whose body comes in a coding the readers cannot undo (a transfer
// coding other than chunked, a content coding other than identity).
inline constexpr int kUnreadableCodingError = -5;

class CSocketCore {
 public:
  // How the body of the last answer header is coded.
  enum class BodyCoding { kIdentity, kChunked, kRefused };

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

  BodyCoding GetBodyCoding() const { return m_bodyCoding; }
  // For a reader that takes the body through ReadBody: once, right after the header read, the
  // body bytes that came with the header (m_pBuffer, m_nDataLength) decoded in place.
  void DecodeHeldBody();
  // With a refused body coding: (1, kUnreadableCodingError) and true.
  bool RefuseUnreadableBody();
  // One read of body bytes into buffer through `read` (one read of the socket: > 0 bytes, 0 the
  // peer's end, < 0 nothing now), answered the same way. A chunked body gives its body bytes
  // only, and 0 at its last chunk. Failures set the pair and answer -1: (1, -5) a refused
  // coding; (1, 1460) a malformed chunk size line, chunk end or trailer; (1, -4) a chunk size
  // above kMaxPeerLength.
  template <class Read>
  int ReadBody(char* buffer, int size, Read read) {
    if (RefuseUnreadableBody()) return -1;
    if (m_bodyCoding == BodyCoding::kIdentity) return read(buffer, size);
    for (;;) {
      if (m_chunked.GetStatus() == CChunkedDecoder::Status::kEnded) return 0;
      const int n = read(buffer, size);
      if (n <= 0) return n;
      const std::size_t body = m_chunked.Decode(buffer, static_cast<std::size_t>(n));
      if (FailedChunks()) return -1;
      if (body > 0) return static_cast<int>(body);
    }
  }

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

  // After a header was parsed into m_headers: the body's coding from Transfer-Encoding and
  // Content-Encoding. Nothing is decoded here, so that readers of their own see the bytes as
  // they came.
  void BeginBody();
  // A chunk decoder's failure recorded as the pair; true when there is one.
  bool FailedChunks();

  CSocketWaits m_waits;
  BodyCoding m_bodyCoding = BodyCoding::kIdentity;
  CChunkedDecoder m_chunked;
};
