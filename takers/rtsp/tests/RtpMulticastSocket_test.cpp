// CRtpMulticastSocket, the control connection's socket: it reads each reply's header once on
// its receive loop, keeps the content type, and notes the peer's close.
#include "RtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace rtptest;

namespace {

TEST(RtpMulticastSocket, ReadsTheReplyHeaderAndNotesTheClose) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one; getsockname then writes it back into this
  // address for the connect below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  // Listening starts before the client connects, so the connection can queue even if the thread
  // has not reached accept yet.
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread camera([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    char request[512];
    [[maybe_unused]] const ssize_t got = ::recv(c, request, sizeof request, 0);
    // The body "v=0\n" is the 4 bytes that Content-Length announces.
    const char reply[] = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-Length: 4\r\n\r\nv=0\n";
    [[maybe_unused]] const ssize_t sent = ::send(c, reply, std::strlen(reply), 0);
    // The pause keeps the close apart from the reply, so the header is normally read first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(c);
  });
  {
    CRtpMulticastSocket socket;
    ASSERT_TRUE(socket.Create(SOCK_STREAM, 0, 0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", ntohs(a.sin_port)));
    socket.Send("OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(socket.WaitForResponse(), 0);
    EXPECT_EQ(socket.m_nStatusCode, 200);
    EXPECT_EQ(socket.GetContentType(), "application/sdp");
    // The close arrives later, on the receive loop, and so is polled for.
    EXPECT_TRUE(WaitFor([&] { return socket.IsClosedByPeer(); }));
  }
  // The thread uses the listener in accept, so it must end before the listener is closed.
  camera.join();
  ::close(listener);
}

}  // namespace
