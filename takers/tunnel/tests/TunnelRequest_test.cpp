/*
 * Checks the text an RTSP client thread builds for a camera, both as plain RTSP and tunnelled
 * through a GET and POST pair over HTTP. MakeThread turns an option map into a configured but
 * unstarted thread, so the tests call its builders directly on their own thread and compare
 * strings, with no connection involved. The builders share state inside that object: a CSeq
 * counter, the address of the latest request, the session cookie and the authorization scheme.
 * Calls on one object are therefore order-dependent, and each option set gets a fresh object.
 * Other tests cover path selection, cookie creation, the parsing of SETUP reply fields and the
 * switch to Digest.
 */
#include "tunnel/RtspOverHttpThread.h"

#include "media/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using tunnel::CRtspOverHttpThread;

// The order matters: SetKeyValues stores the options, ReadOptions turns them into members such as
// m_bTunnel and m_strPath, and only then is a builder useful. The two null pointers are the video
// and audio callbacks, which building requests does not need.
std::unique_ptr<CRtspOverHttpThread> MakeThread(const CRtspOverHttpThread::OptionMap& options, int quality = 50) {
  KestraLib::CNetworkConfig network(L"cam.example", 8080, L"user", L"pw");
  // High qualities carry no size of their own; the size is added as a camera model does.
  KestraLib::CMotionConfig motion(KestraLib::CMotionConfig(L"H264", L"RtpOverHttp", quality, 640, 480), 640, 480);
  KestraLib::CAudioConfig audio;
  auto thread = std::make_unique<CRtspOverHttpThread>(network, motion, nullptr, audio, nullptr);
  thread->SetKeyValues(options, 1);
  thread->ReadOptions();
  // MakeSessionCookie gives a different value on each call, so a fixed cookie is set to let whole
  // headers be compared as constants.
  thread->m_strCookie = "12345";
  return thread;
}

// Undoes the tunnel encoding so a test can read the request. Line breaks are dropped first because
// they are layout between base64 characters, not data. Without the tunnel the text is already
// plain and comes back unchanged.
std::string Plain(CRtspOverHttpThread& t, const std::string& encoded) {
  if (!t.m_bTunnel) return encoded;
  std::string joined;
  for (char c : encoded)
    if (c != '\r' && c != '\n') joined += c;
  const auto bytes = Base64Decode(joined);
  return std::string(bytes.begin(), bytes.end());
}

// Basic authorization is the base64 of user, colon and password, so this constant has to change
// together with the credentials in MakeThread.
const std::string kBasic = "Authorization: Basic dXNlcjpwdw==\r\n";

TEST(TunnelRequest, GetAndPostHeadersFollowTheOptions) {
  struct Case {
    CRtspOverHttpThread::OptionMap options;
    // Length of the encoded request passed to BuildPostBody. It reaches the header only when
    // RTSPPostContentLength is "0": the second case then announces 10. Without the option 32767 is
    // announced, and "0x100" is read as hexadecimal, giving 256.
    std::size_t encodedLength;
    std::string get, post;
  } cases[] = {
      {{{L"overhttp", L"TRUE"}, {L"object", L"/live"}},
       10,
       "GET /live HTTP/1.0\r\nx-sessioncookie: 12345\r\nUser-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\n"
       "Cache-Control: no-cache\r\n" + kBasic + "\r\n",
       "POST /live HTTP/1.0\r\nContent-Type: application/x-rtsp-tunnelled\r\nx-sessioncookie: 12345\r\n"
       "User-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n" + kBasic +
           "Content-Length: 32767\r\n\r\n"},
      {{{L"overhttp", L"true"}, {L"object", L"/v"}, {L"HTTPVersion", L"1.1"}, {L"HTTPGetAccept", L"application/x-rtsp-tunnelled"},
        {L"RTSPPostContentLength", L"0"}},
       10,
       "GET /v HTTP/1.1\r\nx-sessioncookie: 12345\r\nUser-Agent: BinaryTaker\r\nAccept: application/x-rtsp-tunnelled\r\n"
       "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n" + kBasic + "\r\n",
       "POST /v HTTP/1.1\r\nContent-Type: application/x-rtsp-tunnelled\r\nx-sessioncookie: 12345\r\n"
       "User-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n" + kBasic +
           "Content-Length: 10\r\n\r\n"},
      {{{L"overhttp", L"true"}, {L"object", L"/v"}, {L"RTSPPostContentLength", L"0x100"}},
       10,
       "GET /v HTTP/1.0\r\nx-sessioncookie: 12345\r\nUser-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\n"
       "Cache-Control: no-cache\r\n" + kBasic + "\r\n",
       "POST /v HTTP/1.0\r\nContent-Type: application/x-rtsp-tunnelled\r\nx-sessioncookie: 12345\r\n"
       "User-Agent: BinaryTaker\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n" + kBasic +
           "Content-Length: 256\r\n\r\n"},
  };
  for (const Case& c : cases) {
    auto t = MakeThread(c.options);
    EXPECT_EQ(t->BuildGetRequest(), c.get);
    // The returned text ends at the blank line after the headers; the encoded request itself is
    // not part of it.
    EXPECT_EQ(t->BuildPostBody(std::string(c.encodedLength, 'A')), c.post);
  }
  auto direct = MakeThread({});
  EXPECT_FALSE(direct->m_bTunnel);
  // With no "overhttp" option there is no tunnel, hence no POST header to send.
  EXPECT_EQ(direct->BuildPostBody("x"), "");
}

// CSeq rises by one per built request, whatever the method, so inserting or moving a call inside a
// block shifts the numbers expected after it.
TEST(TunnelRequest, RtspRequestsFollowTheOptions) {
  const CRtspOverHttpThread::OptionMap base = {{L"object", L"/live"}};
  auto with = [&](std::initializer_list<std::pair<const std::wstring, std::wstring>> extra) {
    auto map = base;
    for (const auto& e : extra) map.insert(e);
    return map;
  };
  {
    auto t = MakeThread(base);
    EXPECT_EQ(t->BuildOptions(), "OPTIONS /live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\nAccept: application/sdp\r\n" +
                                     kBasic + "\r\n");
    // The digest address follows the request built last: the bare path after OPTIONS, the full
    // address after DESCRIBE. It has to be read before the next builder runs.
    EXPECT_EQ(t->GetDigestUri(), "/live");
    EXPECT_EQ(t->BuildDescribe(), "DESCRIBE rtsp://cam.example/live RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n"
                                  "Accept: application/sdp\r\n" + kBasic + "\r\n");
    EXPECT_EQ(t->GetDigestUri(), "rtsp://cam.example/live");
    // A relative control name is appended to the base address after a slash, while an absolute
    // one, as in the next call, is used as it stands. An empty session id leaves the Session line
    // out.
    EXPECT_EQ(t->BuildSetup("", "track1"), "SETUP rtsp://cam.example/live/track1 RTSP/1.0\r\nCSeq: 3\r\n"
                                            "User-Agent: BinaryTaker\r\nTransport: RTP/AVP/TCP;unicast\r\n" + kBasic + "\r\n");
    EXPECT_EQ(t->BuildSetup("S1", "rtsp://cam.example/live/track2"),
              "SETUP rtsp://cam.example/live/track2 RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n"
              "Transport: RTP/AVP/TCP;unicast\r\n" + kBasic + "Session: S1\r\n\r\n");
    // The media address is for SETUP only by default.
    EXPECT_EQ(t->BuildPlay("S1", "rtsp://cam.example/live/track2"),
              "PLAY rtsp://cam.example/live RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: BinaryTaker\r\n" + kBasic + "Session: S1\r\n\r\n");
    EXPECT_EQ(t->BuildGetParameter("S1"), "GET_PARAMETER rtsp://cam.example/live RTSP/1.0\r\nCSeq: 6\r\n" + kBasic +
                                              "Session: S1\r\n\r\n");
    EXPECT_EQ(t->BuildTeardown("S1", "track1"), "TEARDOWN /live/track1 RTSP/1.0\r\nCSeq: 7\r\nUser-Agent: BinaryTaker\r\n" +
                                                    kBasic + "Session: S1\r\n\r\n");
  }
  {
    auto t = MakeThread(with({{L"RTSPUseIPAddress", L"true"}, {L"RTSPUseIPPort", L"true"},
                              {L"RTSP_UseMediaAttrURLforSETUPOnly", L"FALSE"}, {L"RTSPSETUPTransport", L"RTP/AVP/TCP;unicast;interleaved=0-1"}}));
    // The cut at 49 takes the 45 characters of the request line, its CR LF and the first two
    // letters of CSeq, so anything extra on the request line would show.
    EXPECT_EQ(t->BuildOptions().substr(0, 49), "OPTIONS rtsp://cam.example:8080/live RTSP/1.0\r\nCS");
    EXPECT_EQ(t->BuildDescribe().substr(0, 48), "DESCRIBE rtsp://cam.example:8080/live RTSP/1.0\r\n");
    const std::string setup = t->BuildSetup("", "track1");
    EXPECT_EQ(setup.substr(0, 54), "SETUP rtsp://cam.example:8080/live/track1 RTSP/1.0\r\nCS");
    EXPECT_NE(setup.find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"), std::string::npos);
    // The path /x differs from the configured /live, which proves that PLAY now takes the media
    // address it is given, without adding the port.
    EXPECT_EQ(t->BuildPlay("S", "rtsp://cam.example/x/track1").substr(0, 38), "PLAY rtsp://cam.example/x/track1 RTSP/");
    EXPECT_EQ(t->BuildTeardown("S", "track1").substr(0, 57), "TEARDOWN rtsp://cam.example:8080/live/track1 RTSP/1.0\r\nCS");
  }
  {
    // The address option alone makes OPTIONS and TEARDOWN use the full form, but port 8080 stays
    // out until RTSPUseIPPort is set too.
    auto t = MakeThread(with({{L"RTSPUseIPAddress", L"true"}}));
    EXPECT_EQ(t->BuildOptions().substr(0, 44), "OPTIONS rtsp://cam.example/live RTSP/1.0\r\nCS");
    EXPECT_EQ(t->BuildTeardown("", "t").substr(0, 45), "TEARDOWN rtsp://cam.example/live/t RTSP/1.0\r\n");
  }
}

TEST(TunnelRequest, TunnelRequestsAreBase64InLinesOf76) {
  auto t = MakeThread({{L"overhttp", L"true"}, {L"object", L"/a/very/long/path/to/make/the/request/long"}});
  const std::string encoded = t->BuildDescribe();
  // Guarantees at least one break; with a request that fits on a single line the loop below would
  // check nothing.
  EXPECT_NE(encoded.find("\r\n"), std::string::npos);
  // With 176 base64 characters the text is 180 long: lines start at 0, 78 and 156. The last search
  // finds no break, so end becomes 180 and the next start, 182, ends the loop.
  for (std::size_t at = 0, line = 0; at <= encoded.size(); ++line) {
    const std::size_t end = std::min(encoded.find("\r\n", at), encoded.size());
    // Only lines followed by a break must be full; the last may be shorter.
    if (end < encoded.size()) {
      EXPECT_EQ(end - at, 76u) << "line " << line;
    }
    at = end + 2;
  }
  EXPECT_EQ(Plain(*t, encoded).substr(0, 9), "DESCRIBE ");
  EXPECT_EQ(encoded.substr(encoded.size() - 2) == "\r\n", false);

  auto one = MakeThread({{L"overhttp", L"true"}, {L"object", L"/a/very/long/path"}, {L"RTSPBase64NoCRLF", L"true"}});
  EXPECT_EQ(one->BuildDescribe().find('\n'), std::string::npos);
  // GET_PARAMETER is returned plain; the session encodes it when it sends it.
  EXPECT_EQ(one->BuildGetParameter("").substr(0, 14), "GET_PARAMETER ");
}

// A path stored under the quality's own key wins over "object", with the size placeholders filled
// from the motion configuration. A missing or empty entry falls back to "object", and quality
// 90000 ignores its own key.
TEST(TunnelRequest, PathFollowsQualityAndSize) {
  struct Case {
    int quality;
    CRtspOverHttpThread::OptionMap options;
    std::string path;
  } cases[] = {
      {90002, {{L"object", L"/base"}, {L"object_90002", L"/q2/[width]x[height]"}}, "/q2/640x480"},
      {90002, {{L"object", L"/base"}, {L"object_90002", L""}}, "/base"},
      {90002, {{L"object", L"/base"}}, "/base"},
      {90000, {{L"object", L"/base"}, {L"object_90000", L"/never"}}, "/base"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeThread(c.options, c.quality)->m_strPath, c.path) << c.quality;
}

TEST(TunnelRequest, SessionCookieForms) {
  auto t = MakeThread({{L"SessionIdHex16", L"true"}});
  ASSERT_TRUE(t->MakeSessionCookie());
  EXPECT_EQ(t->m_strCookie.size(), 16u);
  EXPECT_EQ(t->m_strCookie.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string first = t->m_strCookie;
  ASSERT_TRUE(t->MakeSessionCookie());
  EXPECT_NE(t->m_strCookie, first);
  auto d = MakeThread({});
  ASSERT_TRUE(d->MakeSessionCookie());
  EXPECT_EQ(d->m_strCookie.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LE(d->m_strCookie.size(), 10u);
}

// The session id is trimmed and cut at the semicolon, and an absent timeout reads as -1. A single
// channel, "interleaved=2", serves both RTP and RTCP, while "4-5" gives 4 and 5 even with more
// parameters behind it.
TEST(TunnelRequest, ReplyFields) {
  struct Case {
    std::string session, transport;
    std::string id;
    int timeout, rtp, rtcp;
  } cases[] = {
      {"12345678;timeout=60", "RTP/AVP/TCP;unicast;interleaved=0-1", "12345678", 60, 0, 1},
      {" ABC ", "RTP/AVP/TCP;unicast;interleaved=2", "ABC", -1, 2, 2},
      {"77", "RTP/AVP/TCP;interleaved=4-5;ssrc=1", "77", -1, 4, 5},
  };
  for (const Case& c : cases) {
    tunnel::CRtspSession record(nullptr, "track1", 96, 90000);
    CRtspOverHttpThread::ParseReplyHeaders(c.session, c.transport, record);
    EXPECT_EQ(record.m_strSessionId, c.id);
    EXPECT_EQ(record.m_nTimeout, c.timeout);
    EXPECT_EQ(record.m_nRtpChannel, c.rtp);
    EXPECT_EQ(record.m_nRtcpChannel, c.rtcp);
  }
}

// The challenge has to be parsed before the request is built, since the authorization line is made
// during building. Its uri must equal the address on the request line, here the bare path of
// OPTIONS.
TEST(TunnelRequest, DigestChallengeReplacesBasic) {
  auto t = MakeThread({{L"object", L"/live"}});
  ASSERT_TRUE(t->ParseChallenge(401, "Digest realm=\"cam\", nonce=\"abc\""));
  const std::string options = t->BuildOptions();
  EXPECT_EQ(options.find("Basic"), std::string::npos);
  EXPECT_NE(options.find("Authorization: Digest "), std::string::npos);
  EXPECT_NE(options.find("uri=\"/live\""), std::string::npos);
}

}  // namespace
