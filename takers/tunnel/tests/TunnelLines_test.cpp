// The request texts of the first-generation camera lines built from the tunnel session, one table
// per line.
#include "tunnel/RtspOverHttpThread.h"

#include "media/base64.h"
#include "net/SocketHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using tunnel::CRtspOverHttpThread;
using tunnel::CTunnelLine;

// Prepares a session without connecting it. The line and the options are set before ReadOptions
// runs. The cookie is then a fixed text, so the requests can be compared word for word. The
// options come by value because keys are added here.
std::unique_ptr<CRtspOverHttpThread> MakeLine(CTunnelLine line, CRtspOverHttpThread::OptionMap options) {
  KestraLib::CNetworkConfig network(L"cam.example", 8080, L"user", L"pw");
  KestraLib::CMotionConfig motion(KestraLib::CMotionConfig(L"H264", L"RtpOverHttp", 50, 640, 480), 640, 480);
  auto thread = std::make_unique<CRtspOverHttpThread>(network, motion, nullptr, KestraLib::CAudioConfig(), nullptr);
  thread->m_line = line;
  options[L"overhttp"] = L"true";
  // Second-generation options that the first generation does not read.
  options[L"HTTPVersion"] = L"1.0";
  options[L"RTSPUseIPAddress"] = L"true";
  options[L"RTSPSETUPTransport"] = L"RTP/AVP;unicast";
  thread->SetKeyValues(options, 1);
  thread->ReadOptions();
  thread->m_strCookie = "12345";
  return thread;
}

// Undoes the Base64 form in which the RTSP requests travel on the POST side. Line breaks are taken
// out first, so the result does not depend on where the encoder wraps its lines. The GET request
// is plain text and does not pass through here.
std::string Plain(const std::string& encoded) {
  std::string joined;
  for (char c : encoded)
    if (c != '\r' && c != '\n') joined += c;
  const auto bytes = Base64Decode(joined);
  return std::string(bytes.begin(), bytes.end());
}

// The Base64 of the user and password from MakeLine, joined by a colon.
const std::string kBasic = "Authorization: Basic dXNlcjpwdw==\r\n";

struct Requests {
  std::string get, options, describe, setup, play, teardown;
};

// The order of the calls is part of the expected texts: each RTSP request takes the next CSeq,
// from 1 for OPTIONS to 5 for TEARDOWN, while the GET takes none. Call it once on a new session.
Requests Build(CRtspOverHttpThread& t) {
  Requests r;
  r.get = t.BuildGetRequest();
  r.options = Plain(t.BuildOptions());
  r.describe = Plain(t.BuildDescribe());
  // No session exists before SETUP is answered, so its session text is empty; PLAY and TEARDOWN
  // carry 77.
  r.setup = Plain(t.BuildSetup("", "track1"));
  r.play = Plain(t.BuildPlay("77", "track1"));
  r.teardown = Plain(t.BuildTeardown("77", "track1"));
  return r;
}

TEST(TunnelLines, FirstGeneration) {
  auto t = MakeLine(CTunnelLine::kFirst, {{L"object", L"/live"}});
  const Requests r = Build(*t);
  EXPECT_EQ(r.get, "GET /live HTTP/1.1\r\nx-sessioncookie: 12345\r\nUser-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\n"
                   "Cache-Control: no-cache\r\n" + kBasic + "\r\n");
  EXPECT_EQ(r.options, "OPTIONS /live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\nAccept: application/sdp\r\n" + kBasic + "\r\n");
  EXPECT_EQ(r.describe, "DESCRIBE rtsp://cam.example/live RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n"
                        "Accept: application/sdp\r\n" + kBasic + "\r\n");
  // The track name is joined to the SETUP address with a slash. PLAY gets the same name but
  // addresses the whole presentation, and TEARDOWN uses the path without scheme and host.
  EXPECT_EQ(r.setup, "SETUP rtsp://cam.example/live/track1 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: BinaryTaker\r\n"
                     "Transport: RTP/AVP/TCP;unicast\r\n" + kBasic + "\r\n");
  EXPECT_EQ(r.play, "PLAY rtsp://cam.example/live RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n" + kBasic +
                    "Session: 77\r\n\r\n");
  EXPECT_EQ(r.teardown, "TEARDOWN /live/track1 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: BinaryTaker\r\n" + kBasic +
                        "Session: 77\r\n\r\n");
  // The POST declares the encoded request's real length; PLAY takes an absolute control address.
  EXPECT_NE(t->BuildPostBody(std::string(42, 'x')).find("Content-Length: 42\r\n\r\n"), std::string::npos);
  // rfind from position 0 can match only at the start, so a result of 0 means the text begins this
  // way. The later CSeq is left out of the comparison.
  EXPECT_EQ(Plain(t->BuildPlay("77", "rtsp://other/x")).rfind("PLAY rtsp://other/x RTSP/1.0\r\n", 0), 0u);
  EXPECT_FALSE(t->m_bSendRr);
  EXPECT_FALSE(t->m_bSendGetParameter);
}

TEST(TunnelLines, PanasonicH264) {
  // The channel is appended to the object in the GET and RTSP addresses: /nphMpeg4 and /g726 give
  // /nphMpeg4/g726.
  auto t = MakeLine(CTunnelLine::kPanasonicH264, {{L"object", L"/nphMpeg4"}, {L"channel", L"/g726"}});
  const Requests r = Build(*t);
  EXPECT_EQ(r.get, "GET /nphMpeg4/g726 HTTP/1.1\r\nx-sessioncookie: 12345\r\nUser-Agent: BinaryTaker\r\n"
                   "Host: cam.example\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n" + kBasic + "\r\n");
  // Only the request line is compared here, up to the first line break.
  EXPECT_EQ(r.options.substr(0, r.options.find("\r\n")), "OPTIONS /nphMpeg4/g726 RTSP/1.0");
  EXPECT_EQ(r.describe.substr(0, r.describe.find("\r\n")), "DESCRIBE rtsp://cam.example/nphMpeg4/g726 RTSP/1.0");
  EXPECT_EQ(r.play.substr(0, r.play.find("\r\n")), "PLAY rtsp://cam.example/nphMpeg4/g726 RTSP/1.0");
  EXPECT_EQ(r.teardown.substr(0, r.teardown.find("\r\n")), "TEARDOWN /nphMpeg4/g726/track1 RTSP/1.0");
  EXPECT_TRUE(t->m_bSendGetParameter);
  // In milliseconds, so 30 seconds.
  EXPECT_EQ(t->m_nKeepAliveMs, 30000);
  // Compared without Plain, because this builder returns clear text. Its address has the object
  // without the channel, and its CSeq is 6 because Build has used 1 to 5.
  EXPECT_EQ(t->BuildGetParameter("77"), "GET_PARAMETER rtsp://cam.example/nphMpeg4 RTSP/1.0\r\nCSeq: 6\r\nSession: 77\r\n"
                                        "User-Agent: BinaryTaker\r\nAccept: application/sdp\r\n\r\n");
}

// This line writes port 80 into its RTSP addresses although the connection uses 8080, and TEARDOWN
// names no port at all. PLAY also asks for a range from 0.
TEST(TunnelLines, Sanyo) {
  auto t = MakeLine(CTunnelLine::kSanyo, {{L"object", L"/cgi-bin/rtsp"}});
  const Requests r = Build(*t);
  const std::string mac = GetLocalMacAddress();
  ASSERT_EQ(mac.size(), 12u);
  // Twelve zeros mean that no address was found; the session keeps that as an empty string. The
  // test therefore holds on machines with and without a network card.
  EXPECT_EQ(t->m_strMac, mac == "000000000000" ? std::string() : mac);
  // The cookie is the MAC, a blank and the session cookie. With an empty MAC two blanks follow the
  // colon, and this search text takes the same form.
  EXPECT_NE(r.get.find("\r\nx-sessioncookie: " + t->m_strMac + " 12345\r\n"), std::string::npos);
  EXPECT_EQ(r.options, "OPTIONS rtsp://cam.example:80/cgi-bin/rtsp RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\n" +
                           kBasic + "\r\n");
  EXPECT_EQ(r.describe, "DESCRIBE rtsp://cam.example:80/cgi-bin/rtsp RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n" +
                            kBasic + "\r\n");
  EXPECT_EQ(r.setup.substr(0, r.setup.find("\r\n")), "SETUP rtsp://cam.example:80/cgi-bin/rtsp/track1 RTSP/1.0");
  EXPECT_EQ(r.play, "PLAY rtsp://cam.example:80/cgi-bin/rtsp RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n" + kBasic +
                        "Session: 77\r\nRange: npt=0.000-\r\n\r\n");
  EXPECT_EQ(r.teardown.substr(0, r.teardown.find("\r\n")), "TEARDOWN rtsp://cam.example/cgi-bin/rtsp/track1 RTSP/1.0");
  // The empty-MAC form: a blank before the cookie.
  t->m_strMac.clear();
  // The request is built from the member at the time of the call, so clearing it is enough to get
  // the other form.
  EXPECT_NE(t->BuildGetRequest().find("\r\nx-sessioncookie:  12345\r\n"), std::string::npos);
}

TEST(TunnelLines, LocalMacAddressIsTwelveUpperCaseHexDigits) {
  const std::string mac = GetLocalMacAddress();
  ASSERT_EQ(mac.size(), 12u);
  // Twelve zeros pass too, so this holds on a machine without a usable interface.
  for (char c : mac) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << mac;
}

}  // namespace

#include "fakecamera/FakeCamera.h"

namespace {

// A session that can really connect, unlike the one from MakeLine: it gets the fake camera's port
// and a five-second time-out. The two getwidth keys mark the text before and after the number, so
// "W=1280&H=960" gives 1280.
std::unique_ptr<CRtspOverHttpThread> PanasonicAt(int port) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pw");
  network.SetTimeout(5);
  KestraLib::CMotionConfig motion(KestraLib::CMotionConfig(L"H264", L"RtpOverHttp", 50, 640, 480), 640, 480);
  auto thread = std::make_unique<CRtspOverHttpThread>(network, motion, nullptr, KestraLib::CAudioConfig(), nullptr);
  thread->m_line = CTunnelLine::kPanasonicH264;
  thread->SetKeyValues({{L"overhttp", L"true"}, {L"object", L"/nph"}, {L"obj_getwidth", L"/cgi/width"},
                        {L"getwidth_key_start", L"W="}, {L"getwidth_key_end", L"&"}},
                       1);
  thread->ReadOptions();
  return thread;
}

// An answer without content counts as success with width 0. A refusal returns false, with error
// kind 2 and the HTTP status as the code.
TEST(TunnelLines, PanasonicPictureWidthQuery) {
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    int width, errorKind, errorCode;
  };
  const Case cases[] = {
      {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nW=1280&H=960", true, 1280, 0, 0},
      {"no_content", "HTTP/1.1 204 No Content\r\n\r\n", true, 0, 0, 0},
      {"refused", "HTTP/1.1 403 Forbidden\r\n\r\n", false, 0, 2, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new camera for each case, so its request list holds this case's query alone. It sends the
    // answer and closes.
    fakecamera::CFakeCamera camera({{"/cgi/width", {fakecamera::Send(c.answer), fakecamera::Close()}}});
    auto t = PanasonicAt(camera.Port());
    EXPECT_EQ(t->QueryPictureWidth(), c.ok);
    EXPECT_EQ(t->PictureWidth(), c.width);
    EXPECT_EQ(t->m_nErrorKind, c.errorKind);
    EXPECT_EQ(t->m_nErrorCode, c.errorCode);
    // One request also means that a refusal is not retried. The assertion guards the index below.
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0], "GET /cgi/width HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\n"
                                    "Authorization: Basic dXNlcjpwdw==\r\n\r\n");
  }
}

}  // namespace

#include "netns/NetNamespace.h"

namespace {

// With only lo up: "000000000000", and the Sanyo cookie's empty-MAC form.
TEST(TunnelLines, SanyoWithOnlyLoopbackUp) {
  // Must come before the address is read and the session is made, since both results depend on the
  // interfaces that are up.
  KESTRA_IN_OWN_NETNS();
  EXPECT_EQ(GetLocalMacAddress(), "000000000000");
  auto t = MakeLine(CTunnelLine::kSanyo, {{L"object", L"/cgi-bin/rtsp"}});
  // The session has turned the twelve zeros into an empty string.
  EXPECT_TRUE(t->m_strMac.empty());
  EXPECT_NE(t->BuildGetRequest().find("\r\nx-sessioncookie:  12345\r\n"), std::string::npos);
}

}  // namespace
