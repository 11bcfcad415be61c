// The Windows Sockets stand-in: event selection on loopback connections, error numbers.
#include "platform/socket.h"
#include "platform/syserror.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace platform;

// A listening socket on 127.0.0.1 with an ephemeral port.
class CListener {
 public:
  // Binding to port 0 lets the kernel pick a free port, so tests running side by side do not
  // collide. The socket already listens when the constructor ends, so a client can connect before
  // Accept is called.
  CListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    m_address.sin_family = AF_INET;
    m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
    ::listen(m_fd, 4);
    // getsockname needs the buffer size on entry; it then replaces the zero port in m_address with
    // the one the kernel chose.
    socklen_t length = sizeof m_address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &length);
  }
  ~CListener() { ::close(m_fd); }
  const sockaddr_in& Address() const { return m_address; }
  // Blocks until a connection is pending. The caller owns the descriptor returned and must close
  // it.
  int Accept() { return ::accept(m_fd, nullptr, nullptr); }

 private:
  int m_fd;
  sockaddr_in m_address{};
};

// Waits for the next network events of a selected socket (the stop event never set here).
long NextEvents(SOCKET s, WSAEVENT network, WSAEVENT stop, DWORD ms, WSANETWORKEVENTS* out) {
  // The network event comes first, so an answer of WSA_WAIT_EVENT_0 means network activity and the
  // next index means the stop event.
  const WSAEVENT events[2] = {network, stop};
  const DWORD result = WSAWaitForMultipleEvents(2, events, false, ms, false);
  // Any other wait result is returned negated, so a time-out shows as -WSA_WAIT_TIMEOUT and cannot
  // be taken for a mask of FD_ bits.
  if (result != WSA_WAIT_EVENT_0) return -static_cast<long>(result);
  // Fetching the events also clears the record and resets the network event; otherwise the next
  // wait would end at once on old news.
  EXPECT_EQ(WSAEnumNetworkEvents(s, network, out), 0);
  return out->lNetworkEvents;
}

TEST(Socket, EventsOfOneConnection) {
  CListener listener;
  const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  WSAEVENT network = WSACreateEvent(), stop = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(s, network, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
  // A loopback connect may finish at once or still be pending. Both are accepted, and FD_CONNECT
  // must follow in either case.
  const int result = platform::connect(s, listener.Address());
  if (result != 0) {
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  WSANETWORKEVENTS e{};
  // The whole mask is compared, so FD_WRITE must not arrive with FD_CONNECT although it was
  // selected.
  ASSERT_EQ(NextEvents(s, network, stop, 2000, &e), FD_CONNECT);
  EXPECT_EQ(e.iErrorCode[FD_CONNECT_BIT], 0);
  // The kernel completes the handshake for a listening socket by itself, which is why the connect
  // event could come before this accept.
  const int peer = listener.Accept();

  // FD_READ once, not again until a recv.
  ASSERT_EQ(::write(peer, "abc", 3), 3);
  ASSERT_EQ(NextEvents(s, network, stop, 2000, &e), FD_READ);
  ASSERT_EQ(::write(peer, "def", 3), 3);
  EXPECT_EQ(NextEvents(s, network, stop, 100, &e), -static_cast<long>(WSA_WAIT_TIMEOUT));
  char buffer[16];
  // Six bytes are queued, "abc" and "def". Taking two leaves four, and this recv re-arms FD_READ,
  // so the next wait reports it again without a new write.
  EXPECT_EQ(platform::recv(s, buffer, 2, 0), 2);
  EXPECT_EQ(NextEvents(s, network, stop, 2000, &e), FD_READ);  // bytes are still waiting
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Takes the four bytes left, so the following recv finds nothing and must fail without blocking.
  EXPECT_EQ(platform::recv(s, buffer, 16, 0), 4);
  EXPECT_EQ(platform::recv(s, buffer, 16, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // The stop event ends a wait at once.
  WSASetEvent(stop);
  const WSAEVENT both[2] = {network, stop};
  // The network event is not set because all data was read, so the answer is index 1. The wait has
  // no time limit and would hang if the stop event went unnoticed.
  EXPECT_EQ(WSAWaitForMultipleEvents(2, both, false, WSA_INFINITE, false), WSA_WAIT_EVENT_0 + 1);
  // The stop event stays set until it is reset by hand; left set, it would end the later waits
  // that are expected to time out.
  WSAResetEvent(stop);

  // The peer's end: FD_CLOSE once.
  ::close(peer);
  // Only the FD_CLOSE bit is tested, so other events may be reported along with it.
  EXPECT_EQ(NextEvents(s, network, stop, 2000, &e) & FD_CLOSE, FD_CLOSE);
  EXPECT_EQ(e.iErrorCode[FD_CLOSE_BIT], 0);
  EXPECT_EQ(NextEvents(s, network, stop, 100, &e), -static_cast<long>(WSA_WAIT_TIMEOUT));
  // Zero is the orderly end of the stream, as opposed to SOCKET_ERROR when there is merely no data
  // yet.
  EXPECT_EQ(platform::recv(s, buffer, 16, 0), 0);

  EXPECT_EQ(closesocket(s), 0);
  WSACloseEvent(network);
  WSACloseEvent(stop);
}

TEST(Socket, RefusedConnectIsReportedAsConnectEvent) {
  CListener listener;
  sockaddr_in closed = listener.Address();
  // The probe keeps its port occupied without listening, so no other program can start listening
  // there and the connect is sure to be refused.
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);  // bound, never listening
  socklen_t length = sizeof closed;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&closed), &length);

  const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  WSAEVENT network = WSACreateEvent(), stop = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(s, network, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
  // The call itself only says that the connect is pending; the refusal arrives later, as the error
  // code of the FD_CONNECT event.
  EXPECT_EQ(platform::connect(s, closed), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  WSANETWORKEVENTS e{};
  ASSERT_EQ(NextEvents(s, network, stop, 2000, &e), FD_CONNECT);
  EXPECT_EQ(e.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
  // The failure is reported once, and no FD_CLOSE follows for a connection that never existed.
  EXPECT_EQ(NextEvents(s, network, stop, 100, &e), -static_cast<long>(WSA_WAIT_TIMEOUT));
  closesocket(s);
  ::close(probe);
  WSACloseEvent(network);
  WSACloseEvent(stop);
}

TEST(Socket, LastErrorIsPerThreadAndLeftBySuccess) {
  WSASetLastError(10060);
  // Starts at -1, so the 0 expected below must come from the new thread, which does not see the
  // 10060 set in this one.
  int other = -1;
  std::thread([&] { other = WSAGetLastError(); }).join();
  EXPECT_EQ(other, 0);
  const SOCKET s = platform::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  // Creating a socket succeeded and must leave the earlier number alone, so the last error means
  // something only after a failed call.
  EXPECT_EQ(WSAGetLastError(), 10060);
  EXPECT_EQ(closesocket(s), 0);
  in_addr address{};
  EXPECT_FALSE(ResolveIPv4("", &address));
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_TRUE(ResolveIPv4("127.0.0.1", &address));
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(SelectReadable(-1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Socket, ErrnoToSocketNumbers) {
  // The numbers are written out so that a change to the named constants cannot hide a wrong
  // mapping. EINPROGRESS maps to 10036 here, while a pending connect is expected to report
  // WSAEWOULDBLOCK.
  const std::pair<int, int> cases[] = {{0, 0},
                                       {EWOULDBLOCK, 10035},
                                       {ECONNRESET, 10054},
                                       {ETIMEDOUT, 10060},
                                       {ECONNREFUSED, 10061},
                                       {ENOTSOCK, 10038},
                                       {EINPROGRESS, 10036}};
  for (const auto& [error, code] : cases) EXPECT_EQ(WsaErrorFromErrno(error), code) << error;
  EXPECT_EQ(WsaErrorFromResolver(EAI_NONAME), 11001);
}

// Datagrams: recvfrom answers the sender, and each read re-arms FD_READ for the next datagram.
TEST(Socket, RecvfromGivesTheSenderAndRearmsRead) {
  const SOCKET receiver = platform::socket(AF_INET, SOCK_DGRAM, 0);
  const SOCKET sender = platform::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(platform::bind(receiver, local), 0);
  // The port in local is still 0 after the first bind, so the sender gets a port of its own;
  // getsockname then reads back both.
  ASSERT_EQ(platform::bind(sender, local), 0);
  sockaddr_in to{}, from{}, senderAddress{};
  ASSERT_EQ(platform::getsockname(receiver, &to), 0);
  ASSERT_EQ(platform::getsockname(sender, &senderAddress), 0);
  EXPECT_NE(to.sin_port, 0);
  EXPECT_EQ(platform::getsockname(receiver, nullptr), SOCKET_ERROR);
  const WSAEVENT network = WSACreateEvent(), stop = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(receiver, network, FD_READ), 0);
  char buffer[16];
  // The second round passes only if the recvfrom of the first re-armed FD_READ.
  for (const char* text : {"one", "two"}) {
    ASSERT_EQ(platform::sendto(sender, text, 3, 0, to), 3);
    WSANETWORKEVENTS events{};
    ASSERT_EQ(NextEvents(receiver, network, stop, 5000, &events) & FD_READ, FD_READ) << text;
    ASSERT_EQ(platform::recvfrom(receiver, buffer, sizeof buffer, 0, &from), 3);
    EXPECT_EQ(std::string(buffer, 3), text);
    EXPECT_EQ(from.sin_port, senderAddress.sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  // Both datagrams have been read, so the queue is empty. The sender address is optional, and null
  // here must still give the would-block error.
  EXPECT_EQ(platform::recvfrom(receiver, buffer, sizeof buffer, 0, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  platform::closesocket(receiver);
  platform::closesocket(sender);
  WSACloseEvent(network);
  WSACloseEvent(stop);
}

}  // namespace
