/*
 * Holds the state that a socket object and its receive loop share, and the steps built on it:
 * selecting events, connecting, waiting for bytes and choosing how a body is decoded. The setters
 * store a value and then notify m_waits, so that threads waiting on a condition test it again. For
 * a response, WaitForPendingBytes comes before the header is read, BeginBody after it is parsed,
 * and DecodeHeldBody once body bytes are held.
 */
#include "net/SocketCore.h"

#include "SocketCalls.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"

#include <poll.h>

#include <cctype>

using namespace platform;

namespace {

// The receive loop hears of these events only; one left out here would not reach its handler.
constexpr long kSelectedEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

// A header value trimmed of blanks and in lower case.
std::string Token(const std::map<std::string, std::string>& headers, const char* name) {
  const auto it = headers.find(name);
  if (it == headers.end()) return {};
  std::size_t from = 0, to = it->second.size();
  while (from < to && (it->second[from] == ' ' || it->second[from] == '\t')) ++from;
  while (to > from && (it->second[to - 1] == ' ' || it->second[to - 1] == '\t')) --to;
  std::string value = it->second.substr(from, to - from);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

}  // namespace

// The module-wide time-out is copied once, so a later change reaches only sockets constructed
// after it.
CSocketCore::CSocketCore() : m_nTimeout(static_cast<unsigned>(ModuleSocketTimeout)) {}

void CSocketCore::SetResponseReady(int value) {
  m_bResponseReady = value;
  m_waits.Notify();
}

void CSocketCore::SetConnected(int value) {
  m_bConnected = value;
  m_waits.Notify();
}

void CSocketCore::SetReadSuppressed(int value) {
  m_bReadSuppressed = value;
  m_waits.Notify();
}

void CSocketCore::SetError(int type, int code) {
  // The type goes in first: waiting threads test m_nErrorCode, and one that sees it set then finds
  // the type already there.
  m_nErrorType = type;
  m_nErrorCode = code;
  m_waits.Notify();
}

SOCKET CSocketCore::MakeClientSocket(int type, int protocol, int localPort) const {
  return MakeSocket(type, protocol, localPort, m_bReuseAddress != 0, m_nTimeout);
}

// Events left from an earlier socket are used again, and missing ones are created. On failure
// m_hSocket already holds the new socket, so it is still released by a later Close.
bool CSocketCore::SelectNetworkEvents(SOCKET socket, const std::atomic<WSAEVENT>& reset) {
  m_hSocket = socket;
  if (!m_hNetworkEvent.load()) m_hNetworkEvent = WSACreateEvent();
  if (!m_hStopEvent.load()) m_hStopEvent = WSACreateEvent();
  // Read only now because the reference may name one of the members just filled, as it does for
  // CMySocket. An old signal would otherwise wake the new loop for nothing.
  if (WSAEVENT event = reset.load()) WSAResetEvent(event);
  if (!m_hNetworkEvent.load() || !m_hStopEvent.load() || !m_waits.IsUsable() ||
      WSAEventSelect(socket, m_hNetworkEvent.load(), kSelectedEvents) != 0) {
    SetError(1, -1);
    return false;
  }
  return true;
}

void CSocketCore::FailAndCloseSocket(int code) {
  SetError(1, code);
  // The exchange hands the handle to one caller, so this and a Close on another thread do not both
  // close it.
  const SOCKET s = m_hSocket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
}

// Starts the connect and, while it is pending, waits for the receive loop to set m_bConnected. The
// loop sets that flag for a refused connect as well, so the error code is tested with it. A
// failure closes the socket, and another attempt needs a new one.
bool CSocketCore::ConnectToPeer() {
  const SOCKET s = m_hSocket.load();
  int error = 0;
  if (platform::connect(s, m_peer) == 0) {
    SetConnected(1);
  } else {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
      m_waits.WaitUntil([&] { return m_bConnected || m_bStopRequested; }, deadline);
    }
  }
  if (!m_bConnected || m_nErrorCode != 0) {
    FailAndCloseSocket(error);
    return false;
  }
  return true;
}

// True means that bytes are waiting or that a stop or close woke the wait, so the caller must be
// ready to find nothing. False means that the deadline has passed. After the peer's end it keeps
// waiting for a wake or the deadline, without the socket.
bool CSocketCore::WaitForPendingBytes(SOCKET s, std::uint64_t deadline) {
  bool peerEnded = false;
  for (;;) {
    unsigned long pending = 0;
    if (ioctlsocket(s, FIONREAD_COMMAND, &pending) == 0 && pending > 0) return true;
    if (GetTickCount64() > deadline) {
      WSASetLastError(WSAEWOULDBLOCK);
      return false;
    }
    const CSocketWaits::Result waited = m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1);
    if (waited == CSocketWaits::Result::kWoken) return true;
    if (waited == CSocketWaits::Result::kFailed) peerEnded = true;
    if (waited == CSocketWaits::Result::kReady) {
      // Asked again because bytes may have arrived after the query at the top of the loop.
      if (ioctlsocket(s, FIONREAD_COMMAND, &pending) == 0 && pending > 0) return true;
      peerEnded = true;  // readable without bytes: the peer's end
    }
  }
}

void CSocketCore::BeginBody() {
  // Progress within the chunks of an earlier response must not carry over into this one.
  m_chunked.Reset();
  const std::string transfer = Token(m_headers, "transfer-encoding");
  const std::string content = Token(m_headers, "content-encoding");
  // Tested before the transfer coding: a compressed body sent in chunks has to be refused, since
  // removing the chunks would still leave compressed bytes.
  if (!content.empty() && content != "identity") {
    m_bodyCoding = BodyCoding::kRefused;
  } else if (transfer.empty() || transfer == "identity") {
    m_bodyCoding = BodyCoding::kIdentity;
  } else if (transfer == "chunked") {
    m_bodyCoding = BodyCoding::kChunked;
  } else {
    m_bodyCoding = BodyCoding::kRefused;  // gzip, deflate or a chain of codings
  }
}

// Decodes in place, so m_nDataLength drops from the raw to the decoded count, and the same bytes
// must not be passed through twice. After a decoding error nothing is held, so half-decoded bytes
// are not taken for a body.
void CSocketCore::DecodeHeldBody() {
  const int held = m_nDataLength;
  if (m_bodyCoding != BodyCoding::kChunked || held <= 0 || m_pBuffer.load() == nullptr) return;
  m_nDataLength = static_cast<int>(m_chunked.Decode(m_pBuffer.load(), static_cast<std::size_t>(held)));
  if (FailedChunks()) m_nDataLength = 0;
}

bool CSocketCore::RefuseUnreadableBody() {
  if (m_bodyCoding != BodyCoding::kRefused) return false;
  SetError(1, kUnreadableCodingError);
  return true;
}

// Turns the decoder's state into the error codes used elsewhere: 1460 as for a bad header, -4 as
// for a length that Receive refuses. Chunks that are merely unfinished are no failure.
bool CSocketCore::FailedChunks() {
  switch (m_chunked.GetStatus()) {
    case CChunkedDecoder::Status::kMalformed:
      SetError(1, 1460);
      return true;
    case CChunkedDecoder::Status::kTooLong:
      SetError(1, -4);
      return true;
    default:
      return false;
  }
}
