/*
 * Posts a SOAP envelope over a connection of its own and returns the HTTP status and the body.
 * ParseEndpoint splits and checks a URL into the endpoint that Post takes. Post builds and sends
 * the request on the caller's thread, while CSoapSocket reads the answer on the socket's receive
 * thread. The two meet at the response-ready flag: the reader stores body and result first and
 * then raises it, and Post touches them only after its wait.
 */
#include "net/SoapHttpClient.h"

#include <poll.h>

#include <atomic>
#include <cctype>
#include <charconv>

#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"

namespace RsSoap {
namespace {

// Reads the answer on the receive thread: the header, then a body of Content-Length bytes or,
// without a length, what arrives until the peer closes.
class CSoapSocket : public CMyLockedSocket {
 public:
  explicit CSoapSocket(unsigned timeout) { m_nTimeout = timeout; }
  // Ends the receive loop while this object is still whole. Left to the base destructor, the loop
  // could still call OnReceive after m_body is gone.
  ~CSoapSocket() override { Close(); }

  void OnReceive(int) override {
    // One call reads the whole answer, so read events that follow it are ignored.
    if (m_bResponseReady || m_done) return;
    m_done = true;
    bool ok = ReadHttpResponseHeader();
    if (ok) {
      const std::string length = GetHeader("content-length");
      if (!length.empty()) {
        // Receive tests the length and refuses an unacceptable one, so it is used as a size for
        // m_body only after that.
        ok = Receive(ParsePeerLength(length));
        if (ok) m_body.assign(m_pBuffer, static_cast<std::size_t>(ParsePeerLength(length)));
      } else {
        ok = ReadToClose();
      }
    }
    m_ok = ok;
    // Raised last and on failure too: it releases Post, which then reads m_ok and m_body from its
    // own thread.
    SetResponseReady(1);
  }

  std::atomic<bool> m_ok{false};
  std::string m_body;

 private:
  bool ReadToClose() {
    std::lock_guard<std::recursive_mutex> lock(m_socketLock);
    // The first part of the body may have come in with the header and then lies in m_pBuffer; the
    // rest is read past that buffer straight into m_body.
    m_body.assign(m_pBuffer, static_cast<std::size_t>(m_nDataLength));
    std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
    char chunk[65536];
    for (;;) {
      if (m_bStopRequested || m_bClosing) return false;
      const platform::SOCKET s = m_hSocket.load();
      const int n = platform::recv(s, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n > 0) {
        // Compared in 64 bits and before the append, so reading stops instead of growing the body
        // beyond kMaxPeerLength.
        if (static_cast<std::int64_t>(m_body.size()) + n > kMaxPeerLength) {
          SetError(1, -4);
          return false;
        }
        m_body.append(chunk, static_cast<std::size_t>(n));
        deadline = platform::GetTickCount64() + m_nTimeout;
        continue;
      }
      if (platform::WSAGetLastError() != platform::WSAEWOULDBLOCK) {
        SetError(1, platform::WSAGetLastError());
        return false;
      }
      const std::uint64_t now = platform::GetTickCount64();
      if (now >= deadline) {
        SetError(1, 258);
        return false;
      }
      // Waits in slices of at most 100 milliseconds, because poll does not notice a stop or a
      // close; the top of the loop tests for them.
      pollfd p{s, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(deadline - now, 100)));
    }
  }

  bool m_done = false;
};

// Needs exactly four decimal parts of one to three digits, each at most 255. The loop also runs
// with start at the very end, so the empty part after the last dot of "1.2.3." is seen and
// refused.
bool IsIpv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

bool IsValidServerHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  bool allDigitsAndDots = true;
  for (char c : host) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') allDigitsAndDots = false;
  }
  if (allDigitsAndDots) return IsIpv4(host);
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    start = dot + 1;
  }
  return true;
}

bool ParseEndpoint(std::string_view url, CSoapEndpoint& endpoint) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  url.remove_prefix(kScheme.size());
  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, colon);
  const std::string_view portText = authority.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The number has to use up the whole text, so "80x" is refused although it starts with a valid
  // port.
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size()) return false;
  if (port < 1 || port > 65535 || !IsValidServerHost(host)) return false;
  for (char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The path goes into the request line as it stands, where a blank or a line break would end it
    // early. A query or a fragment is not accepted either.
    if (u <= 0x20 || u == 0x7f || c == '?' || c == '#') return false;
  }
  endpoint.host = std::string(host);
  endpoint.port = port;
  endpoint.path = std::string(path);
  return true;
}

// True means that an answer was read completely, whatever its status; judging answer.status is
// left to the caller. On false the answer is untouched.
bool CSoapHttpClient::Post(const CSoapEndpoint& endpoint, std::string_view soapAction, const std::string& envelope,
                           unsigned timeoutMilliseconds, CSoapHttpAnswer& answer, SoapVersion version) {
  CSoapSocket socket(timeoutMilliseconds);
  if (!socket.Create(1, 6, 0)) return false;
  if (!socket.Connect(endpoint.host, endpoint.port)) return false;
  std::string request = "POST " + endpoint.path + " HTTP/1.1\r\n";
  request += "Host: " + endpoint.host + ":" + std::to_string(endpoint.port) + "\r\n";
  request += "Content-Length: " + std::to_string(envelope.size()) + "\r\n";
  // SOAP 1.1 names the action in a header of its own, the later version in a parameter of the
  // content type.
  if (version == SoapVersion::k11) {
    request += "Content-Type: text/xml; charset=utf-8\r\n";
    request += "Accept: text/xml\r\n";
    request += "SOAPAction: \"" + std::string(soapAction) + "\"\r\n";
  } else {
    request += "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(soapAction) + "\"\r\n";
    request += "Accept: application/soap+xml\r\n";
  }
  // Asks the peer to close after its answer, which is the end that ReadToClose waits for when no
  // length is given.
  request += "Connection: close\r\n\r\n";
  request += envelope;
  // Both resets come before the send: the answer is handled on another thread and may be complete
  // before Send returns, and a later reset would wipe it out.
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  if (socket.Send(request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
    return false;
  if (socket.WaitForResponse() != 0 || !socket.m_ok) return false;
  answer.status = socket.m_nStatusCode;
  answer.body = std::move(socket.m_body);
  return true;
}

}  // namespace RsSoap
