// LiveRtpMulticastGen2 through the test host against the RTSP test peer (gst-rtsp-server) on an
// ephemeral port named by "RTSP_Port": Digest after one 401, a refused password, a Basic-only
// server, the picture size from the parameter sets, the camera's BYE, the unit modes, the trace
// without credentials, and port 554 when "RTSP_Port" is empty (in a namespace of its own).
#include "Gen2Support.h"
#include "media/base64.h"
#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace KestraLib;
using namespace gen2test;
using KestraTest::Call;
using KestraTest::Stream;

class Gen2Peer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new media_test::TempDir();
    s_video = rtsppeer::MakeMedia(s_dir->File(""), "h264", 4);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static ParameterMap Options(int port, ParameterMap more = {}) {
    more[L"object"] = L"/v";
    more[L"RTSP_Port"] = std::to_wstring(port);
    return more;
  }
  static std::size_t Frames(const CEnd& end) { return CountOf(end.calls, Call::Binary); }
  static std::function<bool(const KestraTest::CCallbackJournal&)> AfterFrames(std::size_t n) {
    return [n](const KestraTest::CCallbackJournal& j) { return j.Count(Stream::Motion, Call::Binary) >= n; };
  }
  static media_test::TempDir* s_dir;
  static std::filesystem::path s_video;
};
media_test::TempDir* Gen2Peer::s_dir = nullptr;
std::filesystem::path Gen2Peer::s_video;

// Digest: DESCRIBE is answered 401 once, the repeated one opens the stream; the picture size
// comes from the parameter sets (the configuration says 640 x 480); the trace shows the retry
// once and neither the password nor an authorization value.
TEST_F(Gen2Peer, DigestOpensAfterOneRetryAndTheTraceHidesTheCredentials) {
  ASSERT_FALSE(s_video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", s_video}}, {.transport = "udp", .auth = "digest", .user = "admin", .password = "s3cr3t-pw"});
  CTraceCapture trace;
  const CEnd end = RunToEnd(Options(peer.Port(), {{L"SetResolutionFromSpropParamSets", L"true"}}),
                            Network(peer.Port(), L"admin", L"s3cr3t-pw"), CMotionConfig(L"H264", L"RTP", 50, 640, 480),
                            15s, AfterFrames(20));
  const std::string text = trace.Take();
  EXPECT_GE(Frames(end), 20u);
  EXPECT_EQ(end.code, 0) << end.error;
  EXPECT_EQ(Occurrences(text, "Unauthorized -> Retry\n"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "RTSP: DESCRIBE "), 2u) << text;
  EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos);
  EXPECT_EQ(text.find(Base64Encode(reinterpret_cast<const std::uint8_t*>("admin:s3cr3t-pw"), 15)), std::string::npos);
  EXPECT_EQ(text.find("response="), std::string::npos) << text;
  EXPECT_NE(text.find("Authorization: ***\r\n"), std::string::npos) << text;

  const auto change = std::find_if(end.records.begin(), end.records.end(),
                                   [](const KestraTest::CCallRecord& r) { return r.call == Call::ConfigChange; });
  ASSERT_NE(change, end.records.end());
  int width = 0, height = 0;
  const std::string probed = media_test::RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
                                                   s_video.string() + "'");
  ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d", &width, &height), 2);
  EXPECT_EQ(change->motionConfig->GetResolutionWidth(), width);
  EXPECT_EQ(change->motionConfig->GetResolutionHeight(), height);
}

TEST_F(Gen2Peer, WrongPasswordEndsWith401AfterTwoAttempts) {
  ASSERT_FALSE(s_video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", s_video}}, {.transport = "udp", .auth = "digest", .user = "admin", .password = "right"});
  CTraceCapture trace;
  const CEnd end = RunToEnd(Options(peer.Port()), Network(peer.Port(), L"admin", L"wrong"), CMotionConfig(L"H264", L"RTP"));
  const std::string text = trace.Take();
  EXPECT_EQ(end.type, 2) << end.error;
  EXPECT_EQ(end.code, 401) << end.error;
  EXPECT_EQ(CountOf(end.calls, Call::EnterWork), 0u);
  EXPECT_EQ(Occurrences(text, "RTSP: DESCRIBE "), 2u) << text;
  EXPECT_EQ(text.find("SETUP"), std::string::npos);
}

TEST_F(Gen2Peer, BasicOnlyServerIsServedWithBasic) {
  ASSERT_FALSE(s_video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", s_video}}, {.transport = "udp", .auth = "basic", .user = "admin", .password = "pw"});
  const CEnd end = RunToEnd(Options(peer.Port()), Network(peer.Port(), L"admin", L"pw"), CMotionConfig(L"H264", L"RTP"),
                            15s, AfterFrames(10));
  EXPECT_GE(Frames(end), 10u);
  EXPECT_EQ(end.code, 0) << end.error;
}

// The peer sends RTCP BYE at the end of its media: (2, 18).
TEST_F(Gen2Peer, ByeFromTheCameraEndsWith18) {
  media_test::TempDir dir;
  const auto shortVideo = rtsppeer::MakeMedia(dir.File(""), "h264", 1);
  ASSERT_FALSE(shortVideo.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", shortVideo}}, {.transport = "udp"});
  const CEnd end = RunToEnd(Options(peer.Port()), Network(peer.Port()), CMotionConfig(L"H264", L"RTP"));
  EXPECT_EQ(end.type, 2) << end.error;
  EXPECT_EQ(end.code, 18) << end.error;
  EXPECT_GT(Frames(end), 5u);
}

// The unit modes on the peer's stream (x264 baseline: SPS, PPS, IDR and slices).
TEST_F(Gen2Peer, UnitModes) {
  ASSERT_FALSE(s_video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", s_video}}, {.transport = "udp"});
  const auto units = [](const CEnd& end) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& r : end.records)
      if (r.call == Call::Binary) out.emplace_back(r.binary->GetData(), r.binary->GetData() + r.binary->GetSize());
    return out;
  };
  const auto startCodes = [](const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < b.size(); ++i)
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) ++n;
    return n;
  };
  {
    SCOPED_TRACE("single unit");
    const CEnd end = RunToEnd(Options(peer.Port(), {{L"GetRtspData_BySingleUnit", L"true"}}), Network(peer.Port()),
                              CMotionConfig(L"H264", L"RTP"), 15s, AfterFrames(30));
    const auto got = units(end);
    ASSERT_GE(got.size(), 30u);
    std::set<int> types;
    for (const auto& unit : got) {
      ASSERT_GE(unit.size(), 4u);
      EXPECT_EQ(startCodes(unit), 1u);  // one unit per call
      types.insert(unit[3] & 0x1F);
    }
    EXPECT_TRUE(types.count(7) && types.count(8) && types.count(5)) << types.size();
  }
  {
    SCOPED_TRACE("non-VCL filter");
    const CEnd end = RunToEnd(Options(peer.Port(), {{L"GetRtspData_BySingleUnit", L"true"}, {L"IgnoreNonVCL", L"true"}}),
                              Network(peer.Port()), CMotionConfig(L"H264", L"RTP"), 15s, AfterFrames(30));
    for (const auto& unit : units(end)) {
      ASSERT_GE(unit.size(), 4u);
      const int type = unit[3] & 0x1F;
      EXPECT_TRUE(type == 1 || type == 5) << type;  // FU-A units keep the slice's type
    }
    EXPECT_GE(units(end).size(), 30u);
  }
  {
    SCOPED_TRACE("raw");
    const CEnd end = RunToEnd(Options(peer.Port(), {{L"IgnoreNalUnitType", L"true"}}), Network(peer.Port()),
                              CMotionConfig(L"H264", L"RTP"), 15s, AfterFrames(30));
    const auto got = units(end);
    ASSERT_GE(got.size(), 30u);
    std::size_t withStartCode = 0;
    for (const auto& unit : got) withStartCode += unit.size() >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1;
    EXPECT_EQ(withStartCode, 0u);  // the payloads as they came: a NAL or FU-A header first
  }
}

// No "RTSP_Port": the control connection goes to 554 (the peer listens there in the test's
// own namespace).
TEST_F(Gen2Peer, EmptyPortIs554) {
  KESTRA_IN_OWN_NETNS();
  ASSERT_FALSE(s_video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", s_video}}, {.port = 554, .transport = "udp"});
  const CEnd end = RunToEnd({{L"object", L"/v"}, {L"RTSP_Port", L""}}, Network(8554), CMotionConfig(L"H264", L"RTP"),
                            15s, AfterFrames(10));
  EXPECT_GE(Frames(end), 10u);
}

}  // namespace
