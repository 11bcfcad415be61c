// The Windows Sockets calls the network plug-ins make, over IPv4 BSD sockets and poll.
//
// Errors are Windows Sockets numbers (platform/syserror.h maps errno), kept per thread for
// WSAGetLastError: every failing call sets it, a successful one leaves it as it was. Sends
// never raise SIGPIPE. Names resolve through getaddrinfo (IPv4 only), which also reads dotted
// addresses.
//
// Event selection: WSAEventSelect ties a socket to a network event (a WSAEVENT, a manual-reset
// event that poll can watch beside the socket) and makes the socket non-blocking.
// WSAWaitForMultipleEvents polls the events and their sockets; WSAEnumNetworkEvents answers
// and clears what happened. FD_READ is reported once and re-armed by the next recv on the
// socket (from any thread), FD_WRITE after a send that would block, FD_CONNECT once when a
// pending connect ends (with its error; a connect that fails at once is reported this way too,
// and connect answers WSAEWOULDBLOCK as on Windows), FD_CLOSE once when the peer ends or resets
// the connection.
#pragma once

#include "platform/sync.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace platform {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

inline constexpr long FIONREAD_COMMAND = 0x4004667F;  // FIONREAD
inline constexpr long FIONBIO_COMMAND = 0x8004667E;   // FIONBIO

inline constexpr DWORD WSA_WAIT_EVENT_0 = 0;
inline constexpr DWORD WSA_WAIT_TIMEOUT = 258;
inline constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD WSA_INFINITE = 0xFFFFFFFFu;

struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};

class CWsaEvent;
using WSAEVENT = CWsaEvent*;

// Counted no-ops: 0, as the 2.2 start-up answers.
int WSAStartup(std::uint16_t version, void* data);
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int error);

// AF_INET sockets of the type (SOCK_STREAM 1, SOCK_DGRAM 2), close-on-exec.
SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET socket);
int bind(SOCKET socket, const sockaddr_in& address);
// With the socket event-selected: SOCKET_ERROR and WSAEWOULDBLOCK unless the connection is
// made at once (0); the outcome comes as FD_CONNECT. Otherwise a blocking connect.
int connect(SOCKET socket, const sockaddr_in& address);
int send(SOCKET socket, const char* data, int length, int flags);
int recv(SOCKET socket, char* buffer, int length, int flags);
int sendto(SOCKET socket, const char* data, int length, int flags, const sockaddr_in& to);
// One datagram and its sender (from may be null); re-arms FD_READ as recv does.
int recvfrom(SOCKET socket, char* buffer, int length, int flags, sockaddr_in* from);
// The local address the socket is bound to.
int getsockname(SOCKET socket, sockaddr_in* address);
int setsockopt(SOCKET socket, int level, int name, const void* value, int length);
// SO_RCVTIMEO or SO_SNDTIMEO in milliseconds (0: no time-out).
int SetTimeoutOption(SOCKET socket, int name, DWORD milliseconds);
// FIONREAD_COMMAND (bytes waiting) and FIONBIO_COMMAND (non-zero: non-blocking).
int ioctlsocket(SOCKET socket, long command, unsigned long* argument);
// select() for readability on one socket: 1 readable, 0 not within the time, SOCKET_ERROR
// (WSAENOTSOCK) for a socket that is not open.
int SelectReadable(SOCKET socket, DWORD milliseconds);

// The IPv4 address of a host name or dotted address; false with the resolver's error number
// (WSAHOST_NOT_FOUND for an empty name).
bool ResolveIPv4(const std::string& host, in_addr* address);

WSAEVENT WSACreateEvent();  // null when none can be made (WSAENOBUFS)
bool WSACloseEvent(WSAEVENT event);
bool WSASetEvent(WSAEVENT event);
bool WSAResetEvent(WSAEVENT event);
int WSAEventSelect(SOCKET socket, WSAEVENT event, long events);
int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* events);
// Wait-any on up to 64 events (waitAll must be false): WSA_WAIT_EVENT_0 + the lowest index of
// a signalled event, WSA_WAIT_TIMEOUT, or WSA_WAIT_FAILED.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, bool waitAll, DWORD milliseconds,
                               bool alertable);

// The file descriptor that becomes readable while the event is set, for callers that poll it
// beside a socket.
int WSAEventDescriptor(WSAEVENT event);

}  // namespace platform
