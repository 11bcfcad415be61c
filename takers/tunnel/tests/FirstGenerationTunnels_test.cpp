// The first-generation tunnel takers (LiveRtspTunnel, LiveRtspTunnelSanyo and
// LiveRtspTunnelPanasonicH264) end to end against the tunnel peer, which keeps the session
// across the new POST connection of every request and streams an H.264 clip that ffmpeg made.
#include "H264Clip.h"
#include "KestraLib/Exception.h"
#include "net/SocketHelpers.h"
#include "testhost/TestHost.h"
#include "testprograms/Programs.h"
#include "tunnelpeer/TunnelPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;
using tunnelpeer::CTunnelPeer;

// The NAL units of an Annex B frame without their start codes, the delimiters and SEI left out.
std::vector<std::string> NalUnits(const std::vector<std::uint8_t>& frame) {
  std::vector<std::string> units;
  std::size_t start = std::string::npos;
  const auto flush = [&](std::size_t end) {
    while (end > start && frame[end - 1] == 0) --end;
    if (end > start && (frame[start] & 0x1F) != 9 && (frame[start] & 0x1F) != 6)
      units.emplace_back(frame.begin() + std::ptrdiff_t(start), frame.begin() + std::ptrdiff_t(end));
  };
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1) continue;
    if (start != std::string::npos) flush(i);
    start = i + 3;
    i += 2;
  }
  if (start != std::string::npos && start < frame.size()) flush(frame.size());
  return units;
}

class CAcquisition {
 public:
  CAcquisition(const std::wstring& module, int port, const ParameterMap& options)
      : m_taker(m_host.Create<IBinaryTakerLive>(module)) {
    CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
    network.SetTimeout(10);
    m_taker->Initialize(options, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, network,
                        CMotionConfig(L"H264", L"RtpOverHttp"), CImageConfig(), CAudioConfig());
    m_taker->StartMotionThread(m_thread, m_host.MotionCallback());
  }
  ~CAcquisition() {
    if (m_thread) {
      EXPECT_TRUE(KestraTest::StopAndWait(*m_thread, 20s));
    }
  }
  KestraTest::CCallbackJournal& Journal() { return m_host.Journal(); }
  // Stops the stream; true when it ended without an error.
  bool StopCleanly() {
    if (!KestraTest::StopAndWait(*m_thread, 20s)) return false;
    m_thread.reset();
    const auto stops = Journal().Records(Stream::Motion, Call::ThreadStop);
    return stops.size() == 1 && stops[0].error == nullptr;
  }
  std::vector<std::vector<std::string>> FramesUnits() {
    std::vector<std::vector<std::string>> frames;
    for (const auto& record : Journal().Records(Stream::Motion, Call::Binary))
      frames.push_back(NalUnits(KestraTest::BytesOf(*record.binary)));
    return frames;
  }

 private:
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
  std::unique_ptr<IThread> m_thread;
};

class FirstGenerationTunnels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_clip = new h264_test::Clip(
        h264_test::MakeClip({.width = 320, .height = 240, .profile = "baseline", .frames = 40, .gop = 20}));
  }
  static void TearDownTestSuite() {
    delete s_clip;
    s_clip = nullptr;
  }
  static h264_test::Clip* s_clip;
};
h264_test::Clip* FirstGenerationTunnels::s_clip = nullptr;

// The plain line through a peer that keeps the session: every request on a POST of its own with
// the tunnel's cookie, every frame of the clip (the last is held until a next one), and a stop
// that tears the session down without an error.
TEST_F(FirstGenerationTunnels, PlainLineStreamsTheClipWithANewPostPerRequest) {
  ASSERT_EQ(s_clip->accessUnits.size(), 40u);
  CTunnelPeer peer(s_clip->stream);
  CAcquisition ours(L"LiveRtspTunnel", peer.Port(), {{L"overhttp", L"true"}, {L"object", L"/live"}});
  ASSERT_TRUE(ours.Journal().WaitForCount(Stream::Motion, Call::Binary, 39, 20s));
  const auto frames = ours.FramesUnits();
  for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(frames[i], NalUnits(s_clip->accessUnits[i])) << "frame " << i;
  ASSERT_TRUE(ours.StopCleanly());
  ASSERT_TRUE(peer.WaitFor("TEARDOWN", 1, 10s));

  std::string cookie;
  std::size_t posts = 0;
  for (const auto& request : peer.Requests()) {
    if (request.kind != "http") continue;
    const std::size_t at = request.text.find("x-sessioncookie: ");
    ASSERT_NE(at, std::string::npos) << request.text;
    const std::string value = request.text.substr(at + 17, request.text.find("\r\n", at) - at - 17);
    if (request.text.rfind("GET /live HTTP/1.1\r\n", 0) == 0) {
      cookie = value;
      continue;
    }
    ASSERT_EQ(request.text.rfind("POST /live HTTP/1.1\r\n", 0), 0u) << request.text;
    EXPECT_EQ(value, cookie);
    ++posts;
  }
  EXPECT_FALSE(cookie.empty());
  const std::vector<std::string> methods = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
  std::vector<std::string> sent;
  for (const auto& request : peer.Requests())
    if (request.kind == "rtsp") sent.push_back(request.text.substr(0, request.text.find(' ')));
  EXPECT_EQ(sent, methods);
  EXPECT_EQ(posts, methods.size());
  ASSERT_EQ(peer.Rtsp("SETUP").size(), 1u);
  EXPECT_EQ(peer.Rtsp("SETUP")[0].text.rfind("SETUP rtsp://127.0.0.1/live/track1 RTSP/1.0\r\n", 0), 0u);
  EXPECT_NE(peer.Rtsp("SETUP")[0].text.find("\r\nTransport: RTP/AVP/TCP;unicast\r\n"), std::string::npos);
  // The decoder parameters come from the description, once.
  const auto changes = ours.Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 1u);
  std::map<std::wstring, std::wstring> parameters;
  changes[0].motionConfig->GetDecodeParams(parameters, L"");
  EXPECT_EQ(parameters[L"sprop-parameter-sets"], NarrowToWide(s_clip->sprop));
}

// "Reso=W:H;" in a description without a picture size gives the Sanyo line its size; the
// plain line keeps its own. The Sanyo requests: the MAC cookie on the GET and every POST, the
// ":80" URLs and the Range line of PLAY.
TEST_F(FirstGenerationTunnels, SanyoTakesTheSizeFromResoAndSendsItsForms) {
  struct Case {
    const wchar_t* module;
    int width, height;
  };
  const Case cases[] = {{L"LiveRtspTunnelSanyo", 640, 480}, {L"LiveRtspTunnel", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToNarrow(c.module));
    CTunnelPeer peer(s_clip->stream, "a=x-camera-size:Reso=640:480;");
    CAcquisition ours(c.module, peer.Port(), {{L"overhttp", L"true"}, {L"object", L"/cgi-bin/rtsp"}});
    ASSERT_TRUE(ours.Journal().WaitForCount(Stream::Motion, Call::Binary, 5, 20s));
    const auto changes = ours.Journal().Records(Stream::Motion, Call::ConfigChange);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(ours.StopCleanly());
    if (c.width == 0) {
      EXPECT_FALSE(changes[0].motionConfig->HasResolution());
      continue;
    }
    EXPECT_EQ(changes[0].motionConfig->GetResolutionWidth(), c.width);
    EXPECT_EQ(changes[0].motionConfig->GetResolutionHeight(), c.height);

    std::string mac = GetLocalMacAddress();
    if (mac == "000000000000") mac.clear();
    for (const auto& request : peer.Requests()) {
      if (request.kind == "http") {
        EXPECT_NE(request.text.find("\r\nx-sessioncookie: " + mac + " "), std::string::npos) << request.text;
      }
    }
    ASSERT_EQ(peer.Rtsp("OPTIONS").size(), 1u);
    EXPECT_EQ(peer.Rtsp("OPTIONS")[0].text.rfind("OPTIONS rtsp://127.0.0.1:80/cgi-bin/rtsp RTSP/1.0\r\n", 0), 0u);
    ASSERT_EQ(peer.Rtsp("SETUP").size(), 1u);
    ASSERT_EQ(peer.Rtsp("PLAY").size(), 1u);
    EXPECT_EQ(peer.Rtsp("SETUP")[0].text.rfind("SETUP rtsp://127.0.0.1:80/cgi-bin/rtsp/track1 RTSP/1.0\r\n", 0), 0u);
    const std::string play = peer.Rtsp("PLAY")[0].text;
    EXPECT_EQ(play.rfind("PLAY rtsp://127.0.0.1:80/cgi-bin/rtsp RTSP/1.0\r\n", 0), 0u);
    EXPECT_NE(play.find("\r\nRange: npt=0.000-\r\n\r\n"), std::string::npos) << play;
  }
}

// The Panasonic line sends its first GET_PARAMETER 30 s into the stream (not before), on the
// session, through a POST; the width query answered 204 keeps the description's size.
TEST(FirstGenerationKeepAlive, PanasonicSendsGetParameterAfterThirtySeconds) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  // 36 s of stream, so that frames still flow when the keep-alive is due (made by ffmpeg alone:
  // the clip fixture's reference pictures cost minutes under the thread sanitizer).
  const auto folder = std::filesystem::temp_directory_path() / ("kestra-keepalive-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "clip.h264";
  ASSERT_EQ(std::system(("'" + ffmpeg + "' -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x128:rate=25 "
                         "-frames:v 900 -c:v libx264 -profile:v baseline -pix_fmt yuv420p -bf 0 -g 50 -x264-params aud=1 -f h264 '" +
                         file.string() + "'")
                            .c_str()),
            0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  ASSERT_GT(stream.size(), 10000u);
  CTunnelPeer peer(stream);
  CAcquisition ours(L"LiveRtspTunnelPanasonicH264", peer.Port(),
                    {{L"overhttp", L"true"}, {L"object", L"/nph"}, {L"channel", L"/ch1"},
                     {L"obj_getwidth", L"/cgi/width"}, {L"getwidth_key_start", L"W="}});
  ASSERT_TRUE(peer.WaitFor("PLAY", 1, 20s));
  ASSERT_TRUE(peer.WaitFor("GET_PARAMETER", 1, 60s));
  const long play = peer.Rtsp("PLAY")[0].ms;
  const tunnelpeer::CRequest keepAlive = peer.Rtsp("GET_PARAMETER")[0];
  EXPECT_GE(keepAlive.ms - play, 29900);
  EXPECT_LE(keepAlive.ms - play, 45000);  // generous: a loaded machine
  const std::string session = peer.Rtsp("PLAY")[0].text.substr(peer.Rtsp("PLAY")[0].text.find("\r\nSession: ") + 11, 8);
  EXPECT_EQ(keepAlive.text.rfind("GET_PARAMETER rtsp://127.0.0.1/nph RTSP/1.0\r\nCSeq: ", 0), 0u) << keepAlive.text;
  EXPECT_NE(keepAlive.text.find("\r\nSession: " + session + "\r\n"), std::string::npos) << keepAlive.text;
  EXPECT_NE(keepAlive.text.find("\r\nAccept: application/sdp\r\n\r\n"), std::string::npos);
  EXPECT_GE(ours.Journal().Count(Stream::Motion, Call::Binary), 600u);
  ASSERT_TRUE(ours.StopCleanly());

  const auto requests = peer.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "GET /cgi/width HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\n"
                              "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
  EXPECT_EQ(requests[1].text.rfind("GET /nph/ch1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[1].text.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
  // 204: the size stays the description's (none for H.264).
  const auto changes = ours.Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].motionConfig->HasResolution());
}


// A peer whose script cannot start (an answer text outside Latin-1 stops it before it binds)
// throws, and leaves no folder of its own behind.
TEST(TunnelPeerHelper, APeerThatCannotStartLeavesNoFolder) {
  const auto folders = [] {
    const std::string prefix = "kestra-tunnelpeer-" + std::to_string(::getpid()) + "-";
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      n += entry.path().filename().string().rfind(prefix, 0) == 0;
    return n;
  };
  const std::size_t before = folders();
  const std::vector<std::uint8_t> stream{0, 0, 0, 1, 9, 0xF0};
  EXPECT_THROW(CTunnelPeer(stream, "", "HTTP/1.1 204 \xE2\x82\xAC\r\n\r\n"), std::runtime_error);
  EXPECT_EQ(folders(), before);
}

}  // namespace
