/*
 * Sends one command request per connection to the camera and returns the body of its reply as
 * text. SendCommand picks a direct or a proxied socket, and Exchange runs the same steps on both:
 * connect, build, send, wait for the header, read the body. Failures go into the caller's
 * CommandError, because an empty string can also be a valid outcome. CCommandStop lets another
 * thread break off the connection in progress.
 */
#include "commanded/CommandRequest.h"

#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "rtsp/RtspSession.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>

namespace commanded {

// The socket's own end is preferred because on a host with several interfaces it is the address
// that reaches the peer. A failed query or an unbound socket falls back to the general local
// address.
std::string CommandLocalAddress(int socket) {
  sockaddr_in local{};
  if (platform::getsockname(socket, &local) == 0 && local.sin_addr.s_addr != htonl(INADDR_ANY)) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) return text;
  }
  return SocketWideToNarrow(GetLocalIpAddress());
}

// A stop that came before the connection existed is delivered here at once. The callback runs with
// m_lock held, so it must not call back into this object.
void CCommandStop::Attach(std::function<void()> stop) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopConnection = std::move(stop);
  if (m_bStopped && m_stopConnection) m_stopConnection();
}

// Stop calls the callback under the same lock, so after this returns the connection it refers to
// may be destroyed.
void CCommandStop::Detach() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopConnection = nullptr;
}

void CCommandStop::Stop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bStopped = true;
  if (m_stopConnection) m_stopConnection();
}

void CCommandStop::Resume() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bStopped = false;
}

namespace {

// The command connection through HTTP proxies: the socket layer's proxied client, reading one
// reply header per request as the direct connection does.
class CProxiedCommandSocket final : public CMyLockedSocket {
 public:
  ~CProxiedCommandSocket() override { Close(); }
  void OnReceive(int) override {
    if (m_bResponseReady) return;
    ReadHttpResponseHeader();
    SetResponseReady(1);
  }
};

// The direct connection sends as it is; the proxied one with the camera's address in the line.
void SendRequest(CMySocket& connection, const std::string& request) {
  connection.Send(request.data(), static_cast<int>(request.size()), 0);
}
void SendRequest(CMyLockedSocket& connection, const std::string& request) {
  connection.SendViaProxy(request.c_str(), static_cast<int>(request.size()), 0);
}

template <class Socket>
std::string Exchange(Socket& connection, std::recursive_mutex& bufferLock, const std::string& server, int port,
                     const RequestBuilder& build, bool read, CommandError& error, CCommandStop* stop,
                     bool proxied) {
  // Detaches on every return path, while the caller's connection still exists.
  struct Attached {
    CCommandStop* stop;
    ~Attached() {
      if (stop) stop->Detach();
    }
  } attached{stop};
  if (stop) stop->Attach([&connection] { connection.SetStopRequested(1); });
  if (!connection.Connect(server, port)) {
    error = {connection.m_nErrorType.load() != 0 ? connection.m_nErrorType.load() : 1,
             connection.m_nErrorCode.load() != 0 ? connection.m_nErrorCode.load() : -1};
    return {};
  }
  // Built only after connecting, since the direct socket has no local address before that.
  const std::string request = build(proxied ? SocketWideToNarrow(GetLocalIpAddress())
                                            : CommandLocalAddress(static_cast<int>(connection.m_hSocket.load())));
  if (request.empty()) return {};
  connection.m_nStatusCode = 0;
  SendRequest(connection, request);
  if (!read) return {};
  const int waited = connection.WaitForResponse();
  const int status = connection.m_nStatusCode.load();
  if (waited != 0 || status == 0) {
    // No response header: the socket's failure, else its time-out; never "no error".
    const int type = connection.m_nErrorType.load();
    // A wait result of 5 with no recorded type gives {1, 5}; a finished wait without a status
    // gives {1, 258}.
    error = waited != 0 && waited != 258 ? CommandError{type != 0 ? type : 1, waited} : CommandError{1, 258};
    return {};
  }
  if (status != 200 && status != 204) {
    error = {2, status};
    return {};
  }
  const std::string lengthText = connection.GetHeader("content-length");
  const std::int64_t length = lengthText.empty() ? 0 : ParsePeerLength(lengthText);
  if (length < 1) return {};
  if (!connection.Receive(length)) {
    if (connection.m_nErrorCode == -4) error = {1, -4};  // past the socket layer's cap
    return {};
  }
  // Pointer and length are checked under the buffer's lock, and a body shorter than announced
  // yields nothing, not a cut text.
  std::lock_guard<std::recursive_mutex> hold(bufferLock);
  if (connection.m_pBuffer == nullptr || connection.m_nDataLength < length) return {};
  return std::string(connection.m_pBuffer.load(), static_cast<std::size_t>(length));
}

}  // namespace

std::string SendCommand(const std::string& server, int port, const RequestBuilder& build, bool read,
                        CommandError& error, CCommandStop* stop, const std::string& proxyList) {
  // The builder is called here with an empty address and again in Exchange, so it must be
  // repeatable.
  if (build(std::string()).empty()) return {};  // nothing to send: no connection either
  if (!proxyList.empty()) {
    auto connection = std::make_unique<CProxiedCommandSocket>();
    if (!connection->Create(SOCK_STREAM, 0, 0)) return {};
    connection->SetProxyServerList(proxyList);
    return Exchange(*connection, connection->m_bufferLock, server, port, build, read, error, stop, true);
  }
  auto connection = std::make_unique<CRtpMulticastSocket>();
  if (!connection->Create(SOCK_STREAM, 0, 0)) return {};
  return Exchange(*connection, connection->m_lock, server, port, build, read, error, stop, false);
}

}  // namespace commanded
