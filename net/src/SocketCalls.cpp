/*
 * Makes and binds sockets, resolves the peer and sends data, without keeping any state between
 * calls. The caller hands in what a step needs, such as the stop flag, the waits and the function
 * that records an error. Failures come back as INVALID_SOCKET, through the error pointer or
 * through that function.
 */
#include "SocketCalls.h"

#include "platform/tick.h"

#include <poll.h>

using namespace platform;

SOCKET MakeSocket(int type, int protocol, int localPort, bool reuseAddress, unsigned timeout) {
  const SOCKET s = platform::socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  if (localPort < 1) {
    // On with zero seconds: closing drops unsent bytes and resets the connection instead of
    // lingering.
    const linger off{1, 0};
    platform::setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    SetTimeoutOption(s, SO_RCVTIMEO, timeout);
    SetTimeoutOption(s, SO_SNDTIMEO, timeout);
    return s;
  }
  // This option has to be set before the bind to have an effect on it.
  if (reuseAddress) {
    const int on = 1;
    platform::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  SetTimeoutOption(s, SO_RCVTIMEO, timeout);
  SetTimeoutOption(s, SO_SNDTIMEO, timeout);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<std::uint16_t>(localPort));
  if (platform::bind(s, local) != 0) {
    platform::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool ResolvePeer(SOCKET socket, const std::string& host, int port, sockaddr_in* peer, int* error) {
  in_addr address{};
  if (host.empty() || !ResolveIPv4(host, &address)) {
    *error = host.empty() ? WSAHOST_NOT_FOUND : WSAGetLastError();
    return false;
  }
  *peer = {};
  peer->sin_family = AF_INET;
  peer->sin_port = htons(static_cast<std::uint16_t>(port));
  peer->sin_addr = address;
  // Only an error counts here, as it shows that the handle cannot be used; whether the socket is
  // readable does not matter.
  if (SelectReadable(socket, 0) == SOCKET_ERROR) {
    *error = WSAGetLastError();
    return false;
  }
  return true;
}

int SendLoop(SOCKET socket, const char* data, int length, int flags, unsigned timeout,
             const std::atomic<int>& stopRequested, CSocketWaits& waits, const std::function<void(int)>& fail) {
  const std::uint64_t deadline = GetTickCount64() + timeout;
  int sent = 0;
  // The wake stays set while closing, so once it has been seen the later waits leave it out.
  // Otherwise each wait would return at once and the loop would spin.
  bool wakeSeen = false;
  while (sent < length) {
    if (stopRequested) {
      fail(258);
      break;
    }
    const int n = platform::send(socket, data + sent, length - sent, flags);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        fail(error);
        break;
      }
      // Room on the socket, a stop, or the time-out; the wake stays set while closing.
      if (waits.WaitSocket(socket, POLLOUT, deadline + 1, !wakeSeen) == CSocketWaits::Result::kWoken) wakeSeen = true;
      if (GetTickCount64() > deadline) {
        fail(258);
        break;
      }
      continue;
    }
    sent += n;
    // Past the deadline the loop ends without an error even when bytes are left, so the caller has
    // to compare the result with the length.
    if (GetTickCount64() > deadline) break;
  }
  return sent;
}
