#include "net/MJpegSocket.h"

#include "net/SocketHelpers.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

using namespace platform;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first of the bytes in [from, to), stopping at a zero byte as a text search would.
const char* FindInText(const char* from, const char* to, const char* pattern) {
  const std::size_t length = strnlen(from, static_cast<std::size_t>(to - from));
  return static_cast<const char*>(memmem(from, length, pattern, std::strlen(pattern)));
}

}  // namespace

CMotionJpegThread::CMJpegSocket::~CMJpegSocket() { Close(); }

bool CMotionJpegThread::CMJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  if (!Create(type, protocol, localPort)) return false;
  return platform::setsockopt(m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) == 0;
}

void CMotionJpegThread::CMJpegSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  try {
    if (ReadHttpResponseHeader()) {
      const std::string type = GetHeader("content-type");
      std::string lower = type;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t name = lower.find("boundary");
      const std::size_t equals = name == std::string::npos ? std::string::npos : lower.find('=', name + 8);
      if (equals != std::string::npos) {
        const std::string between = lower.substr(name + 8, equals - name - 8);
        if (std::all_of(between.begin(), between.end(), IsSpace)) {
          std::size_t value = equals + 1;
          while (value < type.size() && IsSpace(type[value])) ++value;
          m_strBoundary = type.substr(value);
        }
      }
    }
  } catch (...) {
  }
  // From here on the stream thread reads the socket itself and the read notifications would do
  // nothing: the receive loop keeps watching for the connection's end only.
  if (WSAEVENT network = m_hNetworkEvent.load())
    platform::WSAEventSelect(m_hSocket.load(), network, FD_WRITE | FD_CONNECT | FD_CLOSE);
  SetResponseReady(1);
}

void CMotionJpegThread::CMJpegSocket::WaitForData(std::uint64_t deadline, bool peerEnded) {
  const bool onlyTime = peerEnded || m_bStopRequested;
  m_waits.WaitSocket(onlyTime ? INVALID_SOCKET : m_hSocket.load(), POLLIN, deadline + 1, !onlyTime);
}

std::unique_ptr<std::uint8_t[]> CMotionJpegThread::CMJpegSocket::ReadPart(int& length) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pBuffer == nullptr || m_nErrorCode != 0) return nullptr;
  const std::uint64_t timeout = m_nTimeout;
  std::uint64_t t = GetTickCount64();
  const SOCKET s = m_hSocket.load();
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(m_strBoundary.data());
  const std::size_t patternLength = m_strBoundary.size();
  std::size_t shift[256];
  bool tableReady = false;
  bool peerEnded = false;
  // The bytes not yet read lie at [m_nPartOffset, m_nDataLength); positions below are offsets
  // into the buffer. When room runs out they move to the start (once per filling, not per part).
  if (m_nPartOffset > m_nDataLength) m_nPartOffset = 0;
  std::int64_t start = -1, headerEnd = -1, data = -1;
  auto compact = [&]() {
    const std::int64_t offset = m_nPartOffset;
    if (offset <= 0) return false;
    std::memmove(m_pBuffer, m_pBuffer + offset, static_cast<std::size_t>(m_nDataLength - offset));
    m_nDataLength -= static_cast<int>(offset);
    m_nPartOffset = 0;
    for (std::int64_t* at : {&start, &headerEnd, &data})
      if (*at >= 0) *at -= offset;
    return true;
  };
  auto findBoundary = [&](std::int64_t from) -> std::int64_t {
    const auto* base = reinterpret_cast<const std::uint8_t*>(m_pBuffer.load());
    const std::uint8_t* hit = FindBytesQuickSearch(static_cast<std::size_t>(m_nDataLength - from), pattern,
                                                   patternLength, shift, &tableReady, base + from);
    return hit ? hit - base : -1;
  };
  auto receive = [&](std::int64_t room) -> bool {
    const int n = platform::recv(s, m_pBuffer + m_nDataLength, static_cast<int>(room), 0);
    if (n > 0) {
      m_nDataLength += n;
      t = GetTickCount64();
      return true;
    }
    if (n == 0) peerEnded = true;
    return false;
  };
  auto timedOut = [&]() {
    if (GetTickCount64() - t <= timeout) return false;
    SetError(1, 258);
    WSASetLastError(WSAEWOULDBLOCK);
    return true;
  };

  // The part start: the boundary followed by the empty line that ends the part's header lines.
  for (;;) {
    const std::int64_t at = findBoundary(m_nPartOffset);
    if (at >= 0) {
      const char* text = m_pBuffer + at;
      const char* limit = m_pBuffer + m_nDataLength;
      const char* hit = FindInText(text, limit, "\r\n\r\n");
      if (hit == nullptr) hit = FindInText(text, limit, "\n\n");
      if (hit != nullptr) {
        start = at;
        headerEnd = hit - m_pBuffer;
        break;
      }
    }
    if (m_nDataLength >= m_nBufferSize && !compact()) {
      SetError(3, -2);  // filled without a part start
      return nullptr;
    }
    if (timedOut()) return nullptr;
    if (m_bStopRequested || !receive(m_nBufferSize - m_nDataLength)) WaitForData(t + timeout, peerEnded);
  }

  // The part's length from its header lines, or its end at the next boundary.
  std::string lines(m_pBuffer + start, m_pBuffer + headerEnd);
  for (char& c : lines) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::int64_t partLength = 0;
  const std::size_t name = lines.find("content-length:");
  if (name != std::string::npos) {
    std::size_t value = name + 15;
    while (value < lines.size() && lines[value] == ' ') ++value;
    std::size_t end = lines.find("\r\n", value);
    if (end == std::string::npos) end = lines.find('\n', value);
    if (end == std::string::npos) end = lines.size();
    partLength = ParsePeerLength(lines.data() + value, end - value);
    if (!IsAcceptablePeerLength(partLength)) {
      SetError(3, -2);
      return nullptr;
    }
  }
  data = headerEnd + (std::memcmp(m_pBuffer + headerEnd, "\r\n\r\n", 4) == 0 ? 4 : 2);

  if (partLength == 0) {
    std::int64_t end = -1;
    for (;;) {
      if (data <= m_nDataLength) end = findBoundary(data);
      if (end >= 0) break;
      if (std::int64_t(m_nBufferSize) - m_nDataLength - 2 <= 0 && !compact()) {
        SetError(3, -2);  // filled without the part's end
        return nullptr;
      }
      if (timedOut()) return nullptr;
      if (m_bStopRequested || !receive(std::int64_t(m_nBufferSize) - m_nDataLength - 2))
        WaitForData(t + timeout, peerEnded);
    }
    partLength = end - data - (std::memcmp(m_pBuffer + end, "\r\n", 2) == 0 ? 2 : 1);
    if (partLength < 0) {
      SetError(3, -2);  // the boundary follows the header lines at once
      return nullptr;
    }
  }

  if (data + partLength > m_nBufferSize) {
    compact();
    if (data + partLength > m_nBufferSize) {
      const std::size_t capacity = static_cast<std::size_t>(data + partLength);
      char* grown = new (std::nothrow) char[capacity];
      if (grown == nullptr) {
        SetError(3, -2);
        return nullptr;
      }
      std::memcpy(grown, m_pBuffer, static_cast<std::size_t>(m_nDataLength));
      delete[] m_pBuffer.exchange(grown);
      m_nBufferSize = static_cast<int>(capacity);
    }
  }
  while (m_nDataLength - data < partLength) {
    if (timedOut()) return nullptr;
    if (m_bStopRequested || !receive(data + partLength - m_nDataLength)) WaitForData(t + timeout, peerEnded);
  }
  std::unique_ptr<std::uint8_t[]> body(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(partLength)]);
  if (!body) {
    SetError(3, -2);
    return nullptr;
  }
  std::memcpy(body.get(), m_pBuffer + data, static_cast<std::size_t>(partLength));
  length = static_cast<int>(partLength);
  if (data + partLength >= m_nDataLength) {
    m_nDataLength = 0;
    m_nPartOffset = 0;
  } else {
    m_nPartOffset = static_cast<int>(data + partLength);
  }
  return body;
}
