/*
 * Runs one client socket from two sides: a worker thread waits on a network event and a stop event
 * and passes reads, writes and the peer's end to the OnReceive, OnSend and OnClose hooks, while
 * callers connect, send and collect answers through calls that wait in m_waits. Create comes
 * before Connect, because it starts the loop that reports the connect result; Connect then
 * supplies the receive buffer. Both sides share the flags, the error fields and m_waits, so a stop
 * or Close can end a wait early. ReadHttpResponseHeader leaves the first body bytes in the buffer,
 * and Receive fills up from there.
 */
#include "net/MyLockedSocket.h"

#include "HttpHeaderParse.h"
#include "SocketCalls.h"
#include "net/SocketHelpers.h"
#include "net/SocketLog.h"
#include "platform/com/runtime.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace platform;

namespace {

constexpr int kReceiveBufferBytes = 1048576;
// Upper bound for a response header, counted in bytes held so far; a header whose end is not found
// within it is refused.
constexpr int kHeaderLimit = 10240;

// A failure after recv gave 0 may find no error left by the call: a closed socket then.
int ClosedOr(int code) { return code == 0 ? -1 : code; }

// Ticks and timeout are milliseconds: from 5000 with a timeout of 3000 gives 8000. The sum is 64
// bits wide, so a large timeout does not wrap it.
std::uint64_t Deadline(std::uint64_t from, unsigned timeout) { return from + timeout; }

}  // namespace

// The thread body works through m_socket, so the thread must have ended before this object goes.
CMyLockedSocket::CMyThread::~CMyThread() {
  if (IsRunning()) {
    RequestStop();
    BlockWhileRunning(INFINITE);
  }
}

// Both signals are needed. The event ends the loop's endless wait; the flag ends the loop when the
// network event is signalled too, since the wait then reports the lower index and the stop is
// noticed at the top of the next turn.
void CMyLockedSocket::CMyThread::RequestStop() {
  KestraLib::CWorkerThread::RequestStop();
  if (WSAEVENT stop = m_socket->m_hStopEvent.load()) WSASetEvent(stop);
}

void CMyLockedSocket::CMyThread::ThreadMain() { m_socket->ReceiveThreadMain(*this); }

CMyLockedSocket::CMyLockedSocket()
    : m_thread(std::make_shared<CMyThread>(this)),
      m_hLogModule(SocketLogThisModule()) {}

CMyLockedSocket::~CMyLockedSocket() {
  {
    // Recv and Receive hold this lock while they work, so taking it waits for a running call to
    // finish; calls that come later see m_bClosed and return at once.
    std::lock_guard<std::recursive_mutex> lock(m_socketLock);
    m_bClosed = 1;
  }
  m_waits.SetWake(true);
  if (WSAEVENT stop = m_hStopEvent.load()) {
    WSASetEvent(stop);
    if (m_thread && m_thread->IsRunning()) {
      m_thread->RequestStop();
      m_thread->BlockWhileRunning(INFINITE);
    }
  }
  Close();
  std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
  delete[] m_pBuffer.exchange(nullptr);
  m_nBufferSize = 0;
}

void CMyLockedSocket::OnClose(int) {}
void CMyLockedSocket::OnReceive(int) {}
void CMyLockedSocket::OnSend(int) {}

// The wake is a lasting state, not a pulse. Withdrawing a stop leaves it set while the socket is
// closing or closed, so no wait goes back to sleep then.
void CMyLockedSocket::SetStopRequested(int value) {
  m_bStopRequested = value;
  m_waits.SetWake(value != 0 || m_bClosing || m_bClosed);
}

// The notify matters because other threads wait for this flag: a new loop until the old one has
// left, and WaitForResponse after a stop.
void CMyLockedSocket::SetThreadRunning(int value) {
  m_bThreadRunning = value;
  m_waits.Notify();
}

bool CMyLockedSocket::Create(int type, int protocol, int localPort) {
  const SOCKET s = MakeClientSocket(type, protocol, localPort);
  if (s == INVALID_SOCKET) return false;
  return AttachEvents(s);
}

bool CMyLockedSocket::AttachEvents(SOCKET socket) {
  return SelectEvents(socket) && StartReceiveThread(*m_thread);
}

bool CMyLockedSocket::SelectEvents(SOCKET socket) {
  // A loop of an earlier socket leaves before the stop event is cleared for the new one.
  if (m_thread->IsRunning()) {
    m_thread->RequestStop();
    m_thread->BlockWhileRunning(INFINITE);
  }
  return SelectNetworkEvents(socket, m_hStopEvent);
}

bool CMyLockedSocket::StartReceiveThread(KestraLib::CWorkerThread& thread) {
  // Read before the start: a loop that begins at once has already raised the counter when the wait
  // below compares it.
  const unsigned starts = m_loopStarts.load();
  try {
    thread.Start();
  } catch (...) {
    SetError(1, -1);
    return false;
  }
  // The loop marks itself running before the first connect looks at the flag.
  m_waits.WaitUntil([&] { return m_loopStarts.load() != starts || !thread.IsRunning(); }, UINT64_MAX);
  return true;
}

void CMyLockedSocket::ReceiveThreadMain(KestraLib::CWorkerThread& thread) {
  CoInitialize(nullptr);
  if (m_bClosing) {
    // No loop runs in this case, but StartReceiveThread is waiting for the counter to move.
    ++m_loopStarts;
    m_waits.Notify();
    CoUninitialize();
    return;
  }
  // An earlier loop of this socket leaves first.
  m_waits.WaitUntil([&] { return m_bThreadRunning.load() == 0; }, UINT64_MAX);
  SetThreadRunning(1);
  ++m_loopStarts;
  m_waits.Notify();

  bool closedByPeer = false;
  int closeError = 0;  // the error of the peer's end (a reset: WSAECONNRESET), handed to OnClose
  for (;;) {
    if (thread.IsRequiredStop()) break;
    const SOCKET s = m_hSocket.load();
    WSAEVENT network = m_hNetworkEvent.load(), stop = m_hStopEvent.load();
    if (s == INVALID_SOCKET || !network || !stop) break;
    const WSAEVENT events[2] = {network, stop};
    // Index 0 is the network event and index 1 the stop event. The wait has no time limit, so a
    // stop must signal the event to be noticed here.
    const DWORD result = WSAWaitForMultipleEvents(2, events, false, WSA_INFINITE, false);
    if (result == WSA_WAIT_FAILED || result == WSA_WAIT_EVENT_0 + 1 || result == WSA_WAIT_TIMEOUT) break;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(s, network, &happened) != 0) continue;
    if (happened.lNetworkEvents & FD_CONNECT) {
      const int error = happened.iErrorCode[FD_CONNECT_BIT];
      // The error is stored before the flag, so whoever sees the flag finds the result in place.
      // The flag is set for a failed connect too: it means that the attempt has been answered, and
      // the error tells how.
      m_nErrorCode = error;
      SetConnected(1);
      if (error != 0) break;
    }
    if ((happened.lNetworkEvents & FD_READ) && !m_bReadSuppressed) {
      unsigned long pending = 0;
      int error = 0;
      if (!IoCtl(FIONREAD_COMMAND, &pending)) error = WSAGetLastError();
      // A read event with nothing pending is passed over, while a failed query still reaches
      // OnReceive with its error.
      if (HasDataToReceive(pending, error)) OnReceive(error);
      SetReadSuppressed(0);
    }
    if (happened.lNetworkEvents & FD_WRITE) OnSend(happened.iErrorCode[FD_WRITE_BIT]);
    // Handled after FD_READ, so data reported together with the peer's end is delivered before
    // OnClose.
    if (happened.lNetworkEvents & FD_CLOSE) {
      closedByPeer = true;
      closeError = happened.iErrorCode[FD_CLOSE_BIT];
      break;
    }
  }
  // Cleared before OnClose, so the hook and any waiter already see the loop as ended. A loop ended
  // by a stop or a failed connect does not call OnClose.
  SetThreadRunning(0);
  if (closedByPeer) OnClose(closeError);
  CoUninitialize();
}

bool CMyLockedSocket::HasDataToReceive(unsigned long pending, int error) { return pending > 0 || error != 0; }

bool CMyLockedSocket::Resolve(const std::string& host, int port) {
  int error = 0;
  if (!ResolvePeer(m_hSocket.load(), host, port, &m_peer, &error)) {
    FailAndCloseSocket(error);
    return false;
  }
  return true;
}

bool CMyLockedSocket::SetPeer(const std::string& host, int port) {
  m_strHost = host;
  m_nPort = port;
  return Resolve(host, port);
}

bool CMyLockedSocket::ConnectWithTimeout() {
  if (!ConnectToPeer()) return false;
  // An FD_CONNECT with an error sets the connected flag and then ends the loop. Checking the loop
  // here turns that into a failed connect with code -1.
  if (!m_bThreadRunning) {
    m_bConnected = 0;
    SetError(1, -1);
  }
  return m_bConnected != 0;
}

bool CMyLockedSocket::AllocateReceiveBuffer() {
  if (!m_bConnected) return false;
  std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
  char* fresh = new (std::nothrow) char[kReceiveBufferBytes]();
  if (fresh == nullptr) {
    SetError(1, WSAENOBUFS);
    return false;
  }
  // The new block goes in before the old one is freed, and the length restarts at 0, so bytes of
  // an earlier connection are not taken for new data.
  delete[] m_pBuffer.exchange(fresh);
  m_nBufferSize = kReceiveBufferBytes;
  m_nDataLength = 0;
  return m_bConnected != 0;
}

bool CMyLockedSocket::Connect(const std::string& host, int port) {
  if (!m_proxies.empty()) return ConnectViaProxies(host, port);
  if (m_hSocket.load() == INVALID_SOCKET) return false;
  m_strHost = host;
  m_nPort = port;
  // Clears the result of an earlier attempt before the new one starts, as the connected flag
  // decides the outcome below.
  SetConnected(0);
  if (!Resolve(host, port) || !ConnectWithTimeout()) return false;
  return AllocateReceiveBuffer();
}

bool CMyLockedSocket::ConnectViaProxies(const std::string& host, int port) {
  if (m_hSocket.load() == INVALID_SOCKET) return false;
  // The target is kept apart from m_strHost, which holds the proxy during the attempts;
  // SendViaProxy needs the target later to build the request line.
  m_strTargetHost = host;
  m_nTargetPort = port;
  for (std::size_t i = 0; i < m_proxies.size(); ++i) {
    // A failed attempt closes the handle: a later entry gets a fresh socket.
    if (m_hSocket.load() == INVALID_SOCKET) {
      if (!Create(SOCK_STREAM, IPPROTO_TCP, 0)) continue;
      // WaitForResponse takes any nonzero code as a failure, so the error of the previous attempt
      // must not outlive it.
      m_nErrorType = 0;
      m_nErrorCode = 0;
    }
    m_strHost = m_proxies[i].host;
    m_nPort = m_proxies[i].port;
    SetConnected(0);
    // The first entry that connects ends the search, even if its buffer allocation then fails.
    if (Resolve(m_strHost, m_nPort) && ConnectWithTimeout()) return AllocateReceiveBuffer();
  }
  // A failed attempt may have left the connected flag set with its error.
  SetConnected(0);
  return false;
}

// Replaces the list with the host:port entries between bars. From "a:80|b|c:81" it keeps a with 80
// and c with 81; b has no colon and is dropped. An empty list leaves no proxies, and Connect then
// goes straight to the host.
void CMyLockedSocket::SetProxyServerList(const std::string& list) {
  m_proxies.clear();
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t bar = list.find('|', from);
    if (bar == std::string::npos) bar = list.size();
    const std::string entry = list.substr(from, bar - from);
    const std::size_t colon = entry.find(':');
    // Exactly one colon, with text on both sides, makes an entry valid.
    if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos && colon > 0 &&
        colon + 1 < entry.size())
      m_proxies.push_back({entry.substr(0, colon), std::atoi(entry.c_str() + colon + 1)});
    from = bar + 1;
  }
}

int CMyLockedSocket::Send(const char* data, int length, int flags) {
  if (data == nullptr) return 0;
  // A length of 0 or less means that data is a null-terminated string and is measured here.
  if (length <= 0) length = static_cast<int>(std::strlen(data));
  return SendAll(data, length, flags);
}

int CMyLockedSocket::SendAll(const char* data, int length, int flags) {
  return SendLoop(m_hSocket.load(), data, length, flags, m_nTimeout, m_bStopRequested, m_waits,
                  [this](int code) { SetError(1, code); });
}

int CMyLockedSocket::SendViaProxy(const char* data, int length, int flags) {
  if (m_proxies.empty()) return Send(data, length, flags);
  if (data == nullptr) return 0;
  // On the proxy path data must be a null-terminated string, as the text is taken up to its first
  // null.
  std::string text(data);
  const std::size_t blank = text.find(' ');
  // The target goes in right after the first blank: in "GET /a" the blank is at 3, so scheme, host
  // and port are inserted at 4, before the slash, giving the absolute form a proxy expects.
  if (blank != std::string::npos)
    text.insert(blank + 1, "http://" + m_strTargetHost + ":" + std::to_string(m_nTargetPort));
  return SendAll(text.data(), static_cast<int>(text.size()), flags);
}

int CMyLockedSocket::Recv(char* buffer, int size, int flags) {
  std::lock_guard<std::recursive_mutex> lock(m_socketLock);
  // A closed socket answers 0, as a peer's end does, while a requested stop answers -1.
  if (m_bClosed) return 0;
  if (m_bStopRequested) return -1;
  return platform::recv(m_hSocket.load(), buffer, size, flags);
}

// Count is the total the buffer should hold, not an extra amount: with 300 bytes held, a count of
// 1000 asks recv for 700. If enough is held already, nothing is read.
bool CMyLockedSocket::Receive(std::int64_t count) {
  std::lock_guard<std::recursive_mutex> lock(m_socketLock);
  if (m_bClosed) return false;
  if (!GrowReceiveBuffer(count)) return false;
  const int wanted = static_cast<int>(count);
  std::uint64_t deadline = Deadline(GetTickCount64(), m_nTimeout);
  bool peerEnded = false, wakeSeen = false;
  while (m_nDataLength < wanted) {
    if (m_bStopRequested) {
      SetError(1, 258);
      break;
    }
    const SOCKET s = m_hSocket.load();
    const int n = platform::recv(s, m_pBuffer + m_nDataLength, wanted - m_nDataLength, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
      SetError(1, WSAGetLastError());
      return false;
    }
    if (n == 0 && m_nDataLength == 0) {
      SetError(1, ClosedOr(WSAGetLastError()));
      return false;
    }
    if (n > 0) {
      m_nDataLength += n;
      // Each arrival renews the deadline, so the timeout limits the silence between pieces, not
      // the whole transfer.
      deadline = Deadline(GetTickCount64(), m_nTimeout);
      continue;
    }
    if (n == 0) peerEnded = true;
    if (m_bClosing) return false;
    // The wait below runs to deadline + 1 so that this strict comparison holds when it expires:
    // with a deadline of 8000 it ends at 8001 and the loop does not turn again for nothing.
    if (GetTickCount64() > deadline) {
      SetError(1, 258);
      WSASetLastError(WSAEWOULDBLOCK);
      return false;
    }
    // After the peer's end only a stop or the time-out can change anything.
    if (m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1, !wakeSeen) ==
        CSocketWaits::Result::kWoken)
      wakeSeen = true;  // the wake stays set while closing: watch the socket alone from now on
  }
  return true;
}

bool CMyLockedSocket::GrowReceiveBuffer(std::int64_t count) {
  // Checked on the 64-bit value, before the narrowing to int below.
  if (!IsAcceptablePeerLength(count)) {
    SetError(1, -4);
    return false;
  }
  const int wanted = static_cast<int>(count);
  std::lock_guard<std::recursive_mutex> bufferLock(m_bufferLock);
  if (m_nBufferSize < wanted || m_pBuffer == nullptr) {
    // A request for 2000000 bytes with 1048576 available allocates 2000100. Bytes already held are
    // copied over, so Receive continues at the same offset.
    const int capacity = wanted + 100;
    char* grown = new (std::nothrow) char[static_cast<std::size_t>(capacity)]();
    if (grown == nullptr) {
      SetError(1, WSAENOBUFS);
      return false;
    }
    if (m_pBuffer != nullptr && m_nDataLength > 0)
      std::memcpy(grown, m_pBuffer, static_cast<std::size_t>(std::min<int>(m_nDataLength, capacity)));
    delete[] m_pBuffer.exchange(grown);
    m_nBufferSize = capacity;
  }
  return true;
}

bool CMyLockedSocket::ReadHttpResponseHeader() {
  {
    // Held for the check only; the read itself runs under m_headerLock, which also guards the
    // header map.
    std::lock_guard<std::recursive_mutex> lock(m_socketLock);
    if (m_bClosed) return false;
  }
  std::lock_guard<std::recursive_mutex> headerLock(m_headerLock);
  m_nDataLength = 0;
  const SOCKET s = m_hSocket.load();
  const std::uint64_t start = GetTickCount64();
  // One deadline covers the whole header and is not renewed when bytes arrive, unlike in Receive.
  const std::uint64_t deadline = Deadline(start, m_nTimeout);

  // Until bytes are pending; a stop or Close wakes the wait, and the reads below answer it.
  if (!WaitForPendingBytes(s, deadline)) return false;

  std::vector<char> scratch(kHeaderLimit + 1, 0);
  int held = 0;
  int n = platform::recv(s, scratch.data(), kHeaderLimit, 0);
  if (n == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      SetError(1, WSAGetLastError());
      return false;
    }
  } else if (n == 0) {
    SetError(1, ClosedOr(WSAGetLastError()));
    return false;
  } else {
    held = n;
  }

  bool peerEnded = false;
  bool wakeSeen = false;
  const char* end = nullptr;
  // The search for the header's end comes after another recv, so a header complete in the first
  // read is found in the first turn, even when that recv would block or reports the peer's end.
  while (held < kHeaderLimit) {
    if (m_bStopRequested) {
      SetError(1, 258);
      return false;
    }
    if (held == 0) {
      SetError(1, ClosedOr(WSAGetLastError()));
      return false;
    }
    n = platform::recv(s, scratch.data() + held, kHeaderLimit - held, 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        SetError(1, WSAGetLastError());
        return false;
      }
    } else if (n == 0) {
      peerEnded = true;
    } else {
      held += n;
    }
    if (StatusLineRefused(scratch.data(), held)) return false;
    end = FindHttpHeaderEnd(scratch.data(), static_cast<std::size_t>(held));
    if (end != nullptr) break;
    if (GetTickCount64() > deadline || held >= kHeaderLimit) {
      // What has arrived is kept in m_strRawHeader, so the caller can still look at the refused
      // answer.
      m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
      SetError(1, 1460);
      return false;
    }
    // After a recv that brought bytes the loop reads again at once; it waits only when nothing
    // came.
    if ((n == SOCKET_ERROR || n == 0) &&
        m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : s, POLLIN, deadline + 1, !wakeSeen) ==
            CSocketWaits::Result::kWoken)
      wakeSeen = true;
  }
  // A first read that filled the scratch area may hold the whole header.
  if (end == nullptr) end = FindHttpHeaderEnd(scratch.data(), static_cast<std::size_t>(held));
  if (end == nullptr) {
    // 10,240 bytes arrived with the last read and hold no end.
    m_strRawHeader.assign(scratch.data(), static_cast<std::size_t>(held));
    SetError(1, 1460);
    return false;
  }
  if (held == 0) return false;
  return TakeParsedHeader(scratch.data(), held, end);
}

// Gives no verdict until a line feed has arrived. "HTTP/1.1 200 OK" passes in upper or lower case;
// "ICY 200 OK" is refused, and so is a first line shorter than five characters.
bool CMyLockedSocket::StatusLineRefused(const char* text, int held) {
  if (!m_bCheckStatusLine) return false;
  const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(held)));
  if (lf == nullptr) return false;
  const std::size_t line = static_cast<std::size_t>(lf - text);
  if (line > 4 && strncasecmp(text, "http/", 5) == 0) return false;
  m_strRawHeader.assign(text, static_cast<std::size_t>(held));
  SetError(1, 1460);
  return true;
}

bool CMyLockedSocket::TakeParsedHeader(const char* text, int held, const char* end) {
  // Stays -1 when the status line yields no code, so an earlier answer's code is not mistaken for
  // this one.
  m_nStatusCode = -1;
  CParsedStatus status;
  const std::size_t body = ParseHttpHeader(text, end, &status, &m_headers);
  if (status.hasCode) {
    m_nStatusCode = status.code;
    m_strReason = status.reason;
  }
  std::lock_guard<std::recursive_mutex> bufferLock(m_bufferLock);
  // Bytes read past the header belong to the body: 700 held with a body offset of 500 leaves 200,
  // which a later Receive counts as already there. The min keeps the unsigned subtraction from
  // wrapping.
  const std::size_t bodyBytes = static_cast<std::size_t>(held) - std::min(body, static_cast<std::size_t>(held));
  const std::size_t copied = m_pBuffer ? std::min(bodyBytes, static_cast<std::size_t>(m_nBufferSize)) : 0;
  if (copied > 0) std::memcpy(m_pBuffer, text + body, copied);
  m_nDataLength = static_cast<int>(copied);
  BeginBody();
  return true;
}

std::string CMyLockedSocket::GetHeader(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_headerLock);
  const auto it = m_headers.find(name);
  return it == m_headers.end() ? std::string() : it->second;
}

void CMyLockedSocket::ClearBuffer() {
  std::lock_guard<std::recursive_mutex> lock(m_headerLock);
  m_nDataLength = 0;
  {
    // Taken inside m_headerLock, the same order as in reading a header; the opposite order could
    // deadlock.
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferLock);
    if (m_pBuffer) std::memset(m_pBuffer, 0, static_cast<std::size_t>(m_nBufferSize));
  }
  m_headers.clear();
}

int CMyLockedSocket::WaitForResponse() {
  const std::uint64_t deadline = Deadline(GetTickCount64(), m_nTimeout);
  m_waits.WaitUntil([&] { return m_bResponseReady || m_nErrorCode != 0 || m_bStopRequested; }, deadline + 1);
  // A stop wakes the receive thread too: give it a moment to end its read, so that the answer's
  // state is settled when this returns.
  if (m_bStopRequested && !m_bResponseReady && m_nErrorCode == 0)
    m_waits.WaitUntil([&] { return m_bResponseReady || m_nErrorCode != 0 || !m_bThreadRunning; },
                      GetTickCount64() + 100);
  // A finished answer wins over an error that was recorded as well.
  if (m_bResponseReady) return 0;
  if (m_nErrorCode != 0) {
    WriteSocketReasonLog(m_hLogModule, 1100, 101, SocketLogFamily::kPlain);
    m_nErrorType = 1;
    return m_nErrorCode;
  }
  m_nErrorType = 1;
  // With no error recorded, the loop's state picks the code: -1 if it has ended, 258 if it still
  // runs.
  if (!m_bThreadRunning) {
    WriteSocketReasonLog(m_hLogModule, 1100, 102, SocketLogFamily::kPlain);
    m_nErrorCode = -1;
  } else {
    WriteSocketReasonLog(m_hLogModule, 1100, 103, SocketLogFamily::kPlain);
    m_nErrorCode = 258;
  }
  return m_nErrorCode;
}

bool CMyLockedSocket::IoCtl(long command, unsigned long* argument) {
  return ioctlsocket(m_hSocket.load(), command, argument) == 0;
}

// The order matters: m_bClosing turns back a thread that is just starting, the running loop is
// waited for, and only then are the events and the socket it uses closed. Each exchange takes its
// handle out, so a second call, such as the destructor's, closes nothing twice.
void CMyLockedSocket::Close() {
  m_bClosing = 1;
  m_waits.SetWake(true);
  if (WSAEVENT stop = m_hStopEvent.load()) WSASetEvent(stop);
  if (m_thread && m_thread->IsRunning()) {
    m_thread->RequestStop();
    m_thread->BlockWhileRunning(INFINITE);
  }
  if (WSAEVENT network = m_hNetworkEvent.exchange(nullptr)) WSACloseEvent(network);
  if (WSAEVENT stop = m_hStopEvent.exchange(nullptr)) WSACloseEvent(stop);
  const SOCKET s = m_hSocket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
}
