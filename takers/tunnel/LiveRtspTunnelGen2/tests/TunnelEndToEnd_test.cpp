// LiveRtspTunnelGen2 end to end against the RTSP test peer: the video dump against ffmpeg's own
// tunnel client, a combined session for a minute, and plain RTSP on one TCP connection to port
// 554 of the test's own network namespace.
#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"
#include "testhost/TestHost.h"
#include "testprograms/PythonPeer.h"
#include "testproxy/Tinyproxy.h"
#include "tlstest/Stunnel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;

CNetworkConfig Network(int port, const std::wstring& user = L"", const std::wstring& password = L"") {
  CNetworkConfig network(L"127.0.0.1", port, user, password);
  network.SetTimeout(10);
  return network;
}

ParameterMap Tunnel(const std::wstring& split) {
  ParameterMap options{{L"overhttp", L"true"}, {L"object", L"/av"}, {L"RTSPPOSTKeepSession", L"true"}};
  if (!split.empty()) options[L"SplitAudioVideo"] = split;
  return options;
}

double Seconds(const CTimeStamp& stamp) { return double(stamp.GetTime()) + stamp.GetMillitm() / 1000.0; }

struct CAcquisition {
  KestraTest::CTestHost host;
  KestraTest::PluginPtr<IBinaryTakerLive> taker;
  std::unique_ptr<IMotionAudioThread> thread;

  CAcquisition(const ParameterMap& options, int port, const std::wstring& transport = L"RtpOverHttp")
      : CAcquisition(options, Network(port), transport) {}
  CAcquisition(const ParameterMap& options, const CNetworkConfig& network, const std::wstring& transport = L"RtpOverHttp")
      : taker(host.Create<IBinaryTakerLive>(L"LiveRtspTunnelGen2")) {
    taker->Initialize(options, {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, network,
                      CMotionConfig(L"H264", transport), CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
    taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  }
  void Stop() {
    thread->RequestStop();
    thread->BlockWhileRunning(INFINITE);
  }
};

// Through the tunnel beside ffmpeg's "-rtsp_transport http" on the same shared media: every NAL
// unit ffmpeg received but the last (the taker holds the last frame) is in our dump, and the
// dump holds at least 290 of the 300 pictures. (The peer restarts a shared media at each PLAY
// range, so the units are compared as sets.)
TEST(TunnelEndToEnd, TheDumpHoldsWhatFfmpegReceivesThroughTheTunnel) {
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 12);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.transport = "tcp"});
  CAcquisition ours(Tunnel(L""), peer.Port());
  ASSERT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
  const std::string theirs = dir.File("ffmpeg.h264");
  EXPECT_EQ(std::system(("timeout 60 ffmpeg -nostdin -v quiet -rtsp_transport http -i '" + peer.Url("/av") +
                         "' -map 0:v -c copy -f h264 -y '" + theirs + "'")
                            .c_str()),
            0);
  // The media's end: no frame for a second.
  std::size_t count = 0;
  while (ours.host.Journal().Count(Stream::Motion, Call::Binary) != count) {
    count = ours.host.Journal().Count(Stream::Motion, Call::Binary);
    std::this_thread::sleep_for(1s);
  }
  ours.Stop();
  const std::string dump = dir.File("ours.h264");
  ASSERT_TRUE(KestraTest::WriteFrameDump(ours.host.Journal(), Stream::Motion, dump, dump + ".index"));
  const std::vector<std::string> ourUnits = media_test::NalUnits(dump), theirUnits = media_test::NalUnits(theirs);
  const std::set<std::string> ourSet(ourUnits.begin(), ourUnits.end());
  EXPECT_GE(media_test::CountPictureUnits({ourSet.begin(), ourSet.end()}), 290u);
  EXPECT_GE(theirUnits.size(), 250u);
  std::size_t missing = 0;
  for (std::size_t i = 0; i + 1 < theirUnits.size(); ++i) missing += ourSet.count(theirUnits[i]) == 0 ? 1 : 0;
  EXPECT_EQ(missing, 0u) << "of " << theirUnits.size();
}

// Both media on one tunnel for a minute: no end of the session, and the video stamped on its
// own 90 kHz clock (25 frames a second), not on the audio's.
TEST(TunnelEndToEnd, ACombinedSessionRunsAMinute) {
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 70);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.transport = "tcp"});
  CAcquisition ours(Tunnel(L"false"), peer.Port());
  ASSERT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
  EXPECT_FALSE(ours.host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 60s));
  ours.Stop();
  const auto frames = ours.host.Journal().Records(Stream::Motion, Call::Binary);
  ASSERT_GE(frames.size(), 1000u);  // 60 s at 25 frames a second, with room for a slow start
  EXPECT_GE(ours.host.Journal().Count(Stream::Audio, Call::Binary), 100u);
  const double span = Seconds(frames.back().binary->GetTimeStamp()) - Seconds(frames.front().binary->GetTimeStamp());
  EXPECT_NEAR(span / double(frames.size() - 1), 0.040, 0.002);
  for (const Stream stream : {Stream::Motion, Stream::Audio}) {
    const auto stops = ours.host.Journal().Records(stream, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr) << stops[0].error->what();
  }
}

// "overhttp" off: RTSP itself on one TCP connection to port 554, the media interleaved on it.
TEST(TunnelEndToEnd, PlainRtspOnOneConnection) {
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 6);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.port = 554, .transport = "tcp"});
  CAcquisition ours({{L"overhttp", L"false"}, {L"object", L"/av"}, {L"SplitAudioVideo", L"false"}}, 8080);
  EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 50, 20s));
  EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Audio, Call::Binary, 20, 20s));
  ours.Stop();
  const auto stops = ours.host.Journal().Records(Stream::Motion, Call::ThreadStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].error, nullptr);
  const std::string dump = dir.File("ours.h264");
  ASSERT_TRUE(KestraTest::WriteFrameDump(ours.host.Journal(), Stream::Motion, dump, dump + ".index"));
  EXPECT_EQ(media_test::RunOrFail("ffmpeg -v error -f h264 -i '" + dump + "' -f null - 2>&1"), "");
}

// HTTPS: stunnel in front of the peer's tunnel, trusted through KESTRA_CERT_DIR, directly and
// through tinyproxy's CONNECT. A certificate for another host name or from an unknown
// authority is refused: no frame, and the end reports the failed connection.
TEST(TunnelEndToEnd, HttpsThroughStunnelDirectAndThroughAProxy) {
  KESTRA_IN_OWN_NETNS();  // stunnel listens on fixed ports of the test's own namespace
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 6);
  ASSERT_FALSE(media.empty());
  tlstest::CTestCertificates certificates(dir.File("certs"));
  ::setenv("KESTRA_CERT_DIR", certificates.CaFolder().c_str(), 1);
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.transport = "tcp"});
  testproxy::CTinyproxy proxy;
  struct Case {
    const char* name;
    tlstest::CCertificate certificate;
    bool throughProxy, accepted;
  };
  const Case cases[] = {
      {"valid", certificates.Issue("valid", "IP:127.0.0.1"), false, true},
      {"valid through the proxy", certificates.Issue("proxied", "IP:127.0.0.1"), true, true},
      {"another host name", certificates.Issue("other", "DNS:camera.example"), false, false},
      {"unknown authority", certificates.Issue("self", "IP:127.0.0.1", true), false, false},
  };
  int port = 8443;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tlstest::CStunnel tls(c.certificate, port, peer.Port(), dir.File(std::string("stunnel-") + c.name));
    ParameterMap options = Tunnel(L"");
    if (c.throughProxy) options[L"ProxyServerList"] = L"127.0.0.1:" + std::to_wstring(proxy.Port());
    CAcquisition ours(options, port++, L"RtpOverHttps");
    if (c.accepted) {
      EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 25, 20s));
      EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Audio, Call::Binary, 10, 20s));
    } else {
      ASSERT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
      EXPECT_EQ(ours.host.Journal().Count(Stream::Motion, Call::Binary), 0u);
      const auto stops = ours.host.Journal().Records(Stream::Motion, Call::ThreadStop);
      EXPECT_NE(stops[0].error, nullptr);
    }
    ours.Stop();
  }
  ::unsetenv("KESTRA_CERT_DIR");
}

// The plain tunnel through tinyproxy: the GET and the POST go to the proxy in the absolute form
// (a proxy refuses the origin form as a request for itself).
TEST(TunnelEndToEnd, PlainTunnelThroughAProxy) {
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 6);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.transport = "tcp"});
  testproxy::CTinyproxy proxy;
  ParameterMap options = Tunnel(L"");
  options[L"ProxyServerList"] = L"127.0.0.1:" + std::to_wstring(proxy.Port());
  CAcquisition ours(options, peer.Port());
  EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 25, 20s)) << proxy.Log();
  ours.Stop();
  const std::string absolute = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/av HTTP/1.0";
  EXPECT_NE(proxy.Log().find("GET " + absolute), std::string::npos) << proxy.Log();
  EXPECT_NE(proxy.Log().find("POST " + absolute), std::string::npos) << proxy.Log();
}

// HTTP Digest on the tunnel itself: testing/digest-tunnel challenges every GET and POST
// (qop auth, MD5-sess, opaque) and checks the answers, uri against the request line's target,
// before it relays them to the peer's tunnel. The first GET is challenged and sent again with
// Digest; the POST connection carries Digest from the start. Without a kept POST session every
// request goes on a POST of its own, each answered for "/av" and not for the RTSP request's URI.
// A wrong password is refused three times and ends with (2, 401).
TEST(TunnelEndToEnd, HttpDigestOnTheTunnelGetAndPost) {
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 6);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.transport = "tcp"});
  struct Case {
    const char* name;
    const wchar_t* password;
    bool works;
    bool keepPostSession;
  } cases[] = {{"right password", L"tunnel-pw", true, true},
               {"right password, a POST per request", L"tunnel-pw", true, false},
               {"wrong password", L"wrong", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.File(std::string(c.name) + ".log");
    testprograms::CPythonPeer endpoint("digest tunnel", KESTRA_DIGEST_TUNNEL_SCRIPT,
                                       {"--upstream", std::to_string(peer.Port()), "--user", "cam", "--password",
                                        "tunnel-pw", "--log", log});
    ParameterMap options = Tunnel(L"false");
    if (!c.keepPostSession) options.erase(L"RTSPPOSTKeepSession");
    CAcquisition ours(options, Network(endpoint.Port(), L"cam", c.password));
    if (c.works) {
      EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::Binary, 25, 20s));
      ours.Stop();
      const auto stops = ours.host.Journal().Records(Stream::Motion, Call::ThreadStop);
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_EQ(stops[0].error, nullptr) << stops[0].error->what();
    } else {
      EXPECT_TRUE(ours.host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
      ours.Stop();
      const auto stops = ours.host.Journal().Records(Stream::Motion, Call::ThreadStop);
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_NE(stops[0].error, nullptr);
      EXPECT_EQ(ours.host.Journal().Count(Stream::Motion, Call::Binary), 0u);
    }
    endpoint.Stop();
    std::map<std::string, int> decisions;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) ++decisions[line];
    EXPECT_EQ(decisions["challenge GET"], 1);
    if (c.works) {
      EXPECT_EQ(decisions["verified GET"], 1);
      // OPTIONS, DESCRIBE, two SETUPs and PLAY each on a POST of their own.
      EXPECT_GE(decisions["verified POST"], c.keepPostSession ? 1 : 5);
      EXPECT_EQ(decisions["refused GET"] + decisions["refused POST"] + decisions["challenge POST"], 0);
    } else {
      // A request goes at most three times: one challenge and two refused answers.
      EXPECT_EQ(decisions["refused GET"], 2);
      EXPECT_EQ(decisions["verified GET"] + decisions["verified POST"], 0);
    }
  }
}

}  // namespace
