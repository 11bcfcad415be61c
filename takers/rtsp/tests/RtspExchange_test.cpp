// ParseRtspReply against the scripted fake camera on 127.0.0.1: the reply map, status errors,
// replies without a body, a closed connection, a body that does not arrive, and hostile
// content lengths (refused before anything is allocated or read) against the largest accepted.
#include "rtsp/RtspMulticastThread.h"

#include "fakecamera/FakeCamera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using fakecamera::CScript;
using KestraLib::CAudioConfig;
using KestraLib::CMotionConfig;
using KestraLib::CNetworkConfig;

// Each header in `lines` must end with its own CRLF, because the CRLF added after it forms the
// blank line that ends the header. No Content-Length is added: a test that wants its body read
// names the length itself.
std::string Reply(const std::string& status, const std::string& lines, const std::string& body = "") {
  return "RTSP/1.0 " + status + "\r\nCSeq: 1\r\n" + lines + "\r\n" + body;
}

// A fake camera and the thread object under test, joined by a real TCP connection. The scripts
// open with a reply, since the camera reads the first request before the first step; ReadRequest
// stands for the second request and later ones.
class CExchange {
 public:
  explicit CExchange(const CScript& script, bool multicast = false, unsigned timeoutMs = 5000)
      : m_camera({}, script),
        m_thread(std::make_unique<CRtspMulticastThread>(CNetworkConfig(L"127.0.0.1", 554, L"admin", L"secret"),
                                                        CMotionConfig(L"H264", L"RTP"), nullptr, CAudioConfig(),
                                                        nullptr)) {
    // The test sets by hand the state that the request builders read. Path and CSeq show up in the
    // request text that ReplyMapTable checks, while the connection below goes to the camera's own
    // port, not to the configured 554.
    m_thread->m_strObjectPath = "/live";
    m_thread->m_nCSeq = 1;
    m_thread->m_bMulticast = multicast;
    auto control = std::make_unique<CRtpMulticastSocket>();
    // Tests in which the camera stays silent pass 300 here, so that they don't wait the full 5
    // seconds.
    control->m_nTimeout = timeoutMs;
    EXPECT_TRUE(control->Create(1, 6, 0));
    EXPECT_TRUE(control->Connect("127.0.0.1", m_camera.Port()));
    m_thread->m_pControl = std::move(control);
  }

  CRtspMulticastThread& Thread() { return *m_thread; }
  fakecamera::CFakeCamera& Camera() { return m_camera; }
  // One full exchange: ParseRtspReply sends the built request, reads the reply and returns its
  // body. Each call on an open connection therefore uses up one reply of the script.
  std::string Options() { return m_thread->ParseRtspReply(m_thread->BuildOptionsRequest("")); }
  // The pairs expected in this file: (0, 0) for no error, type 2 with the RTSP status as the code,
  // and type 1 for failures below the status: -1 closed, 258 timed out, -4 content length refused.
  void ExpectError(int type, int code, const char* name) {
    EXPECT_EQ(m_thread->m_nErrorType, type) << name;
    EXPECT_EQ(m_thread->m_nErrorCode, code) << name;
  }

 private:
  // Declared before the thread so that its port exists when the constructor connects, and so that
  // it is destroyed after the thread's connection.
  fakecamera::CFakeCamera m_camera;
  std::unique_ptr<CRtspMulticastThread> m_thread;
};

// All cases share one connection and compare the whole map, so a key left over from the case
// before fails the test. The last case expects an empty map right after one that filled three
// keys.
TEST(RtspExchange, ReplyMapTable) {
  const struct {
    const char* name;
    // Selects how Transport is read. Unicast takes the ports from server_port and the camera's
    // address as destination, though the header names none; multicast takes destination, ttl and
    // port from the header. A single port fills both entries: 5004 gives port1 and port2 5004.
    bool multicast;
    std::string lines;
    CRtspMulticastThread::ReplyMap map;
  } cases[] = {
      {"session_with_timeout", false, "Session: 4D3C2B1A;timeout=60\r\n", {{"Session", "4D3C2B1A"}, {"timeout", "60"}}},
      {"session_only", false, "Session: 4D3C2B1A\r\n", {{"Session", "4D3C2B1A"}}},
      {"session_timeout_then_more", false, "Session: 77;timeout=30;x=1\r\n", {{"Session", "77"}, {"timeout", "30"}}},
      {"unicast_transport", false,
       "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1234\r\nSession: 9\r\n",
       {{"Session", "9"}, {"destination", "127.0.0.1"}, {"port1", "6970"}, {"port2", "6971"}}},
      {"multicast_single_port", true, "Transport: RTP/AVP;multicast;destination=239.1.2.3;port=5004;ttl=16\r\n",
       {{"destination", "239.1.2.3"}, {"ttl", "16"}, {"port1", "5004"}, {"port2", "5004"}}},
      {"multicast_port_pair_at_end", true, "Transport: RTP/AVP;multicast;ttl=4;destination=232.0.0.9;port=6000-6001\r\n",
       {{"destination", "232.0.0.9"}, {"ttl", "4"}, {"port1", "6000"}, {"port2", "6001"}}},
      {"malformed_port_kept_as_text", false, "Transport: RTP/AVP;server_port=abc\r\n",
       {{"destination", "127.0.0.1"}, {"port1", "abc"}, {"port2", "abc"}}},
      {"no_session_no_transport", false, "Public: OPTIONS\r\n", {}},
  };
  CScript script;
  for (const auto& c : cases) {
    script.push_back(fakecamera::Send(Reply("200 OK", c.lines)));
    script.push_back(fakecamera::ReadRequest());
  }
  CExchange exchange(script);
  for (const auto& c : cases) {
    exchange.Thread().m_bMulticast = c.multicast;
    EXPECT_EQ(exchange.Options(), "") << c.name;
    EXPECT_EQ(exchange.Thread().m_replyMap, c.map) << c.name;
  }
  // Holds for the malformed port too: "abc" is passed on as text and is not recorded as an error.
  exchange.ExpectError(0, 0, "all");
  // The fake stored each request as it was sent.
  ASSERT_TRUE(exchange.Camera().WaitForRequests(std::size(cases), std::chrono::seconds(5)));
  // rfind from position 0 tests only the beginning, so further headers may follow the CSeq line.
  EXPECT_EQ(exchange.Camera().Requests()[0].rfind("OPTIONS rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 1\r\n", 0), 0u);
}

TEST(RtspExchange, StatusErrorsAndARecordedErrorStays) {
  const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
  // The order matters: the success stands between two failures to show that it does not clear 501,
  // while the later 454 and 401 each replace the recorded code.
  CExchange exchange({fakecamera::Send(Reply("501 Not Implemented", "")), fakecamera::ReadRequest(),
                      fakecamera::Send(Reply("200 OK", "Content-Type: application/sdp\r\nContent-Length: " +
                                                           std::to_string(sdp.size()) + "\r\n", sdp)),
                      fakecamera::ReadRequest(), fakecamera::Send(Reply("454 Session Not Found", "Session: 1\r\n")),
                      fakecamera::ReadRequest(),
                      fakecamera::Send(Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n")),
                      fakecamera::Hold()});
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(2, 501, "options");
  EXPECT_EQ(exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest()), sdp);
  exchange.ExpectError(2, 501, "describe after options");  // a success keeps the recorded error
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(2, 454, "454");
  EXPECT_TRUE(exchange.Thread().m_replyMap.empty());  // a failed reply fills nothing
  EXPECT_EQ(exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest()), "");
  exchange.ExpectError(2, 401, "401");
}

TEST(RtspExchange, RepliesWithoutABody) {
  // 200 without content-length: an empty body, yet the header's values are taken.
  CExchange exchange({fakecamera::Send(Reply("200 OK", "Session: 5\r\n", "v=0\r\n")), fakecamera::ReadRequest(),
                      fakecamera::Send(Reply("200 OK", "Content-Length: 0\r\n")), fakecamera::Hold()});
  // The five body bytes sent without a length are not returned, and the next exchange on the same
  // connection must still end without an error.
  EXPECT_EQ(exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest()), "");
  EXPECT_EQ(exchange.Thread().m_replyMap, (CRtspMulticastThread::ReplyMap{{"Session", "5"}}));
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(0, 0, "no body");
}

TEST(RtspExchange, ClosedConnection) {
  CExchange exchange({fakecamera::Send(Reply("200 OK", "Session: 5\r\n")), fakecamera::ReadRequest(),
                      fakecamera::Close()});
  EXPECT_EQ(exchange.Options(), "");
  ASSERT_EQ(exchange.Thread().m_replyMap.size(), 1u);
  // The camera closes instead of answering: no reply header, (1, -1).
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(1, -1, "closed");
  // Every later exchange: an empty body, no new error, nothing sent, the map as it was.
  exchange.Thread().m_nErrorType = exchange.Thread().m_nErrorCode = 0;
  // A value that no reply contained, so that a map cleared or filled again would be noticed.
  exchange.Thread().m_replyMap = {{"Session", "kept"}};
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(0, 0, "after close");
  EXPECT_EQ(exchange.Thread().m_replyMap.at("Session"), "kept");
  // The first two requests reached the camera; the third call sent none.
  EXPECT_EQ(exchange.Camera().Requests().size(), 2u);
}

TEST(RtspExchange, NoReplyIsATimeOut) {
  CExchange exchange({fakecamera::Hold()}, false, 300);
  EXPECT_EQ(exchange.Options(), "");
  exchange.ExpectError(1, 258, "silent camera");
}

TEST(RtspExchange, BodyThatDoesNotArriveRecordsNothing) {
  // Nine of the 100 announced bytes arrive, so the read waits for the other 91 until the 300 ms
  // run out. The partial body is dropped, but Session is still taken from the complete header.
  CExchange exchange({fakecamera::Send(Reply("200 OK", "Content-Length: 100\r\nSession: 3\r\n", "only part")),
                      fakecamera::Hold()},
                     false, 300);
  EXPECT_EQ(exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest()), "");
  exchange.ExpectError(0, 0, "short body");
  EXPECT_EQ(exchange.Thread().m_pControl->m_nErrorCode, 258);  // the connection keeps its time-out
  EXPECT_EQ(exchange.Thread().m_replyMap.at("Session"), "3");
}

TEST(RtspExchange, HostileContentLengthsAreRefused) {
  // A negative length, one byte above the 16 MiB limit (16777216), and a number too large for 64
  // bits. Each gets a new connection, since a recorded error would outlast its case.
  for (const char* length : {"-1", "16777217", "99999999999999999999"}) {
    CExchange exchange({fakecamera::Send(Reply("200 OK", std::string("Content-Length: ") + length + "\r\n", "v=0")),
                        fakecamera::Hold()});
    EXPECT_EQ(exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest()), "") << length;
    exchange.ExpectError(1, -4, length);
    // Nothing was allocated for it: the receive buffer keeps the size of a connected socket.
    EXPECT_EQ(exchange.Thread().m_pControl->m_nBufferSize, 1048576) << length;
  }
}

TEST(RtspExchange, LargestContentLengthIsAccepted) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kestra-rtsp-body-" + std::to_string(::getpid()));
  std::string body(16 * 1024 * 1024, 'b');
  // Marks each 4096-byte block with a letter from a to z in turn (offset 8192 gets 'c'), so that
  // lost or misplaced blocks show up in the comparison.
  for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + i / 4096 % 26);
  std::ofstream(file, std::ios::binary) << body;
  {
    // The header goes out alone and the file follows as its body. The inner scope ends the camera
    // before the file is removed.
    CExchange exchange({fakecamera::Send(Reply("200 OK", "Content-Length: 16777216\r\n")), fakecamera::SendFile(file),
                        fakecamera::Hold()});
    const std::string got = exchange.Thread().ParseRtspReply(exchange.Thread().BuildDescribeRequest());
    EXPECT_EQ(got.size(), body.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two 16 MiB strings.
    EXPECT_TRUE(got == body);
    exchange.ExpectError(0, 0, "16 MiB");
  }
  std::filesystem::remove(file);
}

}  // namespace
