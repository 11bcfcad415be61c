// The second generation's requests byte for byte: the RTSP port in the OPTIONS and
// GET_PARAMETER URLs only, PLAY and TEARDOWN with the media-attribute flag on and off,
// GET_PARAMETER without a session; the Digest line (RFC 2617 vector, without qop, MD5-sess,
// opaque); the stream options; the masked trace text.
#include "rtsp/DigestAuth.h"
#include "rtsp/RtspMulticastThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using KestraLib::CAudioConfig;
using KestraLib::CMotionConfig;
using KestraLib::CNetworkConfig;

// Ends with its own CR LF, so the expected texts can append it between the other header lines and
// the Session line or the closing blank line.
constexpr char kBasic[] = "Authorization: Basic YWRtaW46cGFzcw==\r\n";  // admin:pass

// Builds a second-generation object without starting it or giving it a socket. Port 80 of the
// default network settings does not show up in the request URLs; the RTSP port comes from the
// options alone.
std::unique_ptr<CRtspMulticastThread> MakeGen2(const CRtspMulticastThread::ParameterMap& options = {},
                                               const CNetworkConfig& network = CNetworkConfig(L"192.168.0.10", 80, L"admin", L"pass")) {
  auto thread = std::make_unique<CRtspMulticastThread>(network, CMotionConfig(L"H264", L"RTP"), nullptr, CAudioConfig(), nullptr);
  thread->m_bSecondGeneration = true;
  thread->m_strObjectPath = "/live/ch1";
  thread->m_nCSeq = 1;
  // The parameters have to be stored before ReadStreamOptions turns them into fields. With the two
  // calls swapped, the options passed in would not be seen.
  thread->SetModelParameters(options, 1);
  thread->ReadStreamOptions();
  return thread;
}

// Computes the expected hashes with the same CDigestAuth::Md5Hex that the class offers, so the
// tests that use it check what is hashed and in which order; the RFC vector below checks the hash
// itself.
std::string Md5(const std::string& text) {
  std::string hex;
  EXPECT_TRUE(CDigestAuth::Md5Hex(text, hex));
  return hex;
}

// Shows which requests carry the port and which URL PLAY and TEARDOWN name. With the
// media-attribute flag on they name the stream even for an absolute track URL; with it off they
// use the absolute URL, while a relative control still falls back to the stream in PLAY.
TEST(RtspRequestGen2, PortAndMediaAttributeTable) {
  // Each of the two objects counts its own CSeq from 1. The first leaves the flag at its default,
  // on; the second leaves the port at its default, 554, which is not written into URLs.
  auto port8554 = MakeGen2({{L"RTSP_Port", L"8554"}});
  auto trackUrls = MakeGen2({{L"RTSP_UseMediaAttrURLforSETUPOnly", L"False"}});
  const std::string track = "rtsp://192.168.0.10/live/ch1/trackID=1";
  const struct {
    const char* name;
    // The requests are built while the table is initialized, and a braced list is evaluated in
    // order, so the CSeq in each row follows from the rows above it for the same object. A row
    // inserted in the middle shifts the numbers after it.
    std::string request;
    std::string expected;
  } cases[] = {
      {"options_port", port8554->BuildOptionsRequest(""),
       std::string("OPTIONS rtsp://192.168.0.10:8554/live/ch1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kBasic + "\r\n"},
      {"describe_no_port", port8554->BuildDescribeRequest(),
       std::string("DESCRIBE rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kBasic + "\r\n"},
      {"setup_no_port", port8554->BuildSetupRequest("trackID=1", "", 15000),
       std::string("SETUP rtsp://192.168.0.10/live/ch1/trackID=1 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;unicast;client_port=15000-15001\r\n") + kBasic + "\r\n"},
      {"play_flag_on_names_the_stream", port8554->BuildPlayRequest(track, "S9"),
       std::string("PLAY rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n") + kBasic +
           "Session: S9\r\n\r\n"},
      {"teardown_flag_on_names_the_stream", port8554->BuildTeardownRequest(track, "S9"),
       std::string("TEARDOWN rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: BinaryTaker\r\n") + kBasic +
           "Session: S9\r\n\r\n"},
      {"get_parameter_port", port8554->BuildGetParameterRequest("S9"),
       std::string("GET_PARAMETER rtsp://192.168.0.10:8554/live/ch1 RTSP/1.0\r\nCSeq: 6\r\n") + kBasic +
           "Session: S9\r\n\r\n"},
      {"get_parameter_without_session", port8554->BuildGetParameterRequest(""),
       std::string("GET_PARAMETER rtsp://192.168.0.10:8554/live/ch1 RTSP/1.0\r\nCSeq: 7\r\n") + kBasic + "\r\n"},
      {"options_554", trackUrls->BuildOptionsRequest("S9"),
       std::string("OPTIONS rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kBasic + "Session: S9\r\n\r\n"},
      {"get_parameter_554", trackUrls->BuildGetParameterRequest("S9"),
       std::string("GET_PARAMETER rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 2\r\n") + kBasic + "Session: S9\r\n\r\n"},
      {"play_flag_off_track_url", trackUrls->BuildPlayRequest(track, "S9"),
       "PLAY " + track + " RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: BinaryTaker\r\n" + kBasic + "Session: S9\r\n\r\n"},
      {"teardown_flag_off_track_url", trackUrls->BuildTeardownRequest(track, "S9"),
       "TEARDOWN " + track + " RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n" + kBasic + "Session: S9\r\n\r\n"},
      {"play_flag_off_relative_control", trackUrls->BuildPlayRequest("trackID=1", "S9"),
       std::string("PLAY rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: BinaryTaker\r\n") + kBasic +
           "Session: S9\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request, c.expected) << c.name;
}

TEST(RtspRequestGen2, StreamOptions) {
  const struct {
    const wchar_t* port;
    // The number's base follows its prefix: 0x1F90 is 4096 + 3840 + 144 = 8080, and 010 is octal
    // 8. Text that is no number gives 0, not the default; only empty text gives 554.
    int expected;
  } ports[] = {{L"8554", 8554}, {L"0x1F90", 8080}, {L"010", 8}, {L"abc", 0}, {L"", 554}};
  for (const auto& p : ports) {
    auto thread = MakeGen2({{L"RTSP_Port", p.port}, {L"RTSP_RetryTimeSec_NotAcceptable", p.port}});
    EXPECT_EQ(thread->m_nRtspPort, p.expected) << std::string(p.port, p.port + wcslen(p.port));
    // Both options are read from the same text but differ on empty input: the port falls back to
    // 554, the retry wait to 0.
    EXPECT_EQ(thread->m_nRetryWait406, p.port[0] ? p.expected : 0);
  }
  auto defaults = MakeGen2();
  // Without options six switches are off and two are on, so an absent "RTSP_SendOPTIONSRequest"
  // still means that OPTIONS is sent.
  EXPECT_FALSE(defaults->m_bSingleUnit || defaults->m_bIgnoreNonVcl || defaults->m_bRawNal ||
               defaults->m_bResolutionFromSprop || defaults->m_bSendGetParameter || defaults->m_bOnvifStreaming);
  EXPECT_TRUE(defaults->m_bMediaAttrUrlForSetupOnly && defaults->m_bSendOptions);
  // The mixed capitals check that the values are compared without regard to case.
  auto set = MakeGen2({{L"GetRtspData_BySingleUnit", L"TRUE"}, {L"IgnoreNonVCL", L"true"}, {L"IgnoreNalUnitType", L"True"},
                       {L"SetResolutionFromSpropParamSets", L"true"}, {L"RTSP_UseMediaAttrURLforSETUPOnly", L"FALSE"},
                       {L"RTSP_SendGetParameter", L"tRuE"}, {L"RTSP_SendOPTIONSRequest", L"false"},
                       {L"onvif_streaming", L"true"}});
  EXPECT_TRUE(set->m_bSingleUnit && set->m_bIgnoreNonVcl && set->m_bRawNal && set->m_bResolutionFromSprop &&
              set->m_bSendGetParameter && set->m_bOnvifStreaming);
  EXPECT_FALSE(set->m_bMediaAttrUrlForSetupOnly || set->m_bSendOptions);
  // Words other than true and false leave a switch at its default, whichever way that default
  // points.
  auto other = MakeGen2({{L"RTSP_SendOPTIONSRequest", L"no"}, {L"IgnoreNonVCL", L"yes"}});
  EXPECT_TRUE(other->m_bSendOptions);  // only "false" turns it off
  EXPECT_FALSE(other->m_bIgnoreNonVcl);  // only "true" turns it on
}

// RFC 2617 section 3.5 (user Mufasa): the qop line layout with its response.
TEST(RtspRequestGen2, DigestWithQopRfcVector) {
  auto thread = MakeGen2({}, CNetworkConfig(L"127.0.0.1", 80, L"Mufasa", L"Circle Of Life"));
  thread->m_challenge.clear();
  // The challenge offers "auth,auth-int", of which auth must be picked, and names no algorithm, so
  // MD5 is written. It also has no opaque value; that doesn't enter the hash, so the published
  // response still holds.
  ParseChallengeParameters("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"", thread->m_challenge);
  // Set by hand because no DESCRIBE is built here to set it.
  thread->m_strDigestUri = "/dir/index.html";
  // The client nonce is passed in so that the line can be compared; MakeDigestAuthorization makes
  // a new one at each call.
  EXPECT_EQ(thread->MakeDigestAuthorizationWithCnonce("GET", "0a4f113b"),
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\",\r\n algorithm=MD5,\r\n"
            " nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",\r\n uri=\"/dir/index.html\",\r\n"
            " qop=auth, nc=\"00000001\", cnonce=\"0a4f113b\",\r\n response=\"6629fae49393a05397450978507c4ef1\"\r\n");
}

TEST(RtspRequestGen2, DigestLines) {
  auto thread = MakeGen2();
  // The two halves of the response: user, realm and password, then method and URI. The admin and
  // pass used here are the defaults of MakeGen2.
  const std::string ha1 = Md5("admin:cam:pass"), ha2 = Md5("DESCRIBE:rtsp://x/live");
  // For MD5-sess the first half is hashed once more with the server nonce and the client nonce.
  const std::string sessHa1 = Md5(ha1 + ":4f1a:c0ffee");
  const struct {
    const char* name;
    const char* challenge;
    // Without qop the value is one line, the response hashes the first half, the nonce and the
    // second half, and opaque comes last. With qop the value is folded over several lines, the
    // count, client nonce and qop enter the hash, and opaque stands before the response. A Basic
    // challenge or none at all gives the Basic line.
    std::string expected;
  } cases[] = {
      {"no_qop", "Digest realm=\"cam\", nonce=\"4f1a\"",
       "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"4f1a\", uri=\"rtsp://x/live\", response=\"" +
           Md5(ha1 + ":4f1a:" + ha2) + "\"\r\n"},
      {"no_qop_opaque", "Digest realm=\"cam\", nonce=\"4f1a\", opaque=\"op1\"",
       "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"4f1a\", uri=\"rtsp://x/live\", response=\"" +
           Md5(ha1 + ":4f1a:" + ha2) + "\", opaque=\"op1\"\r\n"},
      {"md5_sess_opaque", "Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\", algorithm=MD5-sess, opaque=\"op1\"",
       "Authorization: Digest username=\"admin\", realm=\"cam\",\r\n algorithm=MD5-sess,\r\n nonce=\"4f1a\",\r\n"
       " uri=\"rtsp://x/live\",\r\n qop=auth, nc=\"00000001\", cnonce=\"c0ffee\",\r\n opaque=\"op1\",\r\n response=\"" +
           Md5(sessHa1 + ":4f1a:00000001:c0ffee:auth:" + ha2) + "\"\r\n"},
      {"md5_named_algorithm", "Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\", algorithm=MD5",
       "Authorization: Digest username=\"admin\", realm=\"cam\",\r\n algorithm=MD5,\r\n nonce=\"4f1a\",\r\n"
       " uri=\"rtsp://x/live\",\r\n qop=auth, nc=\"00000001\", cnonce=\"c0ffee\",\r\n response=\"" +
           Md5(ha1 + ":4f1a:00000001:c0ffee:auth:" + ha2) + "\"\r\n"},
      {"basic_challenge", "Basic realm=\"cam\"", kBasic},
      {"no_challenge", "", kBasic},
  };
  for (const auto& c : cases) {
    // One object serves all rows, so the challenge is emptied first; otherwise the opaque value of
    // one row could show up in the next. The count stays 00000001 even though rows reuse a nonce.
    thread->m_challenge.clear();
    ParseChallengeParameters(c.challenge, thread->m_challenge);
    thread->m_strDigestUri = "rtsp://x/live";
    EXPECT_EQ(thread->MakeDigestAuthorizationWithCnonce("DESCRIBE", "c0ffee"), c.expected) << c.name;
  }
  // A fresh client nonce for each line.
  thread->m_challenge.clear();
  ParseChallengeParameters("Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\"", thread->m_challenge);
  EXPECT_NE(thread->MakeDigestAuthorization("OPTIONS"), thread->MakeDigestAuthorization("OPTIONS"));
}

// Only DESCRIBE sets the Digest URI (query included); the other requests name it.
TEST(RtspRequestGen2, DigestUriComesFromDescribe) {
  auto thread = MakeGen2({{L"OtherParam", L"codec=h264"}});
  thread->m_challenge.clear();
  ParseChallengeParameters("Digest realm=\"cam\", nonce=\"n\", qop=\"auth\"", thread->m_challenge);
  // Before the first DESCRIBE the URI is still empty, so this request has to be built first for
  // the check to mean anything.
  EXPECT_NE(thread->BuildOptionsRequest("").find(" uri=\"\",\r\n"), std::string::npos);
  EXPECT_NE(thread->BuildDescribeRequest().find(" uri=\"rtsp://192.168.0.10/live/ch1?codec=h264\",\r\n"), std::string::npos);
  // All of these are built after DESCRIBE. Even SETUP, whose request line names the track, keeps
  // the stream URL with its query in the Digest line.
  for (const std::string& request : {thread->BuildSetupRequest("trackID=1", "", 2), thread->BuildPlayRequest("t", "S"),
                                     thread->BuildTeardownRequest("t", "S"), thread->BuildGetParameterRequest("S"),
                                     thread->BuildOptionsRequest("S")})
    EXPECT_NE(request.find(" uri=\"rtsp://192.168.0.10/live/ch1?codec=h264\",\r\n"), std::string::npos) << request;
}

TEST(RtspRequestGen2, TraceTextMasksEveryAuthorizationValue) {
  // The Digest value runs over four lines, the last three starting with a blank, and the second
  // header is in small letters. Masking has to drop the continuation lines too, or the nonce and
  // response would stay in the trace.
  const std::string request =
      "DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Digest username=\"admin\", realm=\"cam\",\r\n"
      " algorithm=MD5,\r\n nonce=\"n\",\r\n response=\"abc\"\r\nAccept: application/sdp\r\n"
      "authorization: Basic YWRtaW46cGFzcw==\r\n\r\n";
  // The header names keep their spelling, and the lines between them and the closing blank line
  // stay as they were.
  EXPECT_EQ(CRtspMulticastThread::MaskAuthorization(request),
            "DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 2\r\nAuthorization: ***\r\nAccept: application/sdp\r\n"
            "authorization: ***\r\n\r\n");
}

// The first generation is unchanged by the second's options.
TEST(RtspRequestGen2, FirstGenerationIgnoresThePort) {
  auto thread = MakeGen2({{L"RTSP_Port", L"8554"}, {L"RTSP_UseMediaAttrURLforSETUPOnly", L"true"}});
  // Switched off after the options were read, so the port field already holds 8554 and the
  // builders themselves must leave it out.
  thread->m_bSecondGeneration = false;
  // Searching backwards from position 0 can only match at the start, so this tests the first line
  // alone.
  EXPECT_EQ(thread->BuildOptionsRequest("").rfind("OPTIONS rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\n", 0), 0u);
  EXPECT_EQ(thread->BuildPlayRequest("rtsp://cam/t", "S").rfind("PLAY rtsp://cam/t RTSP/1.0\r\n", 0), 0u);
}

}  // namespace
