// The steps that both socket classes take alike: making and setting up the socket, resolving
// the peer, the pending connect, and the send loop.
#pragma once

#include "net/SocketWaits.h"
#include "platform/socket.h"

#include <atomic>
#include <functional>
#include <string>

// Steps 1 to 3 of Create: the socket with linger off (localPort below 1) or bound to
// localPort, and both time-outs. INVALID_SOCKET when it cannot be made or bound.
platform::SOCKET MakeSocket(int type, int protocol, int localPort, bool reuseAddress, unsigned timeout);

// Resolve: the peer address of host and port, and the zero-time select test of the socket.
// False with the Windows Sockets error in *error.
bool ResolvePeer(platform::SOCKET socket, const std::string& host, int port, sockaddr_in* peer, int* error);

// The send loop: until all is sent, a stop request, an error or the time-out from the start.
// A stop or a would-block past the time-out records 258; another error its code. Answers the
// bytes sent.
int SendLoop(platform::SOCKET socket, const char* data, int length, int flags, unsigned timeout,
             const std::atomic<int>& stopRequested, CSocketWaits& waits, const std::function<void(int)>& fail);
