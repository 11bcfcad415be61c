// LiveRtpMulticastGen2 through the test host against the scripted fake camera (every request
// kept byte for byte) on an ephemeral port named by "RTSP_Port": the Digest URIs, the open
// sequence's options and retries, the GET_PARAMETER keep-alive, the payload types, the units the
// non-VCL filter drops, cut 401 replies, and the ONVIF stream path from the fake ONVIF device.
#include "Gen2Support.h"
#include "RtpTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "onvifdevice/OnvifDevice.h"
#include "platform/registry.h"
#include "media/base64.h"
#include "media/h264.h"
#include "netns/NetNamespace.h"
#include "rtsp/DigestAuth.h"
#include "rtsp/RtspMulticastThread.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace {

using namespace KestraLib;
using namespace gen2test;
using KestraTest::Call;
using fakecamera::CScript;

std::string Reply(const std::string& status, const std::string& lines, const std::string& body = "") {
  return "RTSP/1.0 " + status + "\r\nCSeq: 1\r\n" + lines +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}
const std::string kOk = Reply("200 OK", "");
std::string Sdp(int payloadType = 96, const std::string& sprop = "Z0IAHpWoKA9k,aM48gA==") {
  const std::string pt = std::to_string(payloadType);
  return Reply("200 OK", "Content-Type: application/sdp\r\n",
               "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP " + pt + "\r\na=rtpmap:" + pt +
                   " H264/90000\r\na=fmtp:" + pt +
                   " packetization-mode=1;sprop-parameter-sets=" + sprop + "\r\na=control:track1\r\n");
}
const std::string kSetup =
    Reply("200 OK", "Transport: RTP/AVP;unicast;client_port=40000-40001;server_port=6970-6971\r\nSession: 12345678\r\n");
const std::string kSetupTimeout3 = Reply(
    "200 OK", "Transport: RTP/AVP;unicast;client_port=40000-40001;server_port=6970-6971\r\nSession: 12345678;timeout=3\r\n");
const std::string kPlay = Reply("200 OK", "Session: 12345678\r\n");
const std::string k401Digest =
    Reply("401 Unauthorized", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\"\r\n");

// The answer of each request in turn (the camera reads the first request before its script).
CScript Answers(const std::vector<std::string>& replies) {
  CScript script;
  for (const auto& reply : replies) {
    if (!script.empty()) script.push_back(fakecamera::ReadRequest());
    script.push_back(fakecamera::Send(reply));
  }
  script.push_back(fakecamera::Hold());
  return script;
}

std::function<bool(const KestraTest::CCallbackJournal&)> AfterRequests(const fakecamera::CFakeCamera& camera,
                                                                         std::size_t n) {
  return [&camera, n](const KestraTest::CCallbackJournal&) { return camera.Requests().size() >= n; };
}

// Stops once the stream works (a stop during an exchange of the open is a case of its own).
bool Working(const KestraTest::CCallbackJournal& journal) {
  return journal.Count(KestraTest::Stream::Motion, Call::EnterWork) > 0;
}

ParameterMap Options(const fakecamera::CFakeCamera& camera, ParameterMap more = {}) {
  more.emplace(L"object", L"/live");
  more[L"RTSP_Port"] = std::to_wstring(camera.Port());
  return more;
}

std::string Field(const std::string& request, const std::string& name) {
  const std::size_t at = request.find(name + "=\"");
  if (at == std::string::npos) return "<none>";
  const std::size_t start = at + name.size() + 2;
  return request.substr(start, request.find('"', start) - start);
}

std::string Md5(const std::string& text) {
  std::string hex;
  EXPECT_TRUE(CDigestAuth::Md5Hex(text, hex));
  return hex;
}

std::vector<std::string> Starting(const std::vector<std::string>& requests, const std::string& method) {
  std::vector<std::string> out;
  for (const auto& r : requests)
    if (r.rfind(method, 0) == 0) out.push_back(r);
  return out;
}

const CMotionConfig kH264(L"H264", L"RTP", 50, 320, 240);

// OPTIONS answered 401 Digest: the repeated OPTIONS names an empty uri (no DESCRIBE yet), the
// DESCRIBE its own URL, query included, and the SETUP that same URL; each response checks out.
TEST(Gen2Scripted, DigestUris) {
  fakecamera::CFakeCamera camera({}, Answers({k401Digest, kOk, Sdp(), kSetup, kPlay, kOk}));
  const std::string port = std::to_string(camera.Port());
  const CEnd end = RunToEnd(Options(camera, {{L"OtherParam", L"a=1"}}), Network(camera.Port()), kH264, 15s, Working);
  const auto requests = camera.Requests();
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0].rfind("OPTIONS rtsp://127.0.0.1:" + port + "/live RTSP/1.0\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("Authorization: Basic YWRtaW46c2VjcmV0\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("Authorization: Digest username=\"admin\", realm=\"cam\",\r\n algorithm=MD5,\r\n"
                             " nonce=\"4f1a\",\r\n uri=\"\",\r\n qop=auth, nc=\"00000001\", cnonce=\""),
            std::string::npos)
      << requests[1];
  const std::string describeUrl = "rtsp://127.0.0.1/live?a=1";
  EXPECT_EQ(requests[2].rfind("DESCRIBE " + describeUrl + " RTSP/1.0\r\n", 0), 0u) << requests[2];
  EXPECT_EQ(Field(requests[2], "uri"), describeUrl);
  EXPECT_EQ(requests[3].rfind("SETUP rtsp://127.0.0.1/live/track1 RTSP/1.0\r\n", 0), 0u) << requests[3];
  EXPECT_EQ(Field(requests[3], "uri"), describeUrl);
  EXPECT_EQ(requests[4].rfind("PLAY rtsp://127.0.0.1/live RTSP/1.0\r\n", 0), 0u) << requests[4];
  const struct {
    std::size_t index;
    const char* method;
  } checked[] = {{1, "OPTIONS"}, {2, "DESCRIBE"}, {3, "SETUP"}, {4, "PLAY"}};
  for (const auto& c : checked) {
    const std::string& r = requests[c.index];
    const std::string cnonce = Field(r, "cnonce");
    EXPECT_EQ(cnonce.size(), 16u) << r;
    const std::string ha1 = Md5("admin:cam:secret"), ha2 = Md5(std::string(c.method) + ":" + Field(r, "uri"));
    EXPECT_EQ(Field(r, "response"), Md5(ha1 + ":4f1a:00000001:" + cnonce + ":auth:" + ha2)) << r;
  }
  EXPECT_NE(Field(requests[1], "cnonce"), Field(requests[2], "cnonce"));  // a fresh one per line
  EXPECT_EQ(end.code, 0) << end.error;
}

TEST(Gen2Scripted, OptionsTurnedOffOrRefused) {
  {
    SCOPED_TRACE("RTSP_SendOPTIONSRequest false");
    fakecamera::CFakeCamera camera({}, Answers({Sdp(), kSetup, kPlay, kOk}));
    const CEnd end = RunToEnd(Options(camera, {{L"RTSP_SendOPTIONSRequest", L"FALSE"}}), Network(camera.Port()), kH264,
                              15s, Working);
    const auto requests = camera.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].rfind("DESCRIBE ", 0), 0u) << requests[0];
    EXPECT_TRUE(Starting(requests, "OPTIONS").empty());
    EXPECT_EQ(end.code, 0) << end.error;
  }
  {
    SCOPED_TRACE("OPTIONS 501");
    fakecamera::CFakeCamera camera({}, Answers({Reply("501 Not Implemented", ""), Sdp(), kSetup, kPlay, kOk}));
    const CEnd end = RunToEnd(Options(camera), Network(camera.Port()), kH264, 15s, Working);
    EXPECT_EQ(CountOf(end.calls, Call::EnterWork), 1u);
    EXPECT_EQ(end.code, 0) << end.error;  // the OPTIONS error was cleared before DESCRIBE
    EXPECT_EQ(end.calls.back(), Call::ThreadStop);
    EXPECT_EQ(Starting(camera.Requests(), "OPTIONS").size(), 1u);  // a 501 is not repeated
  }
}

TEST(Gen2Scripted, NotAcceptable) {
  const std::string k406 = Reply("406 Not Acceptable", "");
  {
    SCOPED_TRACE("retried after 500 ms");
    fakecamera::CFakeCamera camera({}, Answers({kOk, k406, Sdp(), kSetup, kPlay, kOk}));
    std::chrono::steady_clock::time_point second{}, third{};
    CTraceCapture trace;
    const CEnd end = RunToEnd(Options(camera, {{L"RTSP_RetryTimeSec_NotAcceptable", L"500"}}), Network(camera.Port()),
                              kH264, 15s, [&](const KestraTest::CCallbackJournal& j) {
                                const std::size_t n = camera.Requests().size();
                                if (n >= 2 && second == std::chrono::steady_clock::time_point{}) second = std::chrono::steady_clock::now();
                                if (n >= 3 && third == std::chrono::steady_clock::time_point{}) third = std::chrono::steady_clock::now();
                                return Working(j);
                              });
    const std::string text = trace.Take();
    EXPECT_EQ(Starting(camera.Requests(), "DESCRIBE").size(), 2u);
    EXPECT_GE(third - second, 400ms);  // the wait lies between the two DESCRIBEs
    EXPECT_EQ(Occurrences(text, "Not Acceptable -> Retry\n"), 1u) << text;
    EXPECT_EQ(CountOf(end.calls, Call::EnterWork), 1u);
  }
  {
    SCOPED_TRACE("without the option");
    fakecamera::CFakeCamera camera({}, Answers({kOk, k406}));
    CTraceCapture trace;
    const CEnd end = RunToEnd(Options(camera), Network(camera.Port()), kH264);
    const std::string text = trace.Take();
    EXPECT_EQ(end.type, 2);
    EXPECT_EQ(end.code, 406) << end.error;
    EXPECT_EQ(Starting(camera.Requests(), "DESCRIBE").size(), 1u);
    EXPECT_NE(text.find("RTSP Failed : 2 - 406\n"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("a stop during the wait");
    fakecamera::CFakeCamera camera({}, Answers({kOk, k406}));
    // A second after the DESCRIBE arrived the thread waits (the camera answered at once).
    std::chrono::steady_clock::time_point described{};
    const CEnd end = RunToEnd(Options(camera, {{L"RTSP_RetryTimeSec_NotAcceptable", L"60000"}}), Network(camera.Port()),
                              kH264, 30s, [&](const KestraTest::CCallbackJournal&) {
                                if (described == std::chrono::steady_clock::time_point{} && camera.Requests().size() >= 2)
                                  described = std::chrono::steady_clock::now();
                                return described != std::chrono::steady_clock::time_point{} &&
                                       std::chrono::steady_clock::now() - described > 1s;
                              });
    EXPECT_LT(end.stopToEnd, 20s);  // not the minute of the wait
    EXPECT_EQ(end.code, 0) << end.error;
    EXPECT_EQ(Starting(camera.Requests(), "DESCRIBE").size(), 1u);
  }
}

// Session time-out 3 s: a GET_PARAMETER every 2 s in unicast, each with a new CSeq, the port in
// its URL, the session id and no User-Agent.
TEST(Gen2Scripted, GetParameterKeepAlive) {
  fakecamera::CFakeCamera camera({}, Answers({kOk, Sdp(), kSetupTimeout3, kPlay, kOk, kOk, kOk}));
  std::chrono::steady_clock::time_point first{}, second{};
  const CEnd end = RunToEnd(Options(camera, {{L"RTSP_SendGetParameter", L"true"}}),
                            Network(camera.Port(), L"admin", L"secret", 30), kH264, 30s,
                            [&](const KestraTest::CCallbackJournal&) {
                              const std::size_t n = camera.Requests().size();
                              if (n >= 5 && first == std::chrono::steady_clock::time_point{}) first = std::chrono::steady_clock::now();
                              if (n >= 6 && second == std::chrono::steady_clock::time_point{}) second = std::chrono::steady_clock::now();
                              return n >= 6;
                            });
  const auto keepAlives = Starting(camera.Requests(), "GET_PARAMETER");
  ASSERT_GE(keepAlives.size(), 2u);
  std::set<std::string> cseqs;
  for (const auto& r : keepAlives) {
    EXPECT_EQ(r.rfind("GET_PARAMETER rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/live RTSP/1.0\r\nCSeq: ", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nSession: 12345678\r\n\r\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("User-Agent"), std::string::npos) << r;
    cseqs.insert(r.substr(r.find("CSeq: "), r.find("\r\n", r.find("CSeq: ")) - r.find("CSeq: ")));
  }
  EXPECT_EQ(cseqs.size(), keepAlives.size());
  EXPECT_GE(second - first, 1500ms);
  EXPECT_EQ(end.code, 0) << end.error;
}

// Multicast keep-alive (session time-out 3 s, in a namespace of the test's own for the group):
// OPTIONS by default, GET_PARAMETER when asked, none with OPTIONS turned off.
TEST(Gen2Scripted, MulticastKeepAlive) {
  KESTRA_IN_OWN_NETNS();
  const std::string setup = Reply("200 OK",
                                  "Transport: RTP/AVP;multicast;destination=239.1.1.1;port=5004-5005;ttl=1\r\n"
                                  "Session: 12345678;timeout=3\r\n");
  const struct {
    const char* name;
    ParameterMap options;
    const char* keepAlive;  // null: none
  } cases[] = {
      {"options", {}, "OPTIONS"},
      {"get_parameter", {{L"RTSP_SendGetParameter", L"true"}}, "GET_PARAMETER"},
      {"options_off", {{L"RTSP_SendOPTIONSRequest", L"false"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool optionsSent = c.options.count(L"RTSP_SendOPTIONSRequest") == 0;
    std::vector<std::string> replies;
    if (optionsSent) replies.push_back(kOk);
    for (const auto& r : {Sdp(), setup, kPlay, kOk, kOk, kOk}) replies.push_back(r);
    fakecamera::CFakeCamera camera({}, Answers(replies));
    ParameterMap options = Options(camera, c.options);
    options[L"multicast"] = L"true";
    const std::size_t openRequests = optionsSent ? 4 : 3;
    std::chrono::steady_clock::time_point worked{};
    const CEnd end = RunToEnd(options, Network(camera.Port(), L"admin", L"secret", 30), kH264, 20s,
                              [&](const KestraTest::CCallbackJournal& j) {
                                if (worked == std::chrono::steady_clock::time_point{} && Working(j))
                                  worked = std::chrono::steady_clock::now();
                                if (c.keepAlive) return camera.Requests().size() > openRequests;
                                // Watched for twice the keep-alive interval.
                                return worked != std::chrono::steady_clock::time_point{} &&
                                       std::chrono::steady_clock::now() - worked > 4s;
                              });
    const auto requests = camera.Requests();
    ASSERT_GE(requests.size(), openRequests);
    EXPECT_EQ(Starting(requests, "SETUP").size(), 1u);
    EXPECT_NE(requests[openRequests - 2].find("Transport: RTP/AVP;multicast;"), std::string::npos);
    if (c.keepAlive) {
      ASSERT_GT(requests.size(), openRequests);
      EXPECT_EQ(requests[openRequests].rfind(c.keepAlive, 0), 0u) << requests[openRequests];
      EXPECT_NE(requests[openRequests].find("Session: 12345678\r\n"), std::string::npos) << requests[openRequests];
    } else {
      // Only the TEARDOWN after the stop follows the open.
      EXPECT_TRUE(Starting(requests, "OPTIONS").empty());
      EXPECT_TRUE(Starting(requests, "GET_PARAMETER").empty());
    }
    EXPECT_EQ(CountOf(end.calls, Call::EnterWork), 1u);
  }
}

TEST(Gen2Scripted, VideoPayloadTypes) {
  const struct {
    int payloadType;
    bool setup;
  } cases[] = {{35, true}, {33, true}, {71, true}, {72, false}, {32, false}, {96, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payloadType);
    fakecamera::CFakeCamera camera({}, Answers({kOk, Sdp(c.payloadType), kSetup, kPlay, kOk}));
    const CEnd end = RunToEnd(Options(camera), Network(camera.Port()), kH264, 15s, AfterRequests(camera, c.setup ? 4 : 99));
    EXPECT_EQ(Starting(camera.Requests(), "SETUP").size(), c.setup ? 1u : 0u);
    if (!c.setup) {
      EXPECT_EQ(end.type, 2);
      EXPECT_EQ(end.code, -1) << end.error;
    }
  }
}

// "IgnoreNonVCL": SPS-only and STAP-A units are dropped but still count as data. The stream
// thread is run by itself with its data time-out (60 s in the taker) cut to 2 s: fed nothing
// but such units for two and a half times that, it hands over nothing and keeps working until
// the host stops it; left without RTP it ends with (1, 258) at the time-out.
TEST(Gen2Scripted, DroppedNonVclUnitsStillCountAsData) {
  constexpr int kDataTimeout = 2;  // seconds
  for (const bool feed : {true, false}) {
    SCOPED_TRACE(feed ? "SPS and STAP-A units" : "no RTP");
    rtptest::CUdp cameraRtp, cameraRtcp;  // the camera's ports: the session takes RTP from there only
    const std::string setup =
        Reply("200 OK", "Transport: RTP/AVP;unicast;client_port=40000-40001;server_port=" +
                            std::to_string(cameraRtp.Port()) + "-" + std::to_string(cameraRtcp.Port()) +
                            "\r\nSession: 12345678\r\n");
    // The camera waits for the TEARDOWN longer than the feed lasts.
    CScript script = Answers({kOk, Sdp(), setup, kPlay});
    script.back() = fakecamera::ReadRequest(30000);
    script.push_back(fakecamera::Send(kOk));
    script.push_back(fakecamera::Hold());
    fakecamera::CFakeCamera camera({}, script);
    KestraTest::CTestHost host;
    CRtspMulticastThread thread(Network(camera.Port()), kH264, host.MotionCallback(), CAudioConfig(), nullptr);
    thread.m_bSecondGeneration = true;
    thread.m_strObjectPath = "/live";
    thread.SetModelParameters(Options(camera, {{L"IgnoreNonVCL", L"true"}}), 1);
    thread.m_nDataTimeout = kDataTimeout;
    thread.Start();
    ASSERT_TRUE(host.Journal().WaitForCount(KestraTest::Stream::Motion, Call::EnterWork, 1, 20s));
    const auto working = std::chrono::steady_clock::now();
    std::smatch clientPort;
    const std::vector<std::string> setups = Starting(camera.Requests(), "SETUP");
    ASSERT_EQ(setups.size(), 1u);
    ASSERT_TRUE(std::regex_search(setups[0], clientPort, std::regex("client_port=([0-9]+)-"))) << setups[0];
    const int port = std::stoi(clientPort[1]);
    if (feed) {
      const rtptest::Bytes sps{0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x64};
      const rtptest::Bytes pps{0x68, 0xCE, 0x38, 0x80};
      rtptest::Bytes stapA{0x18, 0x00, static_cast<std::uint8_t>(sps.size())};
      stapA.insert(stapA.end(), sps.begin(), sps.end());
      stapA.insert(stapA.end(), {0x00, static_cast<std::uint8_t>(pps.size())});
      stapA.insert(stapA.end(), pps.begin(), pps.end());
      // A unit every 50 ms, each of its own timestamp (the next one completes it).
      for (std::uint16_t i = 0; std::chrono::steady_clock::now() - working < std::chrono::milliseconds(kDataTimeout * 2500);
           ++i) {
        cameraRtp.SendTo(port, rtptest::Rtp(i, i * 4500u, i % 2 == 0 ? sps : stapA));
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(host.Journal().Count(KestraTest::Stream::Motion, Call::ThreadStop), 0u);
      EXPECT_TRUE(KestraTest::StopAndWait(thread, 20s));
    } else {
      EXPECT_TRUE(host.Journal().WaitForCount(KestraTest::Stream::Motion, Call::ThreadStop, 1, 30s));
      // From when the test saw work begin, which may be well after the thread's own clock began.
      EXPECT_GE(std::chrono::steady_clock::now() - working, std::chrono::milliseconds(kDataTimeout * 1000 - 500));
      EXPECT_TRUE(KestraTest::StopAndWait(thread, 20s));
    }
    EXPECT_EQ(host.Journal().Count(KestraTest::Stream::Motion, Call::Binary), 0u);
    const auto stops = host.Journal().Records(KestraTest::Stream::Motion, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error != nullptr, !feed);
    // The run's error record (the mapping's text needs the module's error table).
    EXPECT_EQ(thread.m_nErrorType, feed ? 0 : 1);
    EXPECT_EQ(thread.m_nErrorCode, feed ? 0 : 258);
  }
}

// Cut 401 replies (the camera closes after the prefix): each ends the open with an error pair,
// at the latest at the socket's time-out (1 s here). The fuzz target reads every prefix.
TEST(Gen2Scripted, CutUnauthorizedReplies) {
  const std::string reply = k401Digest;
  // In the status line, in a header name, inside the challenge, before the last LF, whole.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{12}, std::size_t{30}, std::size_t{70}, reply.size() - 1, reply.size()}) {
    SCOPED_TRACE(cut);
    fakecamera::CFakeCamera camera({}, {fakecamera::Send(kOk), fakecamera::ReadRequest(),
                                        fakecamera::Send(reply.substr(0, cut)), fakecamera::Close()});
    const auto start = std::chrono::steady_clock::now();
    const CEnd end = RunToEnd(Options(camera), Network(camera.Port(), L"admin", L"secret", 1), kH264, 20s);
    EXPECT_NE(end.type, 0) << end.error;
    EXPECT_NE(end.code, 0) << end.error;
    EXPECT_EQ(CountOf(end.calls, Call::EnterWork), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
  }
}

// The picture size announced with "SetResolutionFromSpropParamSets" (the configuration says
// 320 x 240) for x264 streams made at test time, against ffprobe's; cut and garbage texts give
// what the bounded reader gives (16 x 32 when nothing decodes).
TEST(Gen2Scripted, ResolutionFromTheParameterSets) {
  media_test::TempDir dir;
  const auto announced = [](const std::string& sprop) {
    fakecamera::CFakeCamera camera({}, Answers({kOk, Sdp(96, sprop)}));
    const CEnd end = RunToEnd(Options(camera, {{L"SetResolutionFromSpropParamSets", L"true"}}), Network(camera.Port()),
                              kH264, 15s, [](const KestraTest::CCallbackJournal& j) {
                                return j.Count(KestraTest::Stream::Motion, Call::ConfigChange) > 0;
                              });
    for (const auto& r : end.records)
      if (r.call == Call::ConfigChange)
        return std::make_pair(r.motionConfig->GetResolutionWidth(), r.motionConfig->GetResolutionHeight());
    return std::make_pair(-1, -1);
  };
  const struct {
    const char* name;
    const char* size;
    const char* options;
  } streams[] = {
      {"1080p_cropped", "1920x1080", "-profile:v main"},
      {"interlaced_1088_before_cropping", "1920x1080", "-profile:v main -flags +ilme+ildct -x264-params interlaced=1"},
      {"high_scaling_lists", "1280x720", "-profile:v high -x264-params cqm=jvt"},
      {"baseline", "640x360", "-profile:v baseline"},
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    const std::string file = dir.File(std::string(s.name) + ".h264");
    media_test::RunOrFail("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(s.size) +
                          ":rate=25 -frames:v 1 -pix_fmt yuv420p -c:v libx264 " + s.options + " -f h264 '" + file + "'");
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The SPS and PPS units of the stream, as a camera's sprop-parameter-sets gives them.
    std::string sprop;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
      if (!(bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)) continue;
      const int type = bytes[i + 3] & 0x1F;
      std::size_t end = i + 3;
      while (end + 2 < bytes.size() && !(bytes[end] == 0 && bytes[end + 1] == 0 && (bytes[end + 2] == 1 || bytes[end + 2] == 0))) ++end;
      if (type == 7 || type == 8) sprop += (sprop.empty() ? "" : ",") + Base64Encode(bytes.data() + i + 3, end - i - 3);
    }
    ASSERT_NE(sprop.find(','), std::string::npos) << sprop;
    int width = 0, height = 0;
    const std::string probed =
        media_test::RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'");
    ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d", &width, &height), 2) << probed;
    EXPECT_EQ(announced(sprop), std::make_pair(width, height)) << sprop;
    if (std::string(s.name).find("interlaced") != std::string::npos) {
      const H264SpsInfo sps = ParseH264Sps(sprop);
      EXPECT_EQ(sps.frame_mbs_only_flag, 0);
      EXPECT_EQ(16 * (sps.pic_height_in_map_units_minus1 + 1) * 2, 1088);
    }
  }
  for (const std::string text : {"Z0IAHp", "Z0I", "!!!!", "====,,,,"}) {
    SCOPED_TRACE(text);
    const H264SpsInfo sps = ParseH264Sps(text);
    EXPECT_EQ(announced(text), std::make_pair(GetSpsWidth(sps), GetSpsHeight(sps)));
  }
  EXPECT_EQ(announced("!!!!"), std::make_pair(16, 32));
}

class Gen2Onvif : public ::testing::Test {
 protected:
  void SetUp() override {
    m_registry = platform::RegistryFilePath();
    std::filesystem::create_directories(m_registry.parent_path());
    std::ofstream(m_registry, std::ios::binary) << "";  // no installation key: the bridge is registered
  }
  void TearDown() override { std::filesystem::remove(m_registry); }
  std::filesystem::path m_registry;
};

TEST_F(Gen2Onvif, StreamPathFromTheBridge) {
  onvifdevice::COnvifDevice device("pw");
  for (const bool multicast : {false, true}) {
    SCOPED_TRACE(multicast ? "multicast" : "unicast");
    fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("404 Not Found", "")}));
    ParameterMap options = Options(camera, {{L"onvif_streaming", L"true"}});
    if (multicast) options[L"multicast"] = L"true";
    const CEnd end = RunToEnd(options, Network(device.Port(), L"admin", L"pw"),
                              CMotionConfig(L"H264", L"RTP", 90002, 320, 240));
    const auto describes = Starting(camera.Requests(), "DESCRIBE");
    ASSERT_EQ(describes.size(), 1u);
    const std::string path = std::string("/Streaming/Channels/201?transportmode=") + (multicast ? "multicast" : "unicast");
    EXPECT_EQ(describes[0].rfind("DESCRIBE rtsp://127.0.0.1" + path, 0), 0u) << describes[0];
    EXPECT_EQ(end.code, 404) << end.error;
  }
}

// A bridge whose calls fail (every answer a SOAP fault): the end is reported with the failing
// call's HRESULT, not swallowed.
TEST_F(Gen2Onvif, FailingBridgeIsReported) {
  onvifdevice::COnvifDevice device("pw", "fault");
  fakecamera::CFakeCamera camera({}, Answers({kOk}));
  const CEnd end = RunToEnd(Options(camera, {{L"onvif_streaming", L"true"}}), Network(device.Port(), L"admin", L"pw"),
                            kH264);
  ASSERT_FALSE(end.records.empty());
  const auto& stop = end.records.back();
  EXPECT_EQ(stop.call, Call::ThreadStop);
  ASSERT_NE(stop.ErrorAs<CException_NetworkError>(), nullptr) << end.error;
  EXPECT_NE(end.error.find("HRESULT 0x"), std::string::npos) << end.error;
  EXPECT_TRUE(camera.Requests().empty());
}

TEST_F(Gen2Onvif, WithoutTheOptionNoBridgeIsAsked) {
  onvifdevice::COnvifDevice device("pw");
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("404 Not Found", "")}));
  const CEnd end = RunToEnd(Options(camera), Network(device.Port(), L"admin", L"pw"), kH264);
  EXPECT_TRUE(device.Requests().empty());
  const auto describes = Starting(camera.Requests(), "DESCRIBE");
  ASSERT_EQ(describes.size(), 1u);
  EXPECT_EQ(describes[0].rfind("DESCRIBE rtsp://127.0.0.1/live ", 0), 0u) << describes[0];
  EXPECT_EQ(end.code, 404);
}

}  // namespace
