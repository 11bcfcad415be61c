/*
 * Runs a camera connection over TLS on a non-blocking socket, directly or through a list of
 * proxies. Connecting goes through name resolution, TCP connect, an optional proxy CONNECT, the
 * handshake and finally the receive thread. Reads and writes share one pattern: try the OpenSSL
 * call under the session lock, release it, then wait for the socket, the wake event or the
 * deadline. Stop and close requests set events that end those waits. Close ends the thread before
 * it frees the session and the socket.
 */
#include "net/MyLockedSSLSocket.h"

#include "SocketCalls.h"

#include "net/SocketHelpers.h"
#include "net/SocketLog.h"
#include "platform/syserror.h"
#include "platform/tick.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

constexpr int kHeaderLimit = 10240;
constexpr int kProxyReplyBytes = 2048;
// In milliseconds, the unit of the tick counter that the deadlines are compared with.
constexpr unsigned kTlsTimeout = 30000;

// OpenSSL reads and writes the socket through the platform layer, so that each read re-arms
// the receive thread's read notification and errors are Windows Sockets numbers.
int BioWrite(BIO* bio, const char* data, int length) {
  // A retry flag left from an earlier call would make a hard error look like a wait to
  // SSL_get_error.
  BIO_clear_retry_flags(bio);
  // The data pointer holds the socket number itself, not an address to follow.
  const SOCKET s = static_cast<SOCKET>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  const int n = platform::send(s, data, length, 0);
  if (n >= 0) return n;
  // The retry flag is what makes SSL_get_error answer "want write" instead of a system error.
  if (WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_write(bio);
  return -1;
}

int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  const SOCKET s = static_cast<SOCKET>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  const int n = platform::recv(s, buffer, size, 0);
  if (n >= 0) return n;  // 0: the peer ended the connection
  if (WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_read(bio);
  return -1;
}

// OpenSSL flushes the BIO during the handshake and takes 0 as a failure. There is nothing to flush
// here, as writes go straight to the socket.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that isn't marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketBioMethod() {
  // Built once, on first use, and shared by all sessions; it stays null if creation failed, which
  // Handshake checks.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestra socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioControl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

// Accepts dotted IPv4 only; other text, IPv6 addresses included, is handled as a host name.
bool IsDottedAddress(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The status code of an HTTP status line at the start of a proxy's reply; -1 when the reply
// is not one.
int ProxyStatus(const char* reply, int size) {
  // The copy ends the text with a zero byte, so the number conversion below can't run past the
  // bytes received.
  const std::string text(reply, static_cast<std::size_t>(std::max(size, 0)));
  if (text.compare(0, 5, "HTTP/") != 0) return -1;
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos || blank + 1 >= text.size()) return -1;
  const char* digits = text.c_str() + blank + 1;
  // For "HTTP/1.1 200 OK" the blank is at 8 and the digits start at 9, giving 200. Without this
  // test a word would convert to 0 and pass for a status.
  if (*digits < '0' || *digits > '9') return -1;
  return std::atoi(digits);
}

// The outcome of a pending connect once the socket signalled: the socket's error, or, for a
// connect that failed at once (the platform layer keeps that as the connect event), the
// error recorded there.
int ConnectOutcome(SOCKET s, WSAEVENT network) {
  // Reading SO_ERROR also clears it, so the value is fetched once and used from here.
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return WsaErrorFromErrno(errno);
  if (pending != 0) return WsaErrorFromErrno(pending);
  sockaddr_in peer{};
  socklen_t peerSize = sizeof peer;
  // A peer address exists only once the connection stands, so this separates success from a
  // connect that never got going.
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) return 0;
  WSANETWORKEVENTS happened{};
  if (WSAEnumNetworkEvents(s, network, &happened) == 0 && (happened.lNetworkEvents & FD_CONNECT) &&
      happened.iErrorCode[FD_CONNECT_BIT] != 0)
    return happened.iErrorCode[FD_CONNECT_BIT];
  // Neither connected nor any recorded error: a non-zero answer keeps the caller from taking this
  // for success.
  return WSAECONNREFUSED;
}

}  // namespace

CMyLockedSSLSocket::CMyThread::~CMyThread() {
  // The thread runs on this object, so it has to end before the object goes away.
  if (IsRunning()) {
    RequestStop();
    BlockWhileRunning(INFINITE);
  }
}

void CMyLockedSSLSocket::CMyThread::RequestStop() {
  KestraLib::CWorkerThread::RequestStop();
  // The event rouses a thread that is waiting. Close may already have taken the handle, hence the
  // null test.
  if (WSAEVENT stop = m_socket->m_hStopEvent.load()) WSASetEvent(stop);
}

void CMyLockedSSLSocket::CMyThread::ThreadMain() { m_socket->ReceiveThreadMain(*this); }

CMyLockedSSLSocket::CMyLockedSSLSocket(const void* module)
    : m_hTlsLogModule(module), m_tlsThread(std::make_shared<CMyThread>(this)) {
  LoadSocketLogSettings(m_hTlsLogModule, SocketLogFamily::kTls);
  m_bCheckStatusLine = 0;
  m_nTimeout = kTlsTimeout;
}

CMyLockedSSLSocket::~CMyLockedSSLSocket() {
  // A reader on the TLS thread leaves its wait first, then gives up the socket lock.
  m_bClosed = 1;
  // The wake must come before the lock below: a reader waiting with the lock held lets go only
  // once its wait ends.
  m_waits.SetWake(true);
  { std::lock_guard<std::recursive_mutex> lock(m_socketLock); }
  if (WSAEVENT stop = m_hStopEvent.load()) WSASetEvent(stop);
  if (m_tlsThread->IsRunning()) {
    m_tlsThread->RequestStop();
    m_tlsThread->BlockWhileRunning(INFINITE);
  }
  // Close can run again after an earlier call, because it swaps each handle for an empty value as
  // it releases it.
  Close();
}

std::filesystem::path CMyLockedSSLSocket::CertificateFolder() {
  const char* folder = std::getenv("KESTRA_CERT_DIR");
  // Only an absolute path is accepted from the environment; an unset, empty or relative value
  // falls back to the fixed folder.
  if (folder != nullptr && *folder == '/') return folder;
  return "/etc/kestra/cert_OK";
}

// SSL_get_error looks at this thread's error queue, so the queue is emptied first and the result
// is fetched under the same lock, before another call can touch the session. Callers wait only
// after the lock is released, which lets other threads use the session meanwhile.
template <typename Call>
int CMyLockedSSLSocket::Locked(Call call, int* sslError) {
  std::lock_guard<std::mutex> lock(m_sslLock);
  ERR_clear_error();
  const int r = call();
  *sslError = SSL_get_error(m_pSsl, r);
  return r;
}

// OpenSSL may hold decrypted bytes while the socket itself has none, so the session is asked with
// a peek, which leaves the byte in place. An ended or broken session also answers true, so that
// the reader runs and meets the condition itself.
bool CMyLockedSSLSocket::HasDataToReceive(unsigned long pending, int error) {
  if (error != 0) return true;
  std::lock_guard<std::mutex> lock(m_sslLock);
  if (m_pSsl == nullptr) return pending > 0;
  char byte = 0;
  ERR_clear_error();
  const int e = SSL_get_error(m_pSsl, SSL_peek(m_pSsl, &byte, 1));
  return e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE;
}

bool CMyLockedSSLSocket::CreateForTls(int type, int protocol, int localPort) {
  const SOCKET s = MakeSocket(type, protocol, localPort, m_bReuseAddress != 0, m_nTimeout);
  if (s == INVALID_SOCKET) return false;
  return SelectEvents(s);
}

void CMyLockedSSLSocket::SetTimeoutSeconds(unsigned seconds) { m_nTimeout = seconds * 1000; }

bool CMyLockedSSLSocket::Connect(const std::string& host, int port) {
  // A configured proxy list replaces the direct path entirely.
  if (!m_proxies.empty()) return ConnectViaProxies(host, port);
  if (m_hSocket.load() == INVALID_SOCKET) return false;
  m_strHost = host;
  m_nPort = port;
  // Handshake loops while this flag is clear, so one left over from an earlier connection would
  // skip the handshake.
  SetConnected(0);
  if (!Resolve(host, port) || !ConnectSocket()) return false;
  if (!Handshake(5, host)) return false;
  // The receive thread starts last, so it can't take bytes that belong to the handshake.
  return StartReceiving();
}

bool CMyLockedSSLSocket::ConnectViaProxies(const std::string& host, int port) {
  if (m_hSocket.load() == INVALID_SOCKET) return false;
  m_strTargetHost = host;
  m_nTargetPort = port;
  bool connected = false;
  for (std::size_t i = 0; i < m_proxies.size() && !connected; ++i) {
    // A failed attempt closes the handle: a later entry gets a fresh socket.
    if (m_hSocket.load() == INVALID_SOCKET) {
      if (!CreateForTls(SOCK_STREAM, IPPROTO_TCP, 0)) continue;
      // Clears the error of the previous proxy, which would otherwise outlive a successful
      // attempt.
      m_nErrorType = 0;
      m_nErrorCode = 0;
    }
    m_strHost = m_proxies[i].host;
    m_nPort = m_proxies[i].port;
    SetConnected(0);
    connected = Resolve(m_strHost, m_nPort) && ConnectSocket();
  }
  if (!connected) return false;
  // Only a clear refusal stops here. The handshake that follows checks the certificate against the
  // camera's name, not the proxy's.
  if (ProxyConnect(host, port) == ProxyReply::kRefused) return false;
  if (Handshake(6, host)) StartReceiving();
  return m_bConnected != 0;
}

// The TCP connect: waits for the socket to become writable (or a stop) within the time-out.
bool CMyLockedSSLSocket::ConnectSocket() {
  const SOCKET s = m_hSocket.load();
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  int error = 0;
  if (platform::connect(s, m_peer) != 0) {
    error = WSAGetLastError();
    while (error == WSAEWOULDBLOCK && !m_bStopRequested) {
      // Waiting one tick past the deadline makes the strict "greater than" tests below come true
      // when the wait runs out.
      const CSocketWaits::Result waited = m_waits.WaitSocket(s, POLLOUT, deadline + 1);
      if (waited == CSocketWaits::Result::kFailed) {
        error = WSAENOTSOCK;
        break;
      }
      if (waited == CSocketWaits::Result::kReady) {
        error = ConnectOutcome(s, m_hNetworkEvent.load());
        break;
      }
      if (waited == CSocketWaits::Result::kTimeout || GetTickCount64() > deadline) break;
      if (waited == CSocketWaits::Result::kWoken && !m_bStopRequested) break;  // closing
    }
  }
  if (error == 0) return true;
  // The error still reads "would block" after a time-out, a stop or a closing socket, so all three
  // are reported as 258.
  FailAndCloseSocket(error == WSAEWOULDBLOCK ? 258 : error);
  return false;
}

// "CONNECT host:port" to the proxy and one reply. A reply with an HTTP status other than 2xx
// fails with (2, status); no reply, or one that is not HTTP, leaves the handshake to decide.
CMyLockedSSLSocket::ProxyReply CMyLockedSSLSocket::ProxyConnect(const std::string& host, int port) {
  const std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  // Uses the base class's plain Send because no TLS session exists yet; this class's own Send
  // needs one.
  if (CMyLockedSocket::Send(request.c_str(), static_cast<int>(request.size()), 0) <= 0) return ProxyReply::kNone;
  std::vector<char> reply(kProxyReplyBytes, 0);
  const SOCKET s = m_hSocket.load();
  int n = 0;
  bool peerEnded = false;
  for (;;) {
    n = Recv(reply.data(), kProxyReplyBytes, 0);
    if (n > 0) break;
    // After the peer's end or a hard error the socket would keep signalling, so the wait below
    // leaves it out and watches only the wake event and the deadline.
    if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) peerEnded = true;
    if (n == 0) peerEnded = true;
    if (GetTickCount64() > deadline || m_bStopRequested || Ending()) return ProxyReply::kNone;
    m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1);
  }
  const int status = ProxyStatus(reply.data(), n);
  // A reply of 407 is refused with (2, 407), while 200 goes on. A reply that isn't HTTP gives -1
  // and also goes on.
  if (status >= 0 && (status < 200 || status > 299)) {
    SetError(2, status);
    return ProxyReply::kRefused;
  }
  return ProxyReply::kAnswered;
}

CSocketWaits::Result CMyLockedSSLSocket::WaitForTls(int sslError, std::uint64_t deadline, bool watchWake) {
  // The direction comes from OpenSSL, not from the caller's operation: a TLS read may need to
  // write first, and the reverse. Callers stop watching the wake event once they have seen it, as
  // it stays set and would turn further waits into a busy loop.
  return m_waits.WaitSocket(m_hSocket.load(), sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline + 1,
                            watchWake);
}

// Starts a fresh session on the connected socket and drives it until it stands, fails or times
// out. The step only labels log entries: 5 for a direct connection, 6 for one through a proxy.
bool CMyLockedSSLSocket::Handshake(int step, const std::string& host) {
  FreeSession();
  m_pSslCtx = SSL_CTX_new(TLS_client_method());
  if (m_pSslCtx == nullptr) {
    SetError(1, -1);
    return false;
  }
  // Given as a folder, so OpenSSL looks certificates up by their hashed file names when it needs
  // them.
  SSL_CTX_load_verify_locations(m_pSslCtx, nullptr, CertificateFolder().c_str());
  // Allows at most one intermediate certificate between the camera's own and the trusted one.
  SSL_CTX_set_verify_depth(m_pSslCtx, 1);
  // With peer verification on and no callback, a certificate that fails the check ends the
  // handshake.
  SSL_CTX_set_verify(m_pSslCtx, SSL_VERIFY_PEER, nullptr);
  m_pSsl = SSL_new(m_pSslCtx);
  BIO* bio = SocketBioMethod() ? BIO_new(SocketBioMethod()) : nullptr;
  if (m_pSsl == nullptr || bio == nullptr) {
    // Accepts null. A session or context already created stays in its member until the next
    // FreeSession.
    BIO_free(bio);
    SetError(1, -1);
    return false;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(m_hSocket.load())));
  // One BIO serves both directions and now belongs to the session, so SSL_free releases it. The
  // socket is not closed with it.
  SSL_set_bio(m_pSsl, bio, bio);
  // The certificate must name the camera: its address, or its name (also sent as SNI).
  if (IsDottedAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), host.c_str());
  } else {
    // Rejects certificate names with a wildcard inside a label, such as "cam*"; a whole-label "*"
    // is still accepted.
    SSL_set_hostflags(m_pSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(m_pSsl, host.c_str());
    SSL_set_tlsext_host_name(m_pSsl, host.c_str());
  }

  const std::uint64_t start = GetTickCount64();
  // One deadline covers the whole handshake, however many rounds it takes.
  const std::uint64_t deadline = start + m_nTimeout;
  bool wakeSeen = false;
  while (!m_bConnected) {
    if (m_bStopRequested || GetTickCount64() > deadline) {
      SetError(1, 258);
      return m_bConnected != 0;
    }
    int e = 0;
    // Each call resumes the handshake where the last one stopped for lack of data or room.
    Locked([this] { return SSL_connect(m_pSsl); }, &e);
    if (e == SSL_ERROR_NONE) {
      SetConnected(1);
    } else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (WaitForTls(e, deadline, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
    } else if (e == SSL_ERROR_ZERO_RETURN) {
      // The peer ended TLS: a failure with a code, never one that reads as none.
      SetError(1, -1);
      WriteSocketReasonLog(m_hTlsLogModule, e, step, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    } else {
      SetError(1, WSAGetLastError());
      WriteSocketReasonLog(m_hTlsLogModule, e, step, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    }
  }
  return true;
}

bool CMyLockedSSLSocket::StartReceiving() {
  // The buffer has to exist before the thread that fills it starts.
  if (!AllocateReceiveBuffer()) return false;
  return StartReceiveThread(*m_tlsThread);
}

// Pauses after a TLS error, but not beyond the failed operation's own time-out. With a pause of
// 5000, a time-out of 30000 and a failure 28000 after the start, it waits about 2001 milliseconds
// and then replaces the error with (1, 258).
void CMyLockedSSLSocket::SleepOnError(std::uint64_t start) {
  const int pause = SocketErrorPause();
  if (pause <= 0 || pause > 30000) return;
  const std::uint64_t timeoutAt = start + m_nTimeout;
  const std::uint64_t pauseEnd = GetTickCount64() + static_cast<std::uint64_t>(pause);
  // The wake event is set while a stop is requested or the socket closes.
  m_waits.WaitSocket(INVALID_SOCKET, 0, std::min(pauseEnd, timeoutAt + 1));
  if (m_bStopRequested || GetTickCount64() > timeoutAt) SetError(1, 258);
}

// Makes one attempt and never waits for data: 0 means closed or ended by the peer, and -1 covers
// both a real error and "nothing yet".
int CMyLockedSSLSocket::Read(char* buffer, int size, int) {
  std::lock_guard<std::recursive_mutex> lock(m_socketLock);
  if (m_bClosed) return 0;
  if (m_bStopRequested) return -1;
  if (m_pSsl == nullptr) return -1;
  int e = 0;
  const int r = Locked([&] { return SSL_read(m_pSsl, buffer, size); }, &e);
  if (e == SSL_ERROR_NONE) return r;
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  return -1;
}

// Fills the buffer until it holds count bytes in total, those already there included: with 300
// held, a count of 1000 reads 700 more.
bool CMyLockedSSLSocket::Receive(std::int64_t count) {
  std::lock_guard<std::recursive_mutex> lock(m_socketLock);
  if (m_bClosed) return false;
  if (!GrowReceiveBuffer(count)) return false;
  const int wanted = static_cast<int>(count);
  const std::uint64_t start = GetTickCount64();
  std::uint64_t deadline = start + m_nTimeout;
  bool wakeSeen = false;
  while (m_nDataLength < wanted) {
    // Fewer bytes than asked are never a complete answer.
    if (m_bStopRequested || Ending() || GetTickCount64() > deadline) {
      SetError(1, 258);
      return false;
    }
    if (m_pSsl == nullptr) {
      SetError(1, -1);
      return false;
    }
    int e = 0;
    // Asks for no more than is missing, so bytes of a following answer stay inside the session.
    const int r = Locked([&] { return SSL_read(m_pSsl, m_pBuffer + m_nDataLength, wanted - m_nDataLength); }, &e);
    if (e == SSL_ERROR_NONE) {
      m_nDataLength += r;
      // Each successful read moves the deadline, so the time-out limits silence rather than the
      // whole transfer.
      deadline = GetTickCount64() + m_nTimeout;
    } else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (WaitForTls(e, deadline, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
    } else if (e == SSL_ERROR_ZERO_RETURN) {
      // The peer ended TLS before the count was reached, which is reported like a time-out.
      SetError(1, 258);
      WriteSocketReasonLog(m_hTlsLogModule, e, 4, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    } else {
      SetError(1, WSAGetLastError());
      WriteSocketReasonLog(m_hTlsLogModule, e, 4, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    }
  }
  return true;
}

bool CMyLockedSSLSocket::ReadHttpResponseHeader() {
  // The two locks are taken in this order; code that needs both must keep it to avoid a deadlock.
  std::lock_guard<std::recursive_mutex> tlsLock(m_tlsLock);
  std::lock_guard<std::recursive_mutex> headerLock(m_headerLock);
  m_nDataLength = 0;
  const std::uint64_t start = GetTickCount64();
  const std::uint64_t deadline = start + m_nTimeout;
  // The extra byte stays zero, so the gathered text is terminated even at the full limit.
  std::vector<char> scratch(kHeaderLimit + 1, 0);
  int held = 0;
  bool wakeSeen = false;
  const char* end = nullptr;
  for (;;) {
    // The step in the log tells a failure before the first byte (2) from one in the middle of the
    // header (3).
    const int step = held == 0 ? 2 : 3;
    // A stop ends the read at once, as in the plain header read.
    if (m_bStopRequested || (held == 0 && GetTickCount64() > deadline)) {
      SetError(1, 258);
      return false;
    }
    if (Ending() || m_pSsl == nullptr) return false;
    int e = 0;
    const int r = Locked([&] { return SSL_read(m_pSsl, scratch.data() + held, kHeaderLimit - held); }, &e);
    if (e == SSL_ERROR_NONE) {
      held += r;
    } else if (e == SSL_ERROR_ZERO_RETURN) {
      WriteSocketReasonLog(m_hTlsLogModule, e, step, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      SetError(1, WSAGetLastError());
      WriteSocketReasonLog(m_hTlsLogModule, e, step, SocketLogFamily::kTls);
      SleepOnError(start);
      return false;
    }
    // Nothing held at this point means OpenSSL asked to wait, since a successful read always adds
    // bytes.
    if (held == 0) {
      if (WaitForTls(e, deadline, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
      continue;
    }
    if (e == SSL_ERROR_NONE && StatusLineRefused(scratch.data(), held)) return false;
    end = FindHttpHeaderEnd(scratch.data(), static_cast<std::size_t>(held));
    if (end != nullptr) break;
    if (held >= kHeaderLimit) {
      WriteSocketReasonLog(m_hTlsLogModule, 101, 0, SocketLogFamily::kTls);
      m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
      SetError(1, 1460);
      return false;
    }
    // Tested after the search for the end, so a header completed by the latest read is accepted
    // even when late.
    if (GetTickCount64() > deadline) {
      m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
      SetError(1, 1460);
      return false;
    }
    // After a successful read the loop tries again at once, because OpenSSL may hold further
    // decrypted bytes that the socket won't signal.
    if (e != SSL_ERROR_NONE && WaitForTls(e, deadline, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
  }
  // The held count may reach past the header's end, so the first body bytes are handed over as
  // well.
  return TakeParsedHeader(scratch.data(), held, end);
}

// Returns the number of bytes sent, so callers must compare it with the length; an error or the
// deadline leaves it short.
int CMyLockedSSLSocket::Send(const char* data, int length, int) {
  if (data == nullptr) return 0;
  // A length of zero or less means zero-terminated text, so binary data needs its real length.
  if (length <= 0) length = static_cast<int>(std::strlen(data));
  const std::uint64_t start = GetTickCount64();
  const std::uint64_t deadline = start + m_nTimeout;
  int sent = 0;
  bool wakeSeen = false;
  while (sent < length) {
    if (m_bStopRequested) {
      SetError(1, 258);
      break;
    }
    if (m_pSsl == nullptr) {
      SetError(1, -1);
      break;
    }
    int e = 0;
    const int r = Locked([&] { return SSL_write(m_pSsl, data + sent, length - sent); }, &e);
    if (e == SSL_ERROR_NONE) {
      sent += r;
    } else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      // The same bytes are offered again once the socket allows.
      if (WaitForTls(e, deadline, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
    } else {
      if (e != SSL_ERROR_ZERO_RETURN) SetError(1, WSAGetLastError());
      WriteSocketReasonLog(m_hTlsLogModule, e, 1, SocketLogFamily::kTls);
      SleepOnError(start);
      return sent;
    }
    // Tested after the attempt, so at least one write is tried even with a very short time-out.
    if (GetTickCount64() > deadline) break;
  }
  return sent;
}

// Releases things in dependency order: the thread first, then its events, the TLS session and
// finally the socket.
void CMyLockedSSLSocket::Close() {
  m_bClosing = 1;
  m_waits.SetWake(true);
  if (WSAEVENT stop = m_hStopEvent.load()) WSASetEvent(stop);
  // The thread uses the events and the session, so they may go only after it has ended.
  if (m_tlsThread->IsRunning()) {
    m_tlsThread->RequestStop();
    m_tlsThread->BlockWhileRunning(INFINITE);
  }
  // Swapping the handle out leaves null behind, so a repeated Close doesn't close it twice.
  if (WSAEVENT network = m_hNetworkEvent.exchange(nullptr)) WSACloseEvent(network);
  if (WSAEVENT stop = m_hStopEvent.exchange(nullptr)) WSACloseEvent(stop);

  if (m_pSsl != nullptr) {
    // The wake event stays set while closing: these waits watch the socket alone.
    const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
    for (;;) {
      if (GetTickCount64() > deadline) {
        WriteSocketReasonLog(m_hTlsLogModule, 100, 0, SocketLogFamily::kTls);
        break;
      }
      int e = 0;
      // A positive result means both sides have said goodbye; 0 means ours is sent and the peer's
      // is still awaited, so the loop goes on until it comes or the deadline passes.
      const int r = Locked([this] { return SSL_shutdown(m_pSsl); }, &e);
      if (r > 0) break;
      if (r < 0) {
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
        WaitForTls(e, deadline, false);
      } else {
        WaitForTls(SSL_ERROR_WANT_READ, deadline, false);  // for the peer's close
      }
    }
  }
  FreeSession();
  // The socket closes after the session is freed, because the session's BIO still refers to its
  // number.
  const SOCKET s = m_hSocket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
}

void CMyLockedSSLSocket::FreeSession() {
  // Waits for an OpenSSL call in progress on another thread. The members are set to null under the
  // same lock, so freeing again does nothing.
  std::lock_guard<std::mutex> lock(m_sslLock);
  if (m_pSsl != nullptr) SSL_free(m_pSsl);
  if (m_pSslCtx != nullptr) SSL_CTX_free(m_pSslCtx);
  m_pSsl = nullptr;
  m_pSslCtx = nullptr;
}
