// CMySocket against the fake camera: header parsing with its own rules, the receive loop's
// life, Receive, the waits, and the pattern search of the multipart readers.
#include "SocketTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "net/MySocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace fakecamera;
using nettest::Body;
using nettest::CHttpSocket;
using nettest::CTimeoutScope;
using nettest::Exchange;
using nettest::Now;
using nettest::WaitReady;

TEST(MySocketHeader, AnswersParseAsTheCameraSentThem) {
  CTimeoutScope timeout(10000);  // no time-out is tested: room for a slow fake camera
  for (const nettest::HeaderCase& c : nettest::HeaderCases()) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({Send(c.answer), Hold()});
    CHttpSocket socket;
    socket.m_strReason = "old";
    ASSERT_EQ(Exchange(socket, camera.Port()), 0);
    EXPECT_TRUE(socket.headerRead);
    EXPECT_EQ(socket.m_nStatusCode, c.status);
    EXPECT_EQ(socket.m_strReason, c.reason);
    EXPECT_EQ(socket.m_headers, c.headers);
    if (!c.body.empty() || c.headers.count("content-length")) {
      EXPECT_EQ(Body(socket), c.body);
    }
  }
}

TEST(MySocketHeader, OverlongHeaderReadsAsNoHeader) {
  CTimeoutScope timeout(2000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nA: b\r\n" + std::string(10241, 'x')), Hold()});
  CHttpSocket socket;
  ASSERT_EQ(Exchange(socket, camera.Port()), 0);
  EXPECT_TRUE(socket.headerRead);
  EXPECT_EQ(socket.m_nStatusCode, -1);
  EXPECT_EQ(socket.m_nDataLength, 0);
  EXPECT_TRUE(socket.m_headers.empty());
  EXPECT_EQ(socket.m_nErrorCode, 0);
}

TEST(MySocketHeader, StatusLineCheck) {
  CTimeoutScope timeout(2000);
  struct Case {
    std::string answer;
    int check;
    int error;
    int status;
  };
  const Case cases[] = {{"RTSP/1.0 200 OK\r\n\r\n", 1, 1460, 0},
                        {"RTSP/1.0 200 OK\r\n\r\n", 0, 0, 200},
                        {"HTTP\r\n\r\n", 1, 1460, 0},
                        {"hTtP/1.0 302 Found\r\n\r\n", 1, 0, 302}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CFakeCamera camera({Send(c.answer), Hold()});
    CHttpSocket socket;
    socket.m_bCheckStatusLine = c.check;
    Exchange(socket, camera.Port());
    ASSERT_TRUE(WaitReady(socket));
    EXPECT_EQ(socket.m_nErrorCode, c.error);
    if (c.error == 0) {
      EXPECT_EQ(socket.m_nStatusCode, c.status);
    } else {
      EXPECT_EQ(socket.m_strRawHeader, c.answer);
    }
  }
}

// Bounds leave a loaded sanitizer run seconds of room against the waits they rule out.
TEST(MySocketConnection, RefusedAndSilentPeers) {
  {
    CTimeoutScope timeout(20000);
    CHttpSocket socket;
    ASSERT_TRUE(socket.Create(1, 6, 0));
    const auto start = Now();
    nettest::CClosedPort closed;
    EXPECT_FALSE(socket.Connect("127.0.0.1", closed.Port()));
    EXPECT_LT(Now() - start, 5000u);  // refused, not timed out
    EXPECT_EQ(socket.m_nErrorType, 1);
    EXPECT_EQ(socket.m_nErrorCode, 10035);
  }
  {
    CTimeoutScope timeout(2000);
    CFakeCamera camera({NoRead()});
    CHttpSocket socket;
    const auto start = Now();
    EXPECT_EQ(Exchange(socket, camera.Port()), 258);
    EXPECT_GE(Now() - start, 1900u);
    EXPECT_LT(Now() - start, 3900u);  // one wait of 2000 ms, not two
  }
}

TEST(MySocketConnection, EndedLoopEndsTheWaitAtOnce) {
  CTimeoutScope timeout(20000);
  CFakeCamera camera({Close()});
  CHttpSocket socket;
  const auto start = Now();
  EXPECT_EQ(Exchange(socket, camera.Port()), -1);
  EXPECT_LT(Now() - start, 5000u);  // at the loop's end, not at the 20 s time-out
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.WaitConnected(), -1);
}

TEST(MySocketConnection, WaitConnectedAnswers) {
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\n\r\n"), Hold()});
  {
    CTimeoutScope timeout(10000);  // the answer may be slow on a loaded machine
    CHttpSocket socket;
    ASSERT_EQ(Exchange(socket, camera.Port()), 0);
    EXPECT_EQ(socket.WaitConnected(), 0);
  }
  {
    CTimeoutScope timeout(500);
    CFakeCamera silent({Hold()});
    CHttpSocket socket;
    ASSERT_TRUE(socket.Create(1, 6, 0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", silent.Port()));
    const auto start = Now();
    EXPECT_EQ(socket.WaitConnected(), 258);
    EXPECT_GE(Now() - start, 450u);
    EXPECT_EQ(socket.m_nErrorType, 1);
  }
}

TEST(MySocketReceive, PeerClosingEarlyTimesOut) {
  CTimeoutScope timeout(1000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc"), Close()});
  CHttpSocket socket;
  Exchange(socket, camera.Port());
  ASSERT_TRUE(WaitReady(socket));
  EXPECT_FALSE(socket.bodyRead);
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 258);
  EXPECT_EQ(Body(socket), "abc");
}

TEST(MySocketReceive, RefusedCountsAndGrowth) {
  CTimeoutScope timeout(1000);
  {
    CMySocket unconnected;
    EXPECT_FALSE(unconnected.Receive(10));
    EXPECT_EQ(unconnected.m_nErrorType, 1);
    EXPECT_EQ(unconnected.m_nErrorCode, -4);
  }
  for (const char* length : {"-1", "2147483647", "16777217", "99999999999999999999"}) {
    SCOPED_TRACE(length);
    CFakeCamera camera({Send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nx"), Hold()});
    CHttpSocket socket;
    Exchange(socket, camera.Port());
    ASSERT_TRUE(WaitReady(socket));
    EXPECT_FALSE(socket.bodyRead);
    EXPECT_EQ(socket.m_nErrorCode, -4);
    EXPECT_EQ(socket.m_nBufferSize, 1048576);
  }
  const std::string body(2000000, 'q');
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + body), Hold()});
  CHttpSocket socket;
  ASSERT_EQ(Exchange(socket, camera.Port()), 0);
  EXPECT_TRUE(socket.bodyRead);
  EXPECT_EQ(socket.m_nBufferSize, 2000100);
  EXPECT_TRUE(Body(socket) == body);
}

TEST(MySocketWaits, StopEndsAWaitingReceive) {
  CTimeoutScope timeout(30000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"), Hold()});
  CHttpSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  socket.Send("GET / HTTP/1.1\r\n\r\n");
  const auto headerDeadline = Now() + 20000;
  while (!socket.headerRead && Now() < headerDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(socket.headerRead);
  // Room for the body read to reach its wait; a stop before it gives the same answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Now();
  socket.SetStopRequested(1);
  ASSERT_TRUE(WaitReady(socket, 20000));
  EXPECT_LT(Now() - start, 5000u);  // at the stop, not at the 30 s time-out
  EXPECT_TRUE(socket.bodyRead);  // a stop ends Receive with true; the owner sees 258
  EXPECT_EQ(socket.m_nErrorCode, 258);
}

TEST(MySocketLifecycle, CloseAndDestroy) {
  {
    const auto start = Now();
    CHttpSocket never;
    EXPECT_LT(Now() - start, 2000u);
  }
  CTimeoutScope timeout(30000);
  CFakeCamera camera({Hold()});
  CHttpSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  EXPECT_EQ(socket.m_bLoopRunning, 1);
  const auto start = Now();
  socket.Close();
  EXPECT_LT(Now() - start, 5000u);  // the loop's wait on the silent peer has no end of its own
  EXPECT_EQ(socket.m_bLoopRunning, 0);
  EXPECT_EQ(socket.m_bLoopEnded, 1);
}

// The header trickles a byte every 300 ms, so a loop that kept reading would hold Close for
// seconds. The owner's stop may come and go again first (as a stream's teardown does): the
// close must still end the read.
TEST(MySocketLifecycle, CloseEndsAHeaderStillArriving) {
  CTimeoutScope timeout(10000);
  for (const bool stopFirst : {false, true}) {
    CFakeCamera camera({Trickle("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz", 300), Hold()});
    CHttpSocket socket;
    ASSERT_TRUE(socket.Create(1, 6, 0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
    socket.Send("GET / HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (stopFirst) {
      socket.SetStopRequested(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      socket.SetStopRequested(0);
    }
    const auto start = Now();
    socket.Close();
    EXPECT_LT(Now() - start, 5000u) << stopFirst;  // the whole header would take 13 s
    EXPECT_EQ(socket.m_bLoopRunning, 0);
  }
}

TEST(FindBytesQuickSearch, Matches) {
  struct Case {
    std::string haystack, pattern;
    int at;  // -1: none
  };
  const Case cases[] = {{"xxxab", "ab", 3}, {"abxxx", "ab", 0}, {"xxxa", "ab", -1}, {"a", "ab", -1},
                        {"", "", 0},        {"abc", "", 0},     {"--b\r\n--b", "--b", 0},
                        {"aaaaab", "aab", 3}, {std::string("x\0yz", 4), std::string("\0y", 2), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.haystack + " / " + c.pattern);
    // The haystack in a buffer of exactly its size, so that a read past it is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.haystack.size() + 1]);
    std::memcpy(exact.get(), c.haystack.data(), c.haystack.size());
    std::size_t table[256];
    bool ready = false;
    const auto* hit = FindBytesQuickSearch(c.haystack.size(), reinterpret_cast<const std::uint8_t*>(c.pattern.data()),
                                           c.pattern.size(), table, &ready, exact.get());
    EXPECT_EQ(hit ? hit - exact.get() : -1, c.at);
  }
  std::size_t table[256];
  const std::uint8_t text[] = {'a', 'b'};
  EXPECT_EQ(FindBytesQuickSearch(2, nullptr, 1, table, nullptr, text), nullptr);
  EXPECT_EQ(FindBytesQuickSearch(2, text, 1, nullptr, nullptr, text), nullptr);
  bool ready = false;
  EXPECT_EQ(FindBytesQuickSearch(2, text + 1, 1, table, &ready, text), text + 1);
  EXPECT_TRUE(ready);
  EXPECT_EQ(table['b'], 1u);
  EXPECT_EQ(table['z'], 2u);
}

}  // namespace
