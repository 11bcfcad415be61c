/*
 * Runs one client socket together with a background thread that turns its network events into
 * OnReceive, OnSend and OnClose calls. Create makes the socket and starts the loop; Connect needs
 * that socket, waits for the loop to report the outcome and then installs the receive buffer.
 * ReadHttpResponseHeader and Receive work on the loop's thread when a handler calls them, and
 * share m_pBuffer and m_nDataLength under m_lock. Other threads wait through m_waits on flags that
 * the loop changes and then notifies. Close raises the closing flag, gets the loop out of its
 * wait, joins it, and only then gives up the events and the socket.
 */
#include "net/MySocket.h"

#include "HttpHeaderParse.h"
#include "SocketCalls.h"
#include "net/SocketHelpers.h"
#include "platform/com/runtime.h"
#include "platform/tick.h"

#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace platform;

namespace {

// Connect installs a zeroed buffer of this size, and Receive replaces it with a larger one when a
// longer count is asked for.
constexpr int kReceiveBufferBytes = 1048576;
// The most bytes gathered while looking for the end of a header. The scratch array has one byte
// more, so its last byte stays zero.
constexpr int kHeaderLimit = 10240;

}  // namespace

CMySocket::CMySocket() = default;

CMySocket::~CMySocket() {
  // Close has ended and joined the loop: a read-suppressed flag still set now has no loop
  // left to clear it, so it is not waited for (that wait would never end).
  Close();
  m_loop.reset();
  m_bClosed = 1;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  delete[] m_pBuffer.exchange(nullptr);
  m_nBufferSize = 0;
}

void CMySocket::SetStopRequested(int value) {
  m_bStopRequested = value;
  // The wake belongs to a stop and to a close alike, so withdrawing a stop while the socket is
  // closing must leave it set.
  m_waits.SetWake(value != 0 || m_bClosing);
}

bool CMySocket::Create(int type, int protocol, int localPort) {
  const SOCKET s = MakeClientSocket(type, protocol, localPort);
  if (s == INVALID_SOCKET) return false;
  return AttachEvents(s);
}

bool CMySocket::AttachEvents(SOCKET socket) {
  // A loop of an earlier socket of this object ends first.
  if (m_loop) {
    if (WSAEVENT network = m_hNetworkEvent.load()) {
      // The flag goes up before the event is signalled, so the old loop finds it set when it
      // wakes. It comes down only after the old thread has been let go, since RunReceiveLoop
      // leaves at once when it starts with the flag set.
      m_bClosing = 1;
      WSASetEvent(network);
    }
    m_loop.reset();
    m_bClosing = 0;
  }
  int type = 0;
  socklen_t typeLength = sizeof type;
  // The type is asked of the socket itself, because this method only gets a handle. The loop needs
  // it to decide whether a read event without bytes counts.
  m_bDatagram = ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM;
  if (!SelectNetworkEvents(socket, m_hNetworkEvent)) return false;
  // The count is taken before the thread begins, so even a loop that starts at once shows as a
  // change. The wait below then holds the caller until the loop has settled m_bLoopRunning, which
  // ConnectWithTimeout relies on.
  const unsigned starts = m_loopStarts.load();
  m_loop = CThread::Begin(&CMySocket::ReceiveLoop, this);
  if (!m_loop) {
    SetError(1, -1);
    return false;
  }
  m_waits.WaitUntil([&] { return m_loopStarts.load() != starts; }, UINT64_MAX);
  return true;
}

unsigned CMySocket::ReceiveLoop(void* socket) {
  static_cast<CMySocket*>(socket)->RunReceiveLoop();
  return 0;
}

void CMySocket::RunReceiveLoop() {
  CoInitialize(nullptr);
  // A close got in before the loop began. The start is counted all the same, because AttachEvents
  // waits for that count without a time limit.
  if (m_bClosing) {
    m_bLoopEnded = 1;
    ++m_loopStarts;
    m_waits.Notify();
    CoUninitialize();
    return;
  }
  m_bLoopEnded = 0;
  // Waits until the running flag of any earlier loop is down, so that two loops do not work on the
  // same members.
  m_waits.WaitUntil([&] { return m_bLoopRunning.load() == 0; }, UINT64_MAX);
  m_bLoopRunning = 1;
  ++m_loopStarts;
  m_waits.Notify();

  bool closedByPeer = false;
  int closeError = 0;  // the error of the peer's end (a reset: WSAECONNRESET), handed to OnClose
  while (!m_bClosing) {
    // Read afresh in each round: a failed connect swaps the socket for INVALID_SOCKET from the
    // connecting thread, and the next round then leaves.
    const SOCKET s = m_hSocket.load();
    WSAEVENT network = m_hNetworkEvent.load(), stop = m_hStopEvent.load();
    if (s == INVALID_SOCKET || !network || !stop) break;
    const WSAEVENT events[2] = {network, stop};
    const DWORD result = WSAWaitForMultipleEvents(2, events, false, WSA_INFINITE, false);
    // Index 0, the network event, goes on below. Index 1 is the stop event and ends the loop, as a
    // failed wait does.
    if (result == WSA_WAIT_FAILED || result == WSA_WAIT_EVENT_0 + 1 || result == WSA_WAIT_TIMEOUT) break;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(s, network, &happened) != 0) {
      // A socket closed under the loop: the network event is all that is left to wait for.
      WSAResetEvent(network);
      if (m_bClosing) break;
      continue;
    }
    if (happened.lNetworkEvents & FD_CONNECT) {
      const int error = happened.iErrorCode[FD_CONNECT_BIT];
      // The error is stored before SetConnected notifies, so ConnectToPeer sees both when it
      // wakes. The connected flag goes up for a refused connect too; only the error code tells the
      // two apart.
      m_nErrorCode = error;
      SetConnected(1);
      if (error != 0) break;
    }
    if ((happened.lNetworkEvents & FD_READ) && !m_bReadSuppressed) {
      unsigned long pending = 0;
      int error = 0;
      if (!IoCtl(FIONREAD_COMMAND, &pending)) error = WSAGetLastError();
      // A read event with nothing pending is passed on for a datagram socket, where an empty
      // message is still a message, or when the query itself failed. A stream socket with no bytes
      // gets no call.
      if (pending > 0 || error != 0 || m_bDatagram) OnReceive(error);
      SetReadSuppressed(0);
    }
    if (happened.lNetworkEvents & FD_WRITE) OnSend(happened.iErrorCode[FD_WRITE_BIT]);
    if (happened.lNetworkEvents & FD_CLOSE) {
      closedByPeer = true;
      closeError = happened.iErrorCode[FD_CLOSE_BIT];
      break;
    }
  }
  // The flag comes down before OnClose runs, so a thread in WaitForResponse is released without
  // waiting for the handler. m_bLoopEnded follows only after the handler has returned.
  m_bLoopRunning = 0;
  m_waits.Notify();
  if (closedByPeer) OnClose(closeError);
  CoUninitialize();
  m_bLoopEnded = 1;
  m_waits.Notify();
}

bool CMySocket::ConnectWithTimeout() {
  if (!ConnectToPeer()) return false;
  // A connection whose loop has already ended counts as failed, since no loop would be left to
  // report what the peer sends.
  if (!m_bLoopRunning) {
    m_bConnected = 0;
    SetError(1, -1);
  }
  return m_bConnected != 0;
}

bool CMySocket::Connect(const std::string& host, int port) {
  if (m_hSocket.load() == INVALID_SOCKET) return false;
  m_strHost = host;
  m_nPort = port;
  // Cleared before the attempt, so that the wait in ConnectToPeer answers to this connect and not
  // to an earlier one.
  SetConnected(0);
  int error = 0;
  if (!ResolvePeer(m_hSocket.load(), host, port, &m_peer, &error)) {
    FailAndCloseSocket(error);
    return false;
  }
  if (!ConnectWithTimeout()) return false;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Allocated without exceptions, so a shortage of memory becomes WSAENOBUFS and a false result.
  // The old buffer is freed only once the new one exists.
  char* fresh = new (std::nothrow) char[kReceiveBufferBytes]();
  if (fresh == nullptr) {
    SetError(1, WSAENOBUFS);
    return false;
  }
  delete[] m_pBuffer.exchange(fresh);
  m_nBufferSize = kReceiveBufferBytes;
  m_nDataLength = 0;
  return true;
}

int CMySocket::Send(const char* text) { return Send(text, 0, 0); }

// A length of zero or less means that the data ends at its first null byte, so binary data needs
// its real length. Null data sends nothing and records no error. The result can be smaller than
// the length, and callers have to compare the two.
int CMySocket::Send(const char* data, int length, int flags) {
  if (data == nullptr) return 0;
  if (length <= 0) length = static_cast<int>(std::strlen(data));
  return SendLoop(m_hSocket.load(), data, length, flags, m_nTimeout, m_bStopRequested, m_waits,
                  [this](int code) { SetError(1, code); });
}

// Fills the buffer until it holds count bytes in all, those already there included: with 300 body
// bytes left by ReadHttpResponseHeader and a count of 1000, the first recv asks for 700. The
// time-out starts again whenever bytes arrive, so a slow but steady peer is not cut off.
bool CMySocket::Receive(std::int64_t count) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pBuffer == nullptr || !IsAcceptablePeerLength(count)) {
    SetError(1, -4);
    return false;
  }
  const int wanted = static_cast<int>(count);
  if (m_nBufferSize < wanted) {
    // A count of 2,000,000 exceeds the first buffer and gives one of 2,000,100 bytes. What is
    // already held is copied over, because it is the start of the same body.
    const int capacity = wanted + 100;
    char* grown = new (std::nothrow) char[static_cast<std::size_t>(capacity)]();
    if (grown == nullptr) {
      SetError(1, WSAENOBUFS);
      return false;
    }
    if (m_nDataLength > 0) std::memcpy(grown, m_pBuffer, static_cast<std::size_t>(std::min<int>(m_nDataLength, capacity)));
    delete[] m_pBuffer.exchange(grown);
    m_nBufferSize = capacity;
  }
  std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  bool peerEnded = false;
  // The wake is set exactly while a stop or the close is pending, so it is watched on every
  // wait: a stop cleared again before this loop looked at it must not hide a later close.
  while (m_nDataLength < wanted) {
    if (m_bStopRequested) {
      SetError(1, 258);
      return true;
    }
    const SOCKET s = m_hSocket.load();
    const int n = platform::recv(s, m_pBuffer + m_nDataLength, wanted - m_nDataLength, 0);
    if (n > 0) {
      m_nDataLength += n;
      deadline = GetTickCount64() + m_nTimeout;
      continue;
    }
    if (n == 0) peerEnded = true;
    if (m_bClosing) return false;
    if (GetTickCount64() > deadline) {
      SetError(1, 258);
      WSASetLastError(WSAEWOULDBLOCK);
      return false;
    }
    // A socket whose peer has ended stays readable, so waiting on it would spin; without it only
    // the wake and the time are left. The extra millisecond carries the clock past the deadline,
    // which the strict comparison above needs.
    m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1);
  }
  return true;
}

// Collects the header in a scratch array, parses it, and moves body bytes that arrived with it
// into m_pBuffer, where Receive carries on from m_nDataLength. One deadline covers the whole
// header and is not moved by arriving bytes.
bool CMySocket::ReadHttpResponseHeader() {
  if (m_bClosed) return false;
  m_nDataLength = 0;
  const SOCKET s = m_hSocket.load();
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;

  if (!WaitForPendingBytes(s, deadline)) return false;

  std::vector<char> scratch(kHeaderLimit + 1, 0);
  int held = 0;
  int n = platform::recv(s, scratch.data(), kHeaderLimit, 0);
  if (n < 0) {
    SetError(1, WSAGetLastError() == 0 ? -1 : WSAGetLastError());
    return false;
  }
  held = n;
  bool peerEnded = n == 0;
  const char* end = FindHttpHeaderEnd(scratch.data(), static_cast<std::size_t>(held));
  // Runs on the receive loop: a close ends it as a stop does (see Receive on the wake).
  while (end == nullptr && held < kHeaderLimit) {
    if (m_bStopRequested || m_bClosing) {
      SetError(1, 258);
      return false;
    }
    n = platform::recv(s, scratch.data() + held, kHeaderLimit - held, 0);
    if (n > 0) held += n;
    if (n == 0) peerEnded = true;
    if (m_bCheckStatusLine) {
      const char* lf = static_cast<const char*>(std::memchr(scratch.data(), '\n', static_cast<std::size_t>(held)));
      // Tested as soon as one line feed is in, so a peer that does not speak HTTP is refused
      // without waiting for a blank line. "OK" and a line feed fails on length, while "HTTP/1.1
      // 200 OK" passes in upper or lower case. The bytes received are kept in m_strRawHeader.
      if (lf != nullptr && (lf - scratch.data() < 5 || strncasecmp(scratch.data(), "http/", 5) != 0)) {
        m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
        SetError(1, 1460);
        return false;
      }
    }
    end = FindHttpHeaderEnd(scratch.data(), static_cast<std::size_t>(held));
    if (end != nullptr) break;
    if (held >= kHeaderLimit) break;
    if (GetTickCount64() > deadline) {
      m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
      SetError(1, 1460);
      return false;
    }
    if (n <= 0) m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1);
  }
  // The loop above is skipped when the first recv brought the complete header, so the status line
  // is tested here as well. The line feed is certain to be found, because each end pattern
  // contains one.
  if (m_bCheckStatusLine && end != nullptr) {
    const char* lf = static_cast<const char*>(std::memchr(scratch.data(), '\n', static_cast<std::size_t>(held)));
    if (lf - scratch.data() < 5 || strncasecmp(scratch.data(), "http/", 5) != 0) {
      m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
      SetError(1, 1460);
      return false;
    }
  }
  // Stays -1 when the header is too long or its status line has no code, so the code of an earlier
  // response is not taken for this one.
  m_nStatusCode = -1;
  if (end == nullptr) {
    // A header of more than 10,240 bytes: read, but nothing of it is used.
    m_headers.clear();
    m_nDataLength = 0;
    BeginBody();
    return true;
  }
  CParsedStatus status;
  const std::size_t body = ParseHttpHeader(scratch.data(), end, &status, &m_headers);
  if (status.hasCode) {
    m_nStatusCode = status.code;
    m_strReason = status.reason;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The parser's offset is capped by the bytes held, so the subtraction cannot wrap. With 1,500
  // bytes held and the body starting at 300, 1,200 bytes are copied.
  const std::size_t bodyBytes = static_cast<std::size_t>(held) - std::min(body, static_cast<std::size_t>(held));
  const std::size_t copied = m_pBuffer ? std::min(bodyBytes, static_cast<std::size_t>(m_nBufferSize)) : 0;
  if (copied > 0) std::memcpy(m_pBuffer, scratch.data() + body, copied);
  m_nDataLength = static_cast<int>(copied);
  BeginBody();
  return true;
}

// A missing header and an empty one both give an empty string. The lookup is exact, and the
// callers here ask in lower case.
std::string CMySocket::GetHeader(const std::string& name) const {
  const auto it = m_headers.find(name);
  return it == m_headers.end() ? std::string() : it->second;
}

void CMySocket::ClearBuffer() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_nDataLength = 0;
  if (m_pBuffer) std::memset(m_pBuffer, 0, static_cast<std::size_t>(m_nBufferSize));
  m_headers.clear();
}

int CMySocket::WaitForResponse() { return WaitForResponse(m_nTimeout); }

int CMySocket::WaitForResponse(unsigned limit) {
  // The limit can only shorten the socket's own time-out: 60,000 against an m_nTimeout of 30,000
  // waits 30 seconds.
  const std::uint64_t deadline = GetTickCount64() + std::min(limit, m_nTimeout);
  m_waits.WaitUntil([&] { return m_bResponseReady || m_nErrorCode != 0 || !m_bLoopRunning || m_bStopRequested; },
                    deadline + 1);
  // Readiness is tested first, so a response that is in wins over an error or a loop end that came
  // with it.
  if (m_bResponseReady) return 0;
  m_nErrorType = 1;
  if (m_nErrorCode != 0) return m_nErrorCode;
  m_nErrorCode = m_bLoopRunning ? 258 : -1;
  return m_nErrorCode;
}

int CMySocket::WaitConnected() {
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  m_waits.WaitUntil([&] { return m_bResponseReady || m_nErrorCode != 0 || !m_bLoopRunning; }, deadline + 1);
  if (m_bResponseReady) return 0;
  if (m_nErrorCode != 0) return m_nErrorCode;
  if (!m_bLoopRunning) return -1;
  SetError(1, 258);
  return 258;
}

bool CMySocket::IoCtl(long command, unsigned long* argument) {
  return ioctlsocket(m_hSocket.load(), command, argument) == 0;
}

void CMySocket::Close() {
  // Flag and wake are set before the event, so whichever wait returns first already finds the
  // close pending.
  m_bClosing = 1;
  m_waits.SetWake(true);
  if (WSAEVENT network = m_hNetworkEvent.load()) {
    WSASetEvent(network);
    m_waits.WaitUntil([&] { return m_bLoopRunning.load() == 0; }, UINT64_MAX);
  }
  // The loop has left its wait; joining it makes its last steps finish before the handles go.
  if (m_loop) m_loop->Join();
  // Each exchange leaves an empty value behind, so a second Close, as when a derived destructor
  // and then this class's destructor call it, has no handle to close twice.
  if (WSAEVENT network = m_hNetworkEvent.exchange(nullptr)) WSACloseEvent(network);
  if (WSAEVENT stop = m_hStopEvent.exchange(nullptr)) WSACloseEvent(stop);
  const SOCKET s = m_hSocket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
}

// Quick search: after a mismatch, the byte just behind the window decides how far the window
// moves. An empty pattern matches at the start. shiftTable needs 256 entries; with tableReady the
// caller can reuse it, but only for the same pattern, and must reset the flag when the pattern
// changes.
const std::uint8_t* FindBytesQuickSearch(std::size_t haystackLength, const std::uint8_t* pattern,
                                         std::size_t patternLength, std::size_t* shiftTable, bool* tableReady,
                                         const std::uint8_t* haystack) {
  if (pattern == nullptr || shiftTable == nullptr || haystack == nullptr || haystackLength < patternLength)
    return nullptr;
  if (patternLength == 0) return haystack;
  if (tableReady == nullptr || !*tableReady) {
    for (std::size_t i = 0; i < 256; ++i) shiftTable[i] = patternLength + 1;
    // For "abcab" a byte not in the pattern shifts by 6 and 'c' by 3. 'a' is first given 5 and
    // then 2, because the rightmost occurrence must win or a match could be jumped over.
    for (std::size_t j = 0; j < patternLength; ++j) shiftTable[pattern[j]] = patternLength - j;
    if (tableReady) *tableReady = true;
  }
  std::size_t r = 0;
  while (r <= haystackLength - patternLength) {
    if (std::memcmp(haystack + r, pattern, patternLength) == 0) return haystack + r;
    // The window touches the end of the data, so there is no byte behind it to look up.
    if (r + patternLength >= haystackLength) break;
    r += shiftTable[haystack[r + patternLength]];
  }
  return nullptr;
}
