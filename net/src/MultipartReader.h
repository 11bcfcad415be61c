// The part reader, the creation and the header read of the multipart sockets, shared by the
// socket over CMySocket and the one over CMyLockedSocket. Searches are bounded by the bytes
// held; the bytes after a part stay at an offset in the receive buffer and move to its start
// only when room runs out.
#pragma once

#include "net/MJpegSocket.h"
#include "net/MySocket.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/tick.h"

#include <poll.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

struct CPartRules {
  bool requireLength = false;      // a part without a content length is skipped, not searched to its end
  bool cutAtEndOfImage = false;    // the part ends right after its first FF D9
};

// CreateWithReceiveBuffer of both multipart sockets: Create, then SO_RCVBUF of bufferSize bytes.
template <class Socket>
bool CreateWithReceiveBuffer(Socket& socket, int bufferSize, int type, int protocol, int localPort) {
  if (!socket.Create(type, protocol, localPort)) return false;
  return platform::setsockopt(socket.m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) == 0;
}

// OnReceive of both multipart sockets: the answer's header once, its boundary kept (an answer
// without one keeps the earlier). From here on the stream thread reads the socket itself and
// the read notifications would do nothing: the receive loop keeps watching for the
// connection's end only. Then the answer is marked ready.
template <class Socket>
void ReadStreamHeader(Socket& socket) {
  if (socket.m_bResponseReady) return;
  try {
    if (socket.ReadHttpResponseHeader()) {
      socket.DecodeHeldBody();
      const std::string boundary = MultipartBoundary(socket.GetHeader("content-type"));
      if (!boundary.empty()) socket.m_strBoundary = boundary;
    }
  } catch (...) {
  }
  if (platform::WSAEVENT network = socket.m_hNetworkEvent.load())
    platform::WSAEventSelect(socket.m_hSocket.load(), network,
                             platform::FD_WRITE | platform::FD_CONNECT | platform::FD_CLOSE);
  socket.SetResponseReady(1);
}

// The first of the pattern's bytes in [from, to), stopping at a zero byte as a text search would.
inline const char* FindInText(const char* from, const char* to, const char* pattern) {
  const std::size_t length = strnlen(from, static_cast<std::size_t>(to - from));
  return static_cast<const char*>(memmem(from, length, pattern, std::strlen(pattern)));
}

// Socket: m_pBuffer, m_nBufferSize, m_nDataLength, m_nErrorCode, m_nTimeout, m_bStopRequested,
// m_hSocket, m_strBoundary, m_nPartOffset, SetError, Waits() and ReadBody; receive(buffer, size)
// is one read of the socket (> 0 bytes, 0 the peer's end, < 0 nothing now), which ReadBody
// turns into body bytes (a chunked stream decoded).
//
// The time-out counts from the start of the read, so a part that trickles in one byte at a time
// still ends with it. A stop request ends the read at once with (1, 258): the wait watches the
// wake event that the stop sets.
template <class Socket, class Receive>
std::unique_ptr<std::uint8_t[]> ReadMultipartPart(Socket& socket, const CPartRules& rules, int& length,
                                                  Receive receiveBytes) {
  using namespace platform;
  if (socket.m_pBuffer == nullptr || socket.m_nErrorCode != 0) return nullptr;
  if (socket.RefuseUnreadableBody()) return nullptr;
  const std::uint64_t timeout = socket.m_nTimeout;
  const std::uint64_t t = GetTickCount64();
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(socket.m_strBoundary.data());
  const std::size_t patternLength = socket.m_strBoundary.size();
  std::size_t shift[256];
  bool tableReady = false;
  bool peerEnded = false;
  if (socket.m_nPartOffset > socket.m_nDataLength) socket.m_nPartOffset = 0;
  std::int64_t start = -1, headerEnd = -1, data = -1;

  auto buffer = [&]() { return static_cast<char*>(socket.m_pBuffer); };
  auto compact = [&]() {
    const std::int64_t offset = socket.m_nPartOffset;
    if (offset <= 0) return false;
    std::memmove(buffer(), buffer() + offset, static_cast<std::size_t>(socket.m_nDataLength - offset));
    socket.m_nDataLength -= static_cast<int>(offset);
    socket.m_nPartOffset = 0;
    for (std::int64_t* at : {&start, &headerEnd, &data})
      if (*at >= 0) *at -= offset;
    return true;
  };
  auto findBytes = [&](std::int64_t from, const std::uint8_t* what, std::size_t whatLength, std::size_t* table,
                       bool* ready) -> std::int64_t {
    const auto* base = reinterpret_cast<const std::uint8_t*>(buffer());
    const std::uint8_t* hit =
        FindBytesQuickSearch(static_cast<std::size_t>(socket.m_nDataLength - from), what, whatLength, table, ready, base + from);
    return hit ? hit - base : -1;
  };
  auto findBoundary = [&](std::int64_t from) { return findBytes(from, pattern, patternLength, shift, &tableReady); };
  auto receive = [&](std::int64_t room) -> bool {
    const int n = socket.ReadBody(buffer() + socket.m_nDataLength, static_cast<int>(room), receiveBytes);
    if (n > 0) {
      socket.m_nDataLength += n;
      return true;
    }
    if (n == 0) peerEnded = true;
    return false;
  };
  // Until bytes come, a stop or the deadline; after the peer's end a read cannot change
  // anything, so only the stop and the deadline. A read that failed waits for nothing.
  auto wait = [&]() {
    if (socket.m_nErrorCode != 0) return;
    socket.Waits().WaitSocket(peerEnded ? INVALID_SOCKET : socket.m_hSocket.load(), POLLIN, t + timeout + 1);
  };
  // A stop, a failed read (a refused or broken chunk) or the time-out ends the read.
  auto ended = [&]() {
    if (socket.m_bStopRequested) {
      socket.SetError(1, 258);
      WSASetLastError(0);
      return true;
    }
    if (socket.m_nErrorCode != 0) return true;
    if (GetTickCount64() - t <= timeout) return false;
    socket.SetError(1, 258);
    WSASetLastError(WSAEWOULDBLOCK);
    return true;
  };

  // The part start: the boundary followed by the empty line that ends the part's header lines.
  for (;;) {
    const std::int64_t at = findBoundary(socket.m_nPartOffset);
    if (at >= 0) {
      const char* limit = buffer() + socket.m_nDataLength;
      const char* hit = FindInText(buffer() + at, limit, "\r\n\r\n");
      if (hit == nullptr) hit = FindInText(buffer() + at, limit, "\n\n");
      if (hit != nullptr) {
        start = at;
        headerEnd = hit - buffer();
        break;
      }
    }
    if (socket.m_nDataLength >= socket.m_nBufferSize && !compact()) {
      socket.SetError(3, -2);  // filled without a part start
      return nullptr;
    }
    if (ended()) return nullptr;
    if (!receive(std::int64_t(socket.m_nBufferSize) - socket.m_nDataLength)) wait();
  }

  // The part's length from its header lines, or its end at the next boundary.
  std::string lines(buffer() + start, buffer() + headerEnd);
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
      socket.SetError(3, -2);
      return nullptr;
    }
  }
  data = headerEnd + (std::memcmp(buffer() + headerEnd, "\r\n\r\n", 4) == 0 ? 4 : 2);

  if (partLength == 0 && rules.requireLength) {
    // Not read, and no error; its header lines are dropped so that the next read looks for the
    // next boundary instead of finding this part again.
    socket.m_nPartOffset = static_cast<int>(data);
    WSASetLastError(0);
    return nullptr;
  }
  if (partLength == 0) {
    std::int64_t end = -1;
    for (;;) {
      if (data <= socket.m_nDataLength) end = findBoundary(data);
      if (end >= 0) break;
      if (std::int64_t(socket.m_nBufferSize) - socket.m_nDataLength - 2 <= 0 && !compact()) {
        socket.SetError(3, -2);  // filled without the part's end
        return nullptr;
      }
      if (ended()) return nullptr;
      if (!receive(std::int64_t(socket.m_nBufferSize) - socket.m_nDataLength - 2)) wait();
    }
    partLength = end - data - (std::memcmp(buffer() + end, "\r\n", 2) == 0 ? 2 : 1);
    if (partLength < 0) {
      socket.SetError(3, -2);  // the boundary follows the header lines at once
      return nullptr;
    }
  }

  if (data + partLength > socket.m_nBufferSize) {
    compact();
    if (data + partLength > socket.m_nBufferSize) {
      const std::size_t capacity = static_cast<std::size_t>(data + partLength);
      char* grown = new (std::nothrow) char[capacity];
      if (grown == nullptr) {
        socket.SetError(3, -2);
        return nullptr;
      }
      std::memcpy(grown, buffer(), static_cast<std::size_t>(socket.m_nDataLength));
      delete[] socket.m_pBuffer.exchange(grown);
      socket.m_nBufferSize = static_cast<int>(capacity);
    }
  }
  while (socket.m_nDataLength - data < partLength) {
    if (ended()) return nullptr;
    if (!receive(data + partLength - socket.m_nDataLength)) wait();
  }
  if (rules.cutAtEndOfImage) {
    static const std::uint8_t kEndOfImage[] = {0xFF, 0xD9};
    std::size_t table[256];
    bool ready = false;
    const std::int64_t marker = findBytes(data, kEndOfImage, 2, table, &ready);
    if (marker >= 0 && marker + 2 < data + partLength) partLength = marker + 2 - data;
  }
  std::unique_ptr<std::uint8_t[]> body(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(partLength)]);
  if (!body) {
    socket.SetError(3, -2);
    return nullptr;
  }
  std::memcpy(body.get(), buffer() + data, static_cast<std::size_t>(partLength));
  length = static_cast<int>(partLength);
  if (data + partLength >= socket.m_nDataLength) {
    socket.m_nDataLength = 0;
    socket.m_nPartOffset = 0;
  } else {
    socket.m_nPartOffset = static_cast<int>(data + partLength);
  }
  return body;
}
