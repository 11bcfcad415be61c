// CMyLockedSocket against the fake camera on 127.0.0.1: header parsing, connections, the
// proxy path, hostile lengths and the waits.
#include "SocketTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "testproxy/Tinyproxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace fakecamera;
using nettest::Body;
using nettest::CHttpLockedSocket;
using nettest::CTimeoutScope;
using nettest::Exchange;
using nettest::Now;
using nettest::WaitReady;

using nettest::CClosedPort;

// Runs each table case against its own camera and socket, so no header, status or body can carry
// over from the case before.
TEST(MyLockedSocketHeader, AnswersParseAsTheCameraSentThem) {
  CTimeoutScope timeout(10000);  // no time-out is tested: room for a slow fake camera
  for (const nettest::HeaderCase& c : nettest::HeaderCases()) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({Send(c.answer), Hold()});
    CHttpLockedSocket socket;
    // The planted text shows that parsing overwrites the reason: a case whose status line leaves
    // the reason untouched would still read "old" and fail.
    socket.m_strReason = "old";
    ASSERT_EQ(Exchange(socket, camera.Port()), 0);
    EXPECT_TRUE(socket.headerRead);
    EXPECT_EQ(socket.m_nStatusCode, c.status);
    EXPECT_EQ(socket.m_strReason, c.reason);
    EXPECT_EQ(socket.m_headers, c.headers);
    // The body is compared only when the case expects one or announces a length; for the other
    // cases it is left unchecked.
    if (!c.body.empty() || c.headers.count("content-length")) {
      EXPECT_EQ(Body(socket), c.body);
    }
    EXPECT_EQ(socket.m_nErrorCode, 0);
    socket.Close();
  }
}

TEST(MyLockedSocketHeader, HeaderWithoutEndIsRefusedWithItsText) {
  CTimeoutScope timeout(2000);
  // The status line with its line end is 17 characters, so the text is 10241 long, one more than
  // the 10240 the header read keeps. No blank line ever comes, and the refusal must leave exactly
  // the first 10240 characters in m_strRawHeader.
  const std::string junk = "HTTP/1.1 200 OK\r\n" + std::string(10241 - 17, 'x');
  CFakeCamera camera({Send(junk), Hold()});
  CHttpLockedSocket socket;
  Exchange(socket, camera.Port());
  EXPECT_FALSE(socket.headerRead);
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 1460);
  EXPECT_EQ(socket.m_strRawHeader, junk.substr(0, 10240));
}

TEST(MyLockedSocketHeader, HeaderThatDoesNotEndInTimeIsRefused) {
  CTimeoutScope timeout(1000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nA: b\r\n"), Hold()});
  CHttpLockedSocket socket;
  const auto start = Now();
  // No response wait: its own time-out, which may end after the read's, would write 258.
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  socket.Send("GET /a HTTP/1.1\r\n\r\n", 0, 0);
  ASSERT_TRUE(WaitReady(socket));
  // Ended by the 1 s time-out, far below the 30 s default (the camera's own start-up and
  // scheduling on a busy machine come on top of the second).
  EXPECT_LT(Now() - start, 10000u);
  // A header that runs out of time gives the same 1460 as one that grows too long, not the 258 of
  // a timed-out wait. The part that did arrive stays readable in m_strRawHeader.
  EXPECT_EQ(socket.m_nErrorCode, 1460);
  EXPECT_EQ(socket.m_strRawHeader, "HTTP/1.1 200 OK\r\nA: b\r\n");
}

TEST(MyLockedSocketHeader, StatusLineCheck) {
  CTimeoutScope timeout(2000);
  // The header is complete and well formed apart from its protocol name, so the two runs differ
  // only through m_bCheckStatusLine. With the check on it is refused with 1460 and its text kept;
  // with it off the status and headers parse as usual.
  const std::string rtsp = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
  for (int check : {1, 0}) {
    SCOPED_TRACE(check);
    CFakeCamera camera({Send(rtsp), Hold()});
    CHttpLockedSocket socket;
    socket.m_bCheckStatusLine = check;
    Exchange(socket, camera.Port());
    if (check) {
      EXPECT_FALSE(socket.headerRead);
      EXPECT_EQ(socket.m_nErrorCode, 1460);
      EXPECT_EQ(socket.m_strRawHeader, rtsp);
    } else {
      EXPECT_TRUE(socket.headerRead);
      EXPECT_EQ(socket.m_nStatusCode, 200);
      EXPECT_EQ(socket.GetHeader("cseq"), "1");
    }
  }
}

TEST(MyLockedSocketHeader, AnswerSplitIntoSingleBytes) {
  CTimeoutScope timeout(2000);
  // Line ends, the closing blank line and the body can all fall across separate reads, so the
  // parser has to find the end of the header in the collected text and not in a single read.
  CFakeCamera camera({Trickle("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz", 1), Hold()});
  CHttpLockedSocket socket;
  ASSERT_EQ(Exchange(socket, camera.Port()), 0);
  EXPECT_EQ(socket.m_nStatusCode, 200);
  EXPECT_EQ(Body(socket), "xyz");
}

// Bounds leave a loaded sanitizer run seconds of room against the waits they rule out.
TEST(MyLockedSocketConnection, RefusedPortGivesPendingConnectError) {
  // The time-out is set well above the 5 s bound below, so that staying under the bound can only
  // mean the refusal itself ended the connect.
  CTimeoutScope timeout(20000);
  CClosedPort closed;
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  const auto start = Now();
  EXPECT_FALSE(socket.Connect("127.0.0.1", closed.Port()));
  EXPECT_LT(Now() - start, 5000u);  // refused, not timed out
  EXPECT_EQ(socket.m_nErrorType, 1);
  // This class reports the still pending connect, 10035, where the TLS socket reports the refusal
  // itself as 10061. Callers that tell the two apart depend on this difference.
  EXPECT_EQ(socket.m_nErrorCode, 10035);
  // A failed Connect also gives up the socket handle, so another attempt on this object has to
  // start with Create.
  EXPECT_EQ(socket.m_hSocket, platform::INVALID_SOCKET);
}

TEST(MyLockedSocketConnection, UnknownHostIsRefused) {
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  EXPECT_FALSE(socket.Connect("", 80));
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 11001);
}

TEST(MyLockedSocketConnection, SilentCameraTimesOut) {
  CTimeoutScope timeout(2000);
  CFakeCamera camera({NoRead()});
  CHttpLockedSocket socket;
  const auto start = Now();
  EXPECT_EQ(Exchange(socket, camera.Port()), 258);
  const auto took = Now() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 3900u);  // one wait of 2000 ms, not two, with room for a loaded machine
  EXPECT_EQ(socket.m_nErrorType, 1);
}

TEST(MyLockedSocketConnection, PeerClosingWithoutAnswer) {
  CTimeoutScope timeout(1000);
  CFakeCamera camera({Close()});
  CHttpLockedSocket socket;
  const auto start = Now();
  // The closed connection shows in the result, -1 in place of 258, but not in the speed: the wait
  // still lasts the whole 1000 ms. By its end the socket has been closed once and the receive
  // thread has stopped.
  EXPECT_EQ(Exchange(socket, camera.Port()), -1);
  EXPECT_GE(Now() - start, 1000u);
  EXPECT_EQ(socket.closes, 1);
  EXPECT_EQ(socket.m_bThreadRunning, 0);
}

TEST(MyLockedSocketConnection, PeerClosingAfterTheHeader) {
  CTimeoutScope timeout(1000);
  // Three of the 100 announced bytes arrive before the close, so the header succeeds and the body
  // read has to fail with those three still in the buffer.
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"), Close()});
  CHttpLockedSocket socket;
  const auto start = Now();
  // The result is ignored because the response wait and the body read run on the same 1 s time-out
  // and either may end first. WaitReady then makes sure the receive thread is done before its
  // results are checked.
  Exchange(socket, camera.Port());
  ASSERT_TRUE(WaitReady(socket));
  EXPECT_TRUE(socket.headerRead);
  EXPECT_FALSE(socket.bodyRead);
  EXPECT_EQ(socket.m_nErrorCode, 258);  // the held bytes keep it from being a closed socket
  EXPECT_LT(Now() - start, 10000u);  // the 1 s time-out, far below the 30 s default
  EXPECT_EQ(Body(socket), "abc");
}

TEST(MyLockedSocketConnection, ResetGivesConnectionReset) {
  CTimeoutScope timeout(2000);
  // The pause gives the client time to read the header before the reset; a reset that came first
  // could fail the header read instead of the body read tested here.
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789"), Sleep(100), Reset()});
  CHttpLockedSocket socket;
  Exchange(socket, camera.Port());
  EXPECT_TRUE(socket.headerRead);
  EXPECT_FALSE(socket.bodyRead);
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 10054);
}

TEST(MyLockedSocketConnection, ReceiveGrowsTheBufferAndKeepsHeldBytes) {
  CTimeoutScope timeout(2000);
  std::string body(2000000, '\0');
  // The second term shifts the pattern by one every 2048 bytes: index 0 gives 0, index 2048 gives
  // 1. A block copied to the wrong place while the buffer grows would therefore not match.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + (i >> 11));
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + body), Hold()});
  CHttpLockedSocket socket;
  ASSERT_EQ(Exchange(socket, camera.Port()), 0);
  EXPECT_TRUE(socket.bodyRead);
  // The buffer becomes the announced length plus 100. Body bytes that came in together with the
  // header are already held by then and must survive the move to the larger buffer.
  EXPECT_EQ(socket.m_nBufferSize, 2000100);
  ASSERT_EQ(socket.m_nDataLength, 2000000);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 2 MB each.
  EXPECT_TRUE(Body(socket) == body);
}

TEST(MyLockedSocketConnection, SendWithLengthZeroSendsTheText) {
  CTimeoutScope timeout(2000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\n\r\n"), Hold()});
  CHttpLockedSocket socket;
  ASSERT_EQ(Exchange(socket, camera.Port(), "GET /zero HTTP/1.1\r\nHost: x\r\n\r\n"), 0);
  ASSERT_TRUE(camera.WaitForRequests(1, std::chrono::seconds(2)));
  // The match is exact, so a request cut short or sent with its terminating null would fail.
  EXPECT_EQ(camera.Requests()[0], "GET /zero HTTP/1.1\r\nHost: x\r\n\r\n");
}

TEST(MyLockedSocketConnection, SendThatWouldBlockIsRetriedWithTheSameBytes) {
  CTimeoutScope timeout(5000);
  // 24 MiB is meant to exceed what the socket buffers take at once, so Send has to go on after a
  // partial or blocked write. The mixed byte pattern exposes a retry that resumes at the wrong
  // offset.
  std::string body(24 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i ^ (i >> 8) ^ (i >> 17));
  const std::string request = "POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  CFakeCamera camera({Sleep(300), Send("HTTP/1.1 200 OK\r\n\r\n"), Hold()});
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  // Send reports the full size only once all pieces are handed over, and a write that would block
  // on the way must leave no error code behind.
  EXPECT_EQ(socket.Send(request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
  EXPECT_EQ(socket.m_nErrorCode, 0);
  ASSERT_TRUE(camera.WaitForRequests(1, std::chrono::seconds(5)));
  EXPECT_TRUE(camera.Requests()[0] == request);
}

TEST(MyLockedSocketProxy, ProxyListParsing) {
  CHttpLockedSocket socket;
  // Only entries with a host, one colon and a port survive, in their order. "bad" has no colon,
  // "x:y:z" has one too many, ":5" lacks the host, "h:" lacks the port, and the empty entry is
  // dropped.
  socket.SetProxyServerList("a:1|bad|127.0.0.1:8080|x:y:z||:5|h:");
  ASSERT_EQ(socket.m_proxies.size(), 2u);
  EXPECT_EQ(socket.m_proxies[0].host, "a");
  EXPECT_EQ(socket.m_proxies[0].port, 1);
  EXPECT_EQ(socket.m_proxies[1].host, "127.0.0.1");
  EXPECT_EQ(socket.m_proxies[1].port, 8080);
  // Setting the list again replaces the earlier entries instead of adding to them.
  socket.SetProxyServerList("");
  EXPECT_TRUE(socket.m_proxies.empty());
}

TEST(MyLockedSocketProxy, SendViaProxyThroughTinyproxy) {
  CTimeoutScope timeout(10000);  // no time-out is tested: room for a slow proxy
  testproxy::CTinyproxy proxy;
  ASSERT_TRUE(proxy.Running()) << "tinyproxy did not start";
  CFakeCamera camera({{"/cgi/pic", {Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), Close()}}});
  CClosedPort dead;
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  // The dead port comes first, so Connect has to move on to the next usable entry; the malformed
  // one in between is already dropped by the parser.
  socket.SetProxyServerList("127.0.0.1:" + std::to_string(dead.Port()) + "|bad|127.0.0.1:" + std::to_string(proxy.Port()));
  ASSERT_EQ(socket.m_proxies.size(), 2u);
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  // After a connect through a proxy m_nPort holds the proxy's port, not the camera's.
  EXPECT_EQ(socket.m_nPort, proxy.Port());
  // The flag and the buffer are reset before the send. Done afterwards, the reset could wipe out
  // an answer that had already arrived, and the wait would run to its time-out.
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  const std::string request = "GET /cgi/pic HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string absolute = "http://127.0.0.1:" + std::to_string(camera.Port());
  // The returned count includes the scheme, host and port put in front of the path. With a
  // five-digit camera port that is 42 bytes of request plus 22, so 64.
  EXPECT_EQ(socket.SendViaProxy(request.c_str(), 0, 0), static_cast<int>(request.size() + absolute.size()));
  ASSERT_EQ(socket.WaitForResponse(), 0);
  EXPECT_EQ(socket.m_nStatusCode, 200);
  EXPECT_EQ(Body(socket), "hello");
  socket.Close();
  ASSERT_TRUE(camera.WaitForRequests(1, std::chrono::seconds(10)));
  // The camera must see the plain path again. The comparison stops before the minor version, which
  // the proxy may rewrite.
  EXPECT_EQ(camera.Requests()[0].rfind("GET /cgi/pic HTTP/1.", 0), 0u);
  const std::string line = "GET " + absolute + "/cgi/pic HTTP/1.1";
  // The proxy writes its log in its own time, so the line is looked for over up to 10 s, 500 tries
  // 20 ms apart.
  for (int i = 0; i < 500 && proxy.Log().find(line) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(proxy.Log().find(line), std::string::npos) << proxy.Log();
}

TEST(MyLockedSocketHostile, AnnouncedLengthsPassTheCap) {
  // No time-out is tested: the accepted 16 MiB come from a camera that may be slow to send them,
  // and a response wait that ended first would write its own 258 beside the read's code.
  CTimeoutScope timeout(10000);
  for (const nettest::AnnouncedLength& c : nettest::AnnouncedLengths()) {
    SCOPED_TRACE(c.length);
    const std::string header = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.length + "\r\n\r\n";
    // A refused length is followed by only three bytes, because the refusal must come from the
    // number alone, before any body is awaited.
    CFakeCamera camera({Send(header + (c.accepted ? std::string(16777216, 'z') : std::string("abc"))), Hold()});
    CHttpLockedSocket socket;
    Exchange(socket, camera.Port());
    ASSERT_TRUE(WaitReady(socket));
    EXPECT_TRUE(socket.headerRead);
    if (c.accepted) {
      EXPECT_TRUE(socket.bodyRead);
      EXPECT_EQ(socket.m_nDataLength, 16777216);
      EXPECT_EQ(socket.m_nBufferSize, 16777216 + 100);
    } else {
      EXPECT_FALSE(socket.bodyRead);
      EXPECT_EQ(socket.m_nErrorType, 1);
      EXPECT_EQ(socket.m_nErrorCode, -4);
      // The buffer is still 1 MiB, so the length was refused before anything was allocated for it.
      EXPECT_EQ(socket.m_nBufferSize, 1048576);
    }
  }
}

TEST(MyLockedSocketWaits, StopRequestEndsWaitingReads) {
  CTimeoutScope timeout(30000);
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header ? "header read" : "Receive");
    // Each answer stops short at a different stage: the first lacks the blank line that ends the
    // header, the second brings 2 of 100 body bytes.
    CFakeCamera camera({Send(header ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"), Hold()});
    CHttpLockedSocket socket;
    ASSERT_TRUE(socket.Create(1, 6, 0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
    socket.Send("GET / HTTP/1.1\r\n\r\n", 0, 0);
    if (!header) {
      // The stop must hit Receive, so the test first waits until the header has been read.
      const auto headerDeadline = Now() + 20000;
      while (!socket.headerRead && Now() < headerDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(socket.headerRead);
    }
    // Room for the read to reach its wait; a stop before it gives the same answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Now();
    socket.SetStopRequested(1);
    const int waited = socket.WaitForResponse();
    // Both results are valid: 0 when the receive thread finished its answer before this wait
    // looked, 258 when the wait itself saw the stop.
    EXPECT_TRUE(waited == 0 || waited == 258) << waited;
    // The stop request stays in force, so a second wait must also return at once, either with the
    // answer ready or with the flag still unset.
    EXPECT_TRUE(socket.WaitForResponse() == 0 || socket.m_bResponseReady == 0);
    EXPECT_LT(Now() - start, 5000u);  // at the stop, not at the 30 s time-out
    EXPECT_EQ(socket.m_nErrorCode, 258);
    EXPECT_EQ(socket.headerRead, !header);
  }
}

TEST(MyLockedSocketWaits, TimedOutWaitLeavesWouldBlock) {
  CTimeoutScope timeout(300);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"), Hold()});
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  // Set before the request goes out, so the receive thread cannot take the answer first. Receive
  // then runs on this thread, where the last error is read afterwards.
  socket.m_bReadSuppressed = 1;  // the receive thread leaves the answer to this thread
  socket.Send("GET / HTTP/1.1\r\n\r\n", 0, 0);
  ASSERT_TRUE(socket.ReadHttpResponseHeader());
  // Cleared so that the 10035 below can only come from this Receive. The object records the
  // time-out as 258, while the last error says that the read would have blocked.
  platform::WSASetLastError(0);
  EXPECT_FALSE(socket.Receive(10));
  EXPECT_EQ(socket.m_nErrorCode, 258);
  EXPECT_EQ(platform::WSAGetLastError(), 10035);
}

std::set<std::string> Tasks() {
  std::set<std::string> tasks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) tasks.insert(task.path().filename());
  return tasks;
}

// Voluntary context switches of the calling thread and of the threads not in `others`.
long VoluntarySwitches(const std::set<std::string>& others) {
  long total = 0;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string id = task.path().filename();
    // The calling thread is itself in the earlier snapshot, so it needs the exception to be
    // counted.
    if (id != self && others.count(id)) continue;
    std::ifstream in(task.path() / "status");
    std::string line;
    // The label must stand at the start of the line, which keeps the nonvoluntary counter out of
    // the sum. It is 24 characters long, and atol skips the blank space before the number.
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
  }
  return total;
}

TEST(MyLockedSocketWaits, IdleReceiveDoesNotPoll) {
  CTimeoutScope timeout(2000);
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"), Hold()});
  CHttpLockedSocket socket;
  // Taken after the camera is built and before Create, so camera threads already running are not
  // counted as the socket's.
  const std::set<std::string> others = Tasks();  // the receive thread is the one made next
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  socket.m_bReadSuppressed = 1;
  socket.Send("GET / HTTP/1.1\r\n\r\n", 0, 0);
  ASSERT_TRUE(socket.ReadHttpResponseHeader());
  // The baseline follows the header read, so connecting, sending and parsing do not count; the
  // difference covers only the 2 s that Receive waits for a body that never comes.
  const long before = VoluntarySwitches(others);
  EXPECT_FALSE(socket.Receive(10));
  const long switches = VoluntarySwitches(others) - before;
  EXPECT_EQ(socket.m_nErrorCode, 258);
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's runtime switches on its own account; 1 ms polls would still make
  // about 2,000.
  EXPECT_LT(switches, 200) << switches;
#else
  EXPECT_LT(switches, 20) << switches;
#endif
}

TEST(MyLockedSocketLifecycle, CloseAndDestroyWithoutCreate) {
  const auto start = Now();
  {
    CHttpLockedSocket never;
  }
  {
    CHttpLockedSocket closed;
    closed.Close();
    // A second Close, and the destructor after it, must find nothing left to do and must not wait
    // for a thread that was never started.
    closed.Close();
  }
  EXPECT_LT(Now() - start, 2000u);  // nothing to wait for
}

TEST(MyLockedSocketLifecycle, CloseEndsAWaitingReceiveThread) {
  CTimeoutScope timeout(30000);
  CFakeCamera camera({Hold()});
  CHttpLockedSocket socket;
  ASSERT_TRUE(socket.Create(1, 6, 0));
  ASSERT_TRUE(socket.Connect("127.0.0.1", camera.Port()));
  // Without a running receive thread the quick Close below would prove nothing.
  EXPECT_EQ(socket.m_bThreadRunning, 1);
  const auto start = Now();
  socket.Close();
  EXPECT_LT(Now() - start, 5000u);  // at the close, not at the 30 s time-out
  // Read directly after Close without any waiting, so Close must not return before the receive
  // thread has ended.
  EXPECT_EQ(socket.m_bThreadRunning, 0);
  EXPECT_EQ(socket.m_hSocket, platform::INVALID_SOCKET);
}

}  // namespace
