// The end reports of LiveRtpMulticast against the scripted fake camera on 127.0.0.1:554 in the
// test's own network namespace: refused requests, a camera that closes, unusable descriptions,
// a hostile length, a stop during a trickled reply, and the Teli picture-size query.
#include "KestraLib/Exception.h"
#include "RtpTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "netns/NetNamespace.h"
#include "platform/tick.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;
using fakecamera::CScript;
using namespace std::chrono_literals;

// The Content-Length line appears only with a body, so a bare status reply ends at its blank line.
// Whatever is passed as `lines` must carry its own line ends. The CSeq is 1 in all replies built
// here, so the tests that get as far as PLAY rely on a client that accepts a number other than the
// one it sent.
std::string Reply(const std::string& status, const std::string& lines, const std::string& body = "") {
  return "RTSP/1.0 " + status + "\r\nCSeq: 1\r\n" + lines +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}
const std::string kOk = Reply("200 OK", "");
// The control attribute is relative, which is why the tests expect SETUP for /live/track1 when the
// object is /live. The text ends with a line break so that tests can append further lines or a
// second media section to it.
const std::string kH264Sdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:track1\r\n";
// The client ports are fixed here and agree with the first pair that Network() offers. The server
// ports 6970-6971 are used again as the local ports of the ffmpeg sender, so both places must
// change together.
const std::string kSetup =
    Reply("200 OK", "Transport: RTP/AVP;unicast;client_port=40000-40001;server_port=6970-6971\r\nSession: 12345678\r\n");
const std::string kPlay = Reply("200 OK", "Session: 12345678\r\n");

// The answer of each request (the camera reads the first request before its script).
CScript Answers(const std::vector<std::string>& replies, bool hold = true) {
  // A ReadRequest goes only between two replies, because the first request is already read:
  // replies a and b become Send a, ReadRequest, Send b, Hold. The closing Hold keeps the
  // connection open and leaves later requests unanswered; with `hold` false a test can append its
  // own ending.
  CScript script;
  for (const auto& reply : replies) {
    if (!script.empty()) script.push_back(fakecamera::ReadRequest());
    script.push_back(fakecamera::Send(reply));
  }
  if (hold) script.push_back(fakecamera::Hold());
  return script;
}

CNetworkConfig Network(int port = 554) {
  // The user and password come back in Base64 in the Authorization lines that the Teli and Elmo
  // tests compare word for word, so a change here has to be made there too. The time-out of 5
  // seconds is the base for the time limits in several tests.
  CNetworkConfig network(L"127.0.0.1", port, L"admin", L"secret");
  network.SetTimeout(5);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40100);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

// What is left of a finished acquisition: the motion callbacks in journal order, the two numbers
// read from the error text, and the requests the camera received.
struct CEnd {
  std::vector<Call> calls;
  int type = 0, code = 0;  // 0, 0 for an end without an error
  std::vector<std::string> requests;
};

// Gives an empty text for a null pointer, for an exception that is not a CException and for one
// without a message; dynamic_cast of null is null, so the one test covers the first two. Each wide
// character is cut to one char, which keeps the ASCII labels searched for below intact.
std::string Text(const std::exception* error) {
  const auto* e = dynamic_cast<const CException*>(error);
  if (!e || !e->GetWideMessage()) return "";
  const std::wstring text = e->GetWideMessage();
  return std::string(text.begin(), text.end());
}

// Runs a motion-only acquisition of the module until its end (or until `stopAfter`, when the
// host stops it) and answers the end.
CEnd RunToEnd(fakecamera::CFakeCamera& camera, const ParameterMap& parameters, std::chrono::milliseconds stopAfter = 10s,
         const std::wstring& module = L"LiveRtpMulticast", int port = 554) {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(module);
  taker->Initialize(parameters, {}, {}, nullptr, Network(port), CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                    CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  // A false answer means the stream did not end by itself within `stopAfter`, and the host then
  // stops it. Tests of a working stream pass a short time to take this path on purpose. The second
  // wait holds for both paths and makes sure the ThreadStop is in the journal before it is read.
  if (!host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, stopAfter)) {
    EXPECT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  }
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread.reset();
  CEnd end;
  end.calls = host.Journal().Calls(Stream::Motion);
  const auto stops = host.Journal().Records(Stream::Motion, Call::ThreadStop);
  // Only the first ThreadStop is read, and one without an error leaves type and code at 0. Both
  // labels are 10 characters long, so atoi starts right behind the colon: "ErrorCode:-1" gives -1.
  // An error text without a code fails the test instead of passing as 0.
  if (!stops.empty() && stops[0].error) {
    const std::string text = Text(stops[0].error.get());
    const std::size_t type = text.find("ErrorType:"), code = text.find("ErrorCode:");
    if (type != std::string::npos) end.type = std::atoi(text.c_str() + type + 10);
    if (code != std::string::npos) end.code = std::atoi(text.c_str() + code + 10);
    EXPECT_NE(code, std::string::npos) << text;
  }
  end.requests = camera.Requests();
  return end;
}

bool Has(const std::vector<Call>& calls, Call call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

std::size_t CountStarting(const std::vector<std::string>& requests, const std::string& method) {
  // rfind with position 0 can match only at the very start, so this is a prefix test: a method
  // name further inside a request does not count. The tests below use the same form on single
  // requests.
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                [&](const std::string& r) { return r.rfind(method, 0) == 0; }));
}

const ParameterMap kLive{{L"object", L"/live"}};

// The refusal comes on the second request: OPTIONS is accepted, DESCRIBE gets 401. The status
// becomes the error code with type 2, and the stream ends before any SETUP and without ever
// entering work.
TEST(LiveRtpErrors, DescribeRefused) {
  // The tests here use the fixed port 554, so each one enters a network namespace of its own
  // before it creates the camera that listens there.
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("401 Unauthorized", "")}), {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive);
  EXPECT_EQ(end.type, 2);
  EXPECT_EQ(end.code, 401);
  EXPECT_FALSE(Has(end.calls, Call::EnterWork));
  EXPECT_EQ(CountStarting(end.requests, "SETUP"), 0u);
  EXPECT_EQ(end.calls.back(), Call::ThreadStop);
}

// A refused OPTIONS does not stop the opening: DESCRIBE, SETUP and PLAY still follow and the
// stream enters work. The 501 is remembered, though, and comes out as (2, 501) when the host stops
// the stream after 1.5 s, where other stopped streams report no error.
TEST(LiveRtpErrors, OptionsRefusedTheStreamWorksAndEndsWithIt) {
  KESTRA_IN_OWN_NETNS();
  // The taker is given port 8554 and still calls 554.
  fakecamera::CFakeCamera camera({}, Answers({Reply("501 Not Implemented", ""), Reply("200 OK", "", kH264Sdp), kSetup,
                                              kPlay, kOk}),
                                 {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive, 1500ms, L"LiveRtpMulticast", 8554);
  EXPECT_TRUE(Has(end.calls, Call::EnterWork));
  EXPECT_EQ(end.type, 2);
  EXPECT_EQ(end.code, 501);
  // The five are OPTIONS, DESCRIBE, SETUP, PLAY and TEARDOWN. This has to be an ASSERT, since the
  // lines below index the list up to 4.
  ASSERT_EQ(end.requests.size(), 5u);
  EXPECT_EQ(end.requests[0].rfind("OPTIONS rtsp://127.0.0.1/live RTSP/1.0\r\n", 0), 0u);
  EXPECT_EQ(end.requests[2].rfind("SETUP rtsp://127.0.0.1/live/track1 RTSP/1.0\r\n", 0), 0u);
  EXPECT_EQ(end.requests[4].rfind("TEARDOWN rtsp://127.0.0.1/live/track1 RTSP/1.0\r\n", 0), 0u);
  // No keep-alive in unicast: nothing between PLAY and TEARDOWN.
  EXPECT_EQ(end.requests[3].rfind("PLAY ", 0), 0u);
}

TEST(LiveRtpErrors, CameraClosesTheConnection) {
  KESTRA_IN_OWN_NETNS();
  // No Hold at the end, so the script can go on. The 300 ms pause lets the stream enter work
  // before the connection drops; the expected (1, -1) is then the end of a running stream and not
  // of a failed opening.
  CScript script = Answers({kOk, Reply("200 OK", "", kH264Sdp), kSetup, kPlay}, false);
  script.push_back(fakecamera::Sleep(300));
  script.push_back(fakecamera::Close());
  fakecamera::CFakeCamera camera({}, script, {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive);
  EXPECT_TRUE(Has(end.calls, Call::EnterWork));
  EXPECT_EQ(end.type, 1);
  EXPECT_EQ(end.code, -1);
}

// The camera plays but sends nothing while the connection stays open: after the stream's 60 s
// without data the end is (1, 258). The one test that waits the whole minute.
TEST(LiveRtpErrors, AMinuteWithoutFramesEndsTheStream) {
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", kH264Sdp), kSetup, kPlay}), {}, {}, 554);
  const std::uint64_t start = platform::GetTickCount64();
  // The default of 10 s would make the host stop the stream long before the minute is over. With
  // 90 s the stream's own end comes first, after about 60 s plus 5 s.
  const CEnd end = RunToEnd(camera, kLive, 90s);
  const std::uint64_t took = platform::GetTickCount64() - start;
  EXPECT_TRUE(Has(end.calls, Call::EnterWork));
  EXPECT_EQ(end.type, 1);
  EXPECT_EQ(end.code, 258);
  EXPECT_GE(took, 60000u);
  EXPECT_LT(took, 85000u);  // the minute, then the unanswered TEARDOWN's 5 s
}

// LiveRtpPanasonicBB keeping sequence headers, fed MPEG-4 frames that never carry one (ffmpeg
// sends an MP4's frames as they are stored, the configuration in the file's header only): no
// frame reaches the host, and about 6 s after the first frame the stream ends with (1, -1).
TEST(LiveRtpErrors, PanasonicBBWithoutSequenceHeadersEnds) {
  KESTRA_IN_OWN_NETNS();
  const std::string ffmpeg = rtptest::FindProgram("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing (tools/install-deps installs it)";
  rtptest::TempFolder folder;
  const auto clip = rtsppeer::MakeMedia(folder.File(""), "mpeg4", 20);
  ASSERT_FALSE(clip.empty());
  // The fmtp line has no config parameter, so the client cannot take the MPEG-4 configuration from
  // the description either.
  const std::string sdp =
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 profile-level-id=1\r\n"
      "a=control:track1\r\n";
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", sdp), kSetup, kPlay}), {}, {}, 554);
  CNetworkConfig network = Network();
  network.SetUDPEndPort(40001);  // the one pair 40000-40001, where ffmpeg sends
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpPanasonicBB");
  taker->Initialize({{L"object", L"/live"}, {L"KeepSequenceHeader", L"true"}}, {}, {}, nullptr, network,
                    CMotionConfig(L"Mpeg4", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  // Four requests mean that PLAY has arrived. The sender starts only after that and after
  // EnterWork, so its first frames meet a stream that is already receiving, and the time measured
  // from here is close to the time since the first frame.
  ASSERT_TRUE(camera.WaitForRequests(4, 10s));
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterWork, 1, 10s));
  const std::uint64_t start = platform::GetTickCount64();
  // With "-re" ffmpeg sends at the clip's own pace, which makes the 20 s length meaningful for the
  // upper limit below. "-c copy" passes the stored frames on unchanged; encoding them again could
  // put configuration headers into the stream and defeat the test.
  rtptest::CChild sender({ffmpeg, "-nostdin", "-v", "error", "-re", "-i", clip.string(), "-map", "0:v", "-c", "copy",
                          "-f", "rtp", "rtp://127.0.0.1:40000?localrtpport=6970&localrtcpport=6971"});  // the SETUP's server_port
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 30s));
  const std::uint64_t took = platform::GetTickCount64() - start;
  EXPECT_GE(took, 5000u);
  EXPECT_LT(took, 19000u);  // well before the clip's end (20 s)
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::Binary), 0u);
  const auto stop = host.Journal().Records(Stream::Motion, Call::ThreadStop)[0];
  const std::string text = Text(stop.error.get());
  EXPECT_NE(text.find("ErrorType:1"), std::string::npos) << text;
  EXPECT_NE(text.find("ErrorCode:-1"), std::string::npos) << text;
  thread.reset();
}

// The first description names H264 but under payload type 35, below the dynamic range 96-127; the
// second offers only type 26, the static number for JPEG. Both are fetched without trouble and
// then given up with (2, -1) before a SETUP. Each pass builds a new camera, since the script is
// played from its start, and the old one is gone by then, which frees port 554.
TEST(LiveRtpErrors, UnusableDescriptions) {
  KESTRA_IN_OWN_NETNS();
  const std::string pt35 = "v=0\r\nm=video 0 RTP/AVP 35\r\na=rtpmap:35 H264/90000\r\na=control:track1\r\n";
  const std::string jpeg = "v=0\r\nm=video 0 RTP/AVP 26\r\na=control:track1\r\n";
  for (const std::string& sdp : {pt35, jpeg}) {
    fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", sdp)}), {}, {}, 554);
    const CEnd end = RunToEnd(camera, kLive);
    EXPECT_EQ(end.type, 2) << sdp;
    EXPECT_EQ(end.code, -1) << sdp;
    EXPECT_EQ(CountStarting(end.requests, "SETUP"), 0u);
    EXPECT_FALSE(Has(end.calls, Call::EnterWork));
  }
}

TEST(LiveRtpErrors, HostileLengthIsRefused) {
  KESTRA_IN_OWN_NETNS();
  // 16777217 is one more than 16 MiB (16 x 1024 x 1024 = 16777216), while only the three bytes
  // "v=0" follow. The expected code -4 differs from the -1 of a closed connection, so the two ends
  // can be told apart.
  fakecamera::CFakeCamera camera({}, Answers({kOk, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 16777217\r\n\r\nv=0"}),
                                 {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive);
  EXPECT_EQ(end.type, 1);
  EXPECT_EQ(end.code, -4);
}

// The reply trickles a byte a second, so a stop seen only after it would take minutes; the bound
// leaves room for a loaded machine.
TEST(LiveRtpErrors, StopDuringATrickledReplyEndsPromptly) {
  KESTRA_IN_OWN_NETNS();
  // kOk has 28 bytes: 17 for the status line, 9 for the CSeq line and 2 for the blank line. At
  // 1000 ms a byte this gives the 28 s named below.
  CScript script{fakecamera::Trickle(kOk, 1000), fakecamera::Hold()};
  fakecamera::CFakeCamera camera({}, script, {}, {}, 554);
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize(kLive, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(camera.WaitForRequests(1, 20s));
  // Puts the stop inside the reply, after its start and long before its end.
  std::this_thread::sleep_for(1500ms);
  const std::uint64_t start = platform::GetTickCount64();
  EXPECT_TRUE(KestraTest::StopAndWait(*thread, 60s));
  EXPECT_LT(platform::GetTickCount64() - start, 10000u);  // the whole reply would take 28 s
  const auto calls = host.Journal().Calls(Stream::Motion);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), Call::ThreadStop);
  EXPECT_EQ(host.Journal().Records(Stream::Motion, Call::ThreadStop)[0].error, nullptr);  // the host's stop
}

TEST(LiveRtpTeli, PictureSizeGoesIntoTheDescribeQuery) {
  KESTRA_IN_OWN_NETNS();
  // The fake HTTP answer carries this text as its whole body, and the two key parameters below cut
  // it apart.
  const std::string size = "width=640&height=480";
  // A second fake camera plays the HTTP side on a port of its own, and that port goes into the
  // network configuration. RTSP still runs against the other camera on 554. The Hold leaves the
  // HTTP connection open after the body, so a client that waits for more would sit until its
  // time-out.
  fakecamera::CFakeCamera http({}, CScript{fakecamera::Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                            std::to_string(size.size()) + "\r\n\r\n" + size),
                                           fakecamera::Hold()});
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("401 Unauthorized", "")}), {}, {}, 554);
  // The width is the text between "width=" and "&height=", the height is what follows: 640 and
  // 480. The format turns them into 640x480, which reaches the DESCRIBE as ?resolution=640x480.
  ParameterMap parameters{{L"object", L"/live"},           {L"obj_getwidth", L"/size"},
                          {L"getwidth_key_start", L"width="}, {L"getwidth_key_split", L"&height="},
                          {L"resolution", L"resolution"},   {L"Resolution_Format", L"[width]x[height]"}};
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticastTeli2");
  CNetworkConfig network = Network(http.Port());
  network.SetTimeout(30);
  taker->Initialize(parameters, {}, {}, nullptr, network, CMotionConfig(L"H264", L"RTP", 50, 320, 240), CImageConfig(),
                    CAudioConfig());
  std::unique_ptr<IThread> thread;
  const std::uint64_t start = platform::GetTickCount64();
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 30s));
  // The short body is not waited on (that would be the 30 s time-out).
  EXPECT_LT(platform::GetTickCount64() - start, 10000u);
  thread.reset();
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0],
            "GET /size HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
            "Authorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
  const auto requests = camera.Requests();
  // Request 0 is OPTIONS and request 1 the DESCRIBE whose query is checked.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[1].find("?resolution=640x480 RTSP/1.0"), std::string::npos) << requests[1];

  // Without the split key the open fails before OPTIONS with (2, -1).
  parameters.erase(L"getwidth_key_split");
  // The first HTTP camera has used up its script, so the second run gets a new one with the same
  // answer. Only the missing key differs between the two runs.
  fakecamera::CFakeCamera http2({}, CScript{fakecamera::Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                            std::to_string(size.size()) + "\r\n\r\n" + size),
                                            fakecamera::Hold()});
  KestraTest::CTestHost host2;
  auto taker2 = host2.Create<IBinaryTakerLive>(L"LiveRtpMulticastTeli2");
  taker2->Initialize(parameters, {}, {}, nullptr, Network(http2.Port()), CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                     CImageConfig(), CAudioConfig());
  // The RTSP camera is the one from the first run and still lists its requests. Comparing with the
  // count taken here shows that the second run added no OPTIONS.
  const std::size_t before = CountStarting(camera.Requests(), "OPTIONS");
  taker2->StartMotionThread(thread, host2.MotionCallback());
  ASSERT_TRUE(host2.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread.reset();
  const auto stop = host2.Journal().Records(Stream::Motion, Call::ThreadStop)[0];
  const std::string text = Text(stop.error.get());
  EXPECT_NE(text.find("ErrorType:2"), std::string::npos) << text;
  EXPECT_NE(text.find("ErrorCode:-1"), std::string::npos) << text;
  EXPECT_EQ(CountStarting(camera.Requests(), "OPTIONS"), before);  // no OPTIONS
}

}  // namespace

namespace {

// StartMotionThread leaves audio disabled, so the second media section must not lead to a SETUP
// for track2. One SETUP for track1, one PLAY and a TEARDOWN answered with 200 make an end without
// an error.
TEST(LiveRtpErrors, MotionOnlyOnAVideoAndAudioDescriptionSetsUpVideoOnly) {
  KESTRA_IN_OWN_NETNS();
  const std::string sdp = kH264Sdp + "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n";
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", sdp), kSetup, kPlay, kOk}), {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive, 1000ms);
  EXPECT_TRUE(Has(end.calls, Call::EnterWork));
  EXPECT_EQ(end.type, 0);
  EXPECT_EQ(CountStarting(end.requests, "SETUP"), 1u);
  EXPECT_EQ(CountStarting(end.requests, "PLAY"), 1u);
  ASSERT_EQ(end.requests.size(), 5u);
  EXPECT_NE(end.requests[2].find("/live/track1 "), std::string::npos);
}

// Four opening requests use CSeq 1 to 4, so the keep-alive text gets 5 and is sent again
// unchanged. The seven requests are those four, two keep-alives and the TEARDOWN; exactly two
// keep-alives must therefore fall into the 4.6 s, which ties this run time to the session's
// timeout=3. The Session line sent back holds the number alone, without the timeout part.
TEST(LiveRtpErrors, MulticastKeepAliveRepeatsOneCSeq) {
  KESTRA_IN_OWN_NETNS();
  const std::string setup = Reply("200 OK",
                                  "Transport: RTP/AVP;multicast;destination=224.3.9.1;port=50000-50001;ttl=1\r\n"
                                  "Session: 12345678;timeout=3\r\n");
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", kH264Sdp), setup, kPlay, kOk, kOk, kOk}), {}, {},
                                 554);
  const CEnd end = RunToEnd(camera, {{L"object", L"/live"}, {L"multicast", L"true"}}, 4600ms);
  ASSERT_EQ(end.requests.size(), 7u);
  EXPECT_NE(end.requests[2].find("Transport: RTP/AVP;multicast;client_port="), std::string::npos);
  const std::string& first = end.requests[4];
  EXPECT_EQ(first.rfind("OPTIONS rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 5\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("Session: 12345678\r\n"), std::string::npos);
  EXPECT_EQ(end.requests[5], first);  // the same text, the same CSeq
  EXPECT_EQ(end.requests[6].rfind("TEARDOWN ", 0), 0u);
  EXPECT_EQ(end.type, 0);
}

// The path comes from object_video (/live) and not from object (/o). The TEARDOWN names that
// address without the track, where the plain module sends /live/track1.
TEST(LiveRtpErrors, ElmoTeardownNamesTheStream) {
  KESTRA_IN_OWN_NETNS();
  // CSeq 5 went to the keep-alive text, built once per stream also in unicast.
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", kH264Sdp), kSetup, kPlay, kOk}), {}, {}, 554);
  const CEnd end = RunToEnd(camera, {{L"object", L"/o"}, {L"object_video", L"/live"}}, 1000ms, L"LiveRtpElmo");
  ASSERT_EQ(end.requests.size(), 5u);
  EXPECT_EQ(end.requests[4],
            "TEARDOWN rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 6\r\nSession: 12345678\r\n"
            "Authorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
  EXPECT_NE(end.requests[0].find("User-Agent: BinaryTaker\r\n"), std::string::npos);
}

// The name comes from the rules of variant 3. It is already in the first request, so a stream
// refused at DESCRIBE is enough to see it.
TEST(LiveRtpErrors, PanasonicBBUserAgent) {
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("401 Unauthorized", "")}), {}, {}, 554);
  const CEnd end = RunToEnd(camera, kLive, 10s, L"LiveRtpPanasonicBB");
  ASSERT_GE(end.requests.size(), 1u);
  EXPECT_NE(end.requests[0].find("User-Agent: Axis AMC\r\n"), std::string::npos);
}

TEST(LiveRtpErrors, SxResoTable) {
  KESTRA_IN_OWN_NETNS();
  // Each case appends its line to the H264 description. Reso=704:480 replaces the configured 320 x
  // 240; a value that does not fit the form, or no such line, leaves the configured size.
  const struct {
    const char* sdpExtra;
    int width, height;
  } cases[] = {
      {"a=x-info:Reso=704:480;\r\n", 704, 480},
      {"a=x-info:Reso=1280;\r\n", 320, 240},  // no ":" after it: the configured size stays
      {"", 320, 240},
  };
  for (const auto& c : cases) {
    // The third reply refuses the SETUP, so each case ends quickly. The size can still be checked,
    // because the one ConfigChange is reported even though the stream never plays.
    fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", kH264Sdp + c.sdpExtra), Reply("401 X", "")}),
                                   {}, {}, 554);
    KestraTest::CTestHost host;
    auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticastSx");
    taker->Initialize(kLive, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP", 50, 320, 240), CImageConfig(),
                      CAudioConfig());
    std::unique_ptr<IThread> thread;
    taker->StartMotionThread(thread, host.MotionCallback());
    ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
    thread.reset();
    const auto changes = host.Journal().Records(Stream::Motion, Call::ConfigChange);
    ASSERT_EQ(changes.size(), 1u) << c.sdpExtra;
    EXPECT_EQ(changes[0].motionConfig->GetResolutionWidth(), c.width) << c.sdpExtra;
    EXPECT_EQ(changes[0].motionConfig->GetResolutionHeight(), c.height) << c.sdpExtra;
  }
}

// Each module keeps its own socket time-out: a camera that never answers ends each stream
// after its module's time-out.
TEST(LiveRtpErrors, EachModuleKeepsItsOwnSocketTimeout) {
  KESTRA_IN_OWN_NETNS();
  // The camera takes the first request and never answers, so the socket time-out alone decides
  // when a stream ends.
  fakecamera::CFakeCamera camera({}, CScript{fakecamera::Hold()}, {}, {}, 554);
  KestraTest::CTestHost host;
  auto slow = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  auto fast = host.Create<IBinaryTakerLive>(L"LiveRtpMulticastSx");
  CNetworkConfig slowNetwork = Network(), fastNetwork = Network();
  slowNetwork.SetTimeout(5);
  fastNetwork.SetTimeout(1);
  slow->Initialize(kLive, {}, {}, nullptr, slowNetwork, CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  // Both modules are initialized before either starts. If they shared one value, this later 1 s
  // would replace the 5 s, and the slow stream would end before the 4900 ms demanded below.
  fast->Initialize(kLive, {}, {}, nullptr, fastNetwork, CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  KestraTest::CCallbackJournal& journal = host.Journal();
  std::unique_ptr<IThread> slowThread, fastThread;
  const std::uint64_t start = platform::GetTickCount64();
  slow->StartMotionThread(slowThread, host.MotionCallback());
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const std::uint64_t slowEnd = platform::GetTickCount64() - start;
  fast->StartMotionThread(fastThread, host.MotionCallback());
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::ThreadStop, 2, 20s));
  // The streams run one after the other into one journal, so the second ThreadStop belongs to the
  // fast one. Its time is the total less the slow part: 6.1 s in all with 5 s for the slow stream
  // leaves 1.1 s.
  const std::uint64_t fastEnd = platform::GetTickCount64() - start - slowEnd;
  EXPECT_GE(slowEnd, 4900u);
  EXPECT_LT(fastEnd, 3500u);  // its own 1 s, not the other module's 5 s; room for a loaded machine
  EXPECT_GE(fastEnd, 900u);
}

}  // namespace

namespace {

// The enable operations of a split acquisition against a camera whose DESCRIBE is refused
// (each stream ends at once) or that never answers (each stream waits).
TEST(LiveRtpLayout, EnableBuildsAndReplacesTheMediumThread) {
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("401 Unauthorized", "")}), {}, {}, 554);
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize(kLive, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), false, host.AudioCallback(), false);
  EXPECT_FALSE(thread->IsRunning());  // neither medium enabled: no stream thread
  thread->RequestMotionEnable(true);   // first thread of the medium
  // Waiting for the stop before the next enable makes sure that the second call meets a thread
  // that has already ended.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread->RequestMotionEnable(true);   // replaces the ended one
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const auto calls = host.Journal().Calls(Stream::Motion);
  // ThreadStart marks the acquisition and comes once, while each enable adds its own EnterEnable.
  // Audio was never enabled, so its journal stays empty although a callback was given.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::ThreadStart), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::EnterEnable), 2);
  EXPECT_EQ(calls.front(), Call::ThreadStart);
  EXPECT_TRUE(host.Journal().Calls(Stream::Audio).empty());
}

TEST(LiveRtpLayout, BlockWhileRunningSleepsInHalfSeconds) {
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, CScript{fakecamera::Hold()}, {}, {}, 554);
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  CNetworkConfig network = Network();
  network.SetTimeout(30);  // the streams outlast the wait
  taker->Initialize(kLive, {}, {}, nullptr, network, CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  const std::uint64_t start = platform::GetTickCount64();
  thread->BlockWhileRunning(1200);
  const std::uint64_t waited = platform::GetTickCount64() - start;
  // The wait ends on the first half second at or past the limit: 500, 1000, 1500, so 1200 ms
  // become at least 1500.
  EXPECT_GE(waited, 1500u);
  EXPECT_LT(waited, 5000u);  // the wait's own end, not the streams'; room for a loaded machine
  thread->RequestStop();
  // IsRequiredStop stays false here even though RequestStop was just called, so it cannot be used
  // to learn whether a stop is pending. The wait without limit below is what shows the end.
  EXPECT_FALSE(thread->IsRequiredStop());
  thread->BlockWhileRunning(KestraLib::INFINITE);
  EXPECT_FALSE(thread->IsRunning());
}

TEST(LiveRtpLayout, DisableEndsWithEnterDisable) {
  KESTRA_IN_OWN_NETNS();
  fakecamera::CFakeCamera camera({}, Answers({kOk, Reply("200 OK", "", kH264Sdp), kSetup, kPlay, kOk}), {}, {}, 554);
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize(kLive, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, nullptr, false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterWork, 1, 10s));
  // Disabling the only running medium ends the acquisition, which lets the wait without limit
  // below return.
  thread->RequestMotionEnable(false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterDisable, 1, 10s));
  thread->BlockWhileRunning(KestraLib::INFINITE);
  const auto calls = host.Journal().Calls(Stream::Motion);
  // Guards the index below: size() is unsigned, so size() - 2 would wrap round for a shorter list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
  EXPECT_EQ(calls.back(), Call::EnterDisable);
  // A disabled stream closes with EnterDisable in place of ThreadStop, so code that waits for
  // ThreadStop after a disable would wait in vain.
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStop), 0u);
}

}  // namespace
