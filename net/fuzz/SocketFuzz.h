// Fuzz entries of the socket layer's readers of peer bytes, over a loopback connection made
// per input: the answer's bytes are written by the peer end, which then closes its sending
// side, and the readers run with a short time-out on the socket end.
//   FuzzHttpHeader: both header readers (CMyLockedSocket's and CMySocket's), each followed by
//     Receive of the "content-length" the header announced. The first byte switches the
//     status-line check.
//   FuzzMultipart: the first line is the boundary, the rest the stream; ReadPart until it
//     gives nothing.
//   FuzzVariantParts: as FuzzMultipart, through the part reader that cuts after the end-of-image
//     marker and through the one that needs a content length in every part.
//   FuzzTeliUnits: the input is a unit stream; ReadFrame until it gives nothing.
// A crash, a read or write outside a buffer, or a hang is a failure.
#pragma once

#include "net/MJpegSocket.h"
#include "net/MyLockedSocket.h"
#include "net/LockedMJpegSocket.h"
#include "net/MySocket.h"
#include "net/TeliJpegSocket.h"
#include "net/SocketHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace netfuzz {

inline constexpr unsigned kTimeoutMs = 5;

// One listening socket of 127.0.0.1 for the whole process.
inline int ListenerPort(int* listener) {
  static int fd = -1, port = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  *listener = fd;
  return port;
}

// Connects the socket to the listener and writes the bytes from the peer end, then ends the
// peer's sending side. The peer's descriptor is returned (closed by the caller); -1 on failure.
template <class Socket>
int Feed(Socket& socket, const char* data, std::size_t size) {
  int listener = -1;
  const int port = ListenerPort(&listener);
  socket.m_nTimeout = kTimeoutMs * 100;  // the connect itself is not what is fuzzed
  if (!socket.Create(1, 6, 0) || !socket.Connect("127.0.0.1", port)) return -1;
  socket.m_nTimeout = kTimeoutMs;
  socket.m_bReadSuppressed = 1;  // the receive thread leaves the bytes to the reader
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);
  return peer;
}

template <class Socket>
void ReadAnswer(const char* data, std::size_t size, bool check) {
  Socket socket;
  const int peer = Feed(socket, data, size);
  if (peer < 0) return;
  socket.m_bCheckStatusLine = check ? 1 : 0;
  if (socket.ReadHttpResponseHeader()) {
    const std::string length = socket.GetHeader("content-length");
    if (!length.empty()) socket.Receive(ParsePeerLength(length));
  }
  socket.Close();
  ::close(peer);
}

inline void FuzzHttpHeader(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const bool check = (data[0] & 1) != 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  ReadAnswer<CMyLockedSocket>(text, size - 1, check);
  ReadAnswer<CMySocket>(text, size - 1, check);
}

inline void FuzzMultipart(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t line = 0;
  while (line < size && line < 80 && text[line] != '\n') ++line;
  CMotionJpegThread::CMJpegSocket socket;
  socket.m_strBoundary.assign(text, line);
  const std::size_t from = line < size ? line + 1 : size;
  const int peer = Feed(socket, text + from, size - from);
  if (peer < 0) return;
  socket.SetResponseReady(1);
  for (int part = 0; part < 64; ++part) {
    int length = 0;
    if (!socket.ReadPart(length)) break;
  }
  socket.Close();
  ::close(peer);
}

template <class Socket>
void ReadParts(const char* text, std::size_t size, bool cut) {
  std::size_t line = 0;
  while (line < size && line < 80 && text[line] != '\n') ++line;
  Socket socket;
  socket.m_strBoundary.assign(text, line);
  if constexpr (std::is_same_v<Socket, CMotionJpegThread::CMJpegSocket>) socket.m_bCutAtEndOfImage = cut;
  const std::size_t from = line < size ? line + 1 : size;
  const int peer = Feed(socket, text + from, size - from);
  if (peer < 0) return;
  socket.SetResponseReady(1);
  for (int part = 0; part < 64; ++part) {
    int length = 0;
    if (!socket.ReadPart(length) && socket.m_nErrorCode != 0) break;
  }
  socket.Close();
  ::close(peer);
}

inline void FuzzVariantParts(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  ReadParts<CMotionJpegThread::CMJpegSocket>(text, size, true);
  ReadParts<CLockedMJpegSocket>(text, size, false);
}

inline void FuzzTeliUnits(const std::uint8_t* data, std::size_t size) {
  CTeliJpegSocket socket;
  const int peer = Feed(socket, reinterpret_cast<const char*>(data), size);
  if (peer < 0) return;
  socket.SetResponseReady(1);
  for (int unit = 0; unit < 64; ++unit) {
    int length = 0;
    if (!socket.ReadFrame(length)) break;
  }
  socket.Close();
  ::close(peer);
}

}  // namespace netfuzz
