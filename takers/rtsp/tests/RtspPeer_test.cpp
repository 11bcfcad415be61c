// The requests and the exchange against the RTSP test peer (gst-rtsp-server on 127.0.0.1) with
// media made by ffmpeg: DESCRIBE returns the peer's description, from which ParseSdp and the
// decoder-parameter readers take the media served; SETUP, PLAY and TEARDOWN over unicast;
// Basic authorization accepted and refused.
#include "rtsp/DecoderParameters.h"
#include "rtsp/RtspMulticastThread.h"
#include "rtsp/Sdp.h"

#include "media/h264.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>

namespace {

using KestraLib::CAudioConfig;
using KestraLib::CMotionConfig;
using KestraLib::CNetworkConfig;

// Wraps one CRtspMulticastThread that the tests use as a plain request builder and reply reader:
// they build a request through the arrow operator, pass it to Exchange and then look at the error
// fields and m_replyMap. Each client has its own connection, CSeq and error state, so two clients
// on one peer don't mix results.
class CPeerClient {
 public:
  // The 554 in the network settings is not the port connected to: the control socket goes to
  // peer.Port().
  CPeerClient(const rtsppeer::CRtspPeer& peer, const std::string& path, const std::wstring& user = L"",
              const std::wstring& password = L"")
      : m_thread(CNetworkConfig(L"127.0.0.1", 554, user, password), CMotionConfig(L"H264", L"RTP"), nullptr,
                 CAudioConfig(), nullptr) {
    m_thread.m_strObjectPath = path;
    m_thread.m_nCSeq = 1;
    auto control = std::make_unique<CRtpMulticastSocket>();
    control->m_nTimeout = 10000;
    // A constructor can't use ASSERT, which returns from the function, so a failed Create or
    // Connect is recorded and construction goes on. The exchanges that follow then fail too; look
    // at this failure first.
    EXPECT_TRUE(control->Create(1, 6, 0));
    EXPECT_TRUE(control->Connect("127.0.0.1", peer.Port()));
    // The socket is set up before it is handed over; from here the thread object owns it and the
    // local pointer is null.
    m_thread.m_pControl = std::move(control);
  }
  CRtspMulticastThread& operator*() { return m_thread; }
  CRtspMulticastThread* operator->() { return &m_thread; }
  // Despite its name ParseRtspReply takes the request. It returns the reply's body, which is empty
  // for OPTIONS and for a refused DESCRIBE, so success has to be read from m_nErrorCode and not
  // from the string.
  std::string Exchange(const std::string& request) { return m_thread.ParseRtspReply(request); }

 private:
  CRtspMulticastThread m_thread;
};

class RtspPeerTest : public ::testing::Test {
 protected:
  // The media are made once and shared by the tests of the suite. An empty path means that no file
  // was made, so each test first asserts the paths it uses.
  static void SetUpTestSuite() {
    s_dir = new media_test::TempDir();
    s_av = rtsppeer::MakeMedia(s_dir->File(""), "h264+aac");
    s_m4 = rtsppeer::MakeMedia(s_dir->File(""), "mpeg4");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static media_test::TempDir* s_dir;
  static std::filesystem::path s_av, s_m4;
};
media_test::TempDir* RtspPeerTest::s_dir = nullptr;
std::filesystem::path RtspPeerTest::s_av, RtspPeerTest::s_m4;

TEST_F(RtspPeerTest, DescribeReturnsTheMediaServed) {
  ASSERT_FALSE(s_av.empty());
  ASSERT_FALSE(s_m4.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}, {"/m4", "mpeg4", s_m4}});

  CPeerClient av(peer, "/av");
  // OPTIONS has no body to return. It also uses up CSeq 1, so the DESCRIBE below is the second
  // request on the same connection.
  EXPECT_EQ(av.Exchange(av->BuildOptionsRequest("")), "");
  const std::string sdp = av.Exchange(av->BuildDescribeRequest());
  EXPECT_EQ(av->m_nErrorType, 0);
  EXPECT_EQ(av->m_nErrorCode, 0);
  ASSERT_FALSE(sdp.empty());
  // The base URL given to ParseSdp is only the path, so the full control URL checked below is
  // "/av/" followed by the medium's control.
  const SdpSessionPtr session(ParseSdp(sdp.data(), "/av", static_cast<int>(sdp.size())));
  ASSERT_TRUE(session);
  // This must stop the test on failure because both media pointers are dereferenced next. With
  // exactly two media, first and last are the whole list.
  ASSERT_EQ(session->mediaCount, 2) << sdp;
  const SdpMedia& video = *session->firstMedia;
  const SdpMedia& audio = *session->lastMedia;
  EXPECT_STREQ(video.mediaType, "video");
  EXPECT_STREQ(video.protocol, "RTP/AVP");
  EXPECT_STREQ(video.encodingName, "H264");
  EXPECT_EQ(video.payloadType, 96);
  EXPECT_EQ(video.clockRate, 90000);
  EXPECT_STREQ(video.controlUrl, (std::string("/av/") + video.control).c_str());
  EXPECT_STREQ(audio.mediaType, "audio");
  EXPECT_EQ(audio.clockRate, 16000);
  EXPECT_EQ(audio.channels, 1);
  EXPECT_EQ(strcasecmp(audio.encodingName, "mpeg4-generic"), 0);
  EXPECT_STREQ(session->baseUrl, "/av");  // the peer's session control is "*"
  // The parameter sets give the file's picture size; the AAC config is LC at 16 kHz, mono.
  const std::string sprop = ExtractSpropParameterSets(sdp);
  const H264SpsInfo sps = ParseH264Sps(sprop);
  EXPECT_EQ(GetSpsWidth(sps), 320) << sprop;
  EXPECT_EQ(GetSpsHeight(sps), 240) << sprop;
  // The first two bytes of the AAC config, in bits: 00010 (object type 2, LC), 1000 (index 8, 16
  // kHz), 0001 (one channel), then three zero bits, giving hex 1408. Bytes after these are not
  // compared.
  EXPECT_EQ(ExtractAacConfig(sdp).substr(0, 4), "1408") << sdp;

  CPeerClient m4(peer, "/m4");
  const std::string m4sdp = m4.Exchange(m4->BuildDescribeRequest());
  const SdpSessionPtr m4session(ParseSdp(m4sdp.data(), "/m4", static_cast<int>(m4sdp.size())));
  ASSERT_TRUE(m4session && m4session->firstMedia) << m4sdp;
  const SdpMedia& mp4v = *m4session->firstMedia;
  EXPECT_STREQ(mp4v.encodingName, "MP4V-ES");
  ASSERT_TRUE(mp4v.videoFormat) << m4sdp;
  // The expected size is read from the file itself with ffprobe, which prints just "width,height",
  // so sscanf must fill two numbers.
  const std::string probed = media_test::RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
                                                   s_m4.string() + "'");
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d", &width, &height), 2);
  EXPECT_EQ(mp4v.videoFormat->width, width);
  EXPECT_EQ(mp4v.videoFormat->height, height);
  // Parameter sets are an H.264 attribute; an MPEG-4 description must give an empty string, not an
  // error.
  EXPECT_EQ(ExtractSpropParameterSets(m4sdp), "");
}

// The order matters: DESCRIBE supplies the controls, the first SETUP supplies the session id, and
// the second SETUP, TEARDOWN and PLAY all need that id.
TEST_F(RtspPeerTest, SetupPlayTeardownOverUnicast) {
  ASSERT_FALSE(s_av.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}}, {.transport = "udp"});
  CPeerClient client(peer, "/av");
  const std::string sdp = client.Exchange(client->BuildDescribeRequest());
  const SdpSessionPtr session(ParseSdp(sdp.data(), "/av", static_cast<int>(sdp.size())));
  ASSERT_TRUE(session && session->firstMedia) << sdp;
  const std::string control = session->firstMedia->control;

  // Client ports only named, never bound: the peer sends nothing before PLAY and we tear down.
  client.Exchange(client->BuildSetupRequest(control, "", 47000));
  ASSERT_EQ(client->m_nErrorCode, 0);
  // A reference to the live map, which later exchanges may rewrite; the session id is therefore
  // copied into id before the next request.
  const auto& map = client->m_replyMap;
  ASSERT_TRUE(map.count("Session")) << "no session";
  EXPECT_FALSE(map.at("Session").empty());
  // A Session header may carry parameters after a semicolon. The id is sent back in later
  // requests, so it must be stored without them.
  EXPECT_EQ(map.at("Session").find(';'), std::string::npos);
  EXPECT_EQ(map.count("timeout"), 0u);  // the peer leaves its default of 60 s unsaid
  EXPECT_EQ(map.at("destination"), "127.0.0.1");
  ASSERT_TRUE(map.count("port1") && map.count("port2"));
  EXPECT_EQ(std::atoi(map.at("port2").c_str()), std::atoi(map.at("port1").c_str()) + 1);
  const std::string id = map.at("Session");

  // The audio medium joins the same session.
  client.Exchange(client->BuildSetupRequest(session->lastMedia->control, id, 47002));
  // Ports 47002-47003 keep clear of the video's pair 47000-47001, since a SETUP names the given
  // port and the next one.
  EXPECT_EQ(client->m_nErrorCode, 0);
  EXPECT_EQ(client->m_replyMap.at("Session"), id);
  // A single track of the two cannot be torn down alone (460); the aggregate URL, an absolute
  // control, can.
  client.Exchange(client->BuildTeardownRequest(control, id));
  EXPECT_EQ(client->m_nErrorCode, 460);
  // Cleared by hand so that the zero expected after the next TEARDOWN doesn't depend on whether a
  // successful reply resets the earlier 460.
  client->m_nErrorType = client->m_nErrorCode = 0;
  client.Exchange(client->BuildTeardownRequest(peer.Url("/av"), id));
  EXPECT_EQ(client->m_nErrorCode, 0);
  // A torn-down session is unknown to the peer.
  client.Exchange(client->BuildPlayRequest(control, id));
  EXPECT_EQ(client->m_nErrorType, 2);
  EXPECT_EQ(client->m_nErrorCode, 454);
}

TEST_F(RtspPeerTest, BasicAuthorization) {
  ASSERT_FALSE(s_m4.empty());
  // The password holds a colon on purpose: Basic joins user and password with a colon, and only
  // the first one separates them.
  rtsppeer::CRtspPeer peer({{"/m4", "mpeg4", s_m4}}, {.auth = "basic", .user = "viewer", .password = "pw:1"});
  CPeerClient good(peer, "/m4", L"viewer", L"pw:1");
  EXPECT_FALSE(good.Exchange(good->BuildDescribeRequest()).empty());
  EXPECT_EQ(good->m_nErrorCode, 0);
  CPeerClient wrong(peer, "/m4", L"viewer", L"other");
  EXPECT_EQ(wrong.Exchange(wrong->BuildDescribeRequest()), "");
  EXPECT_EQ(wrong->m_nErrorType, 2);
  EXPECT_EQ(wrong->m_nErrorCode, 401);
}

}  // namespace

namespace {

// G.711, G.726 and JPEG mounts: described as the peer serves them (JPEG, payload type 26, is no
// medium the video setup takes); a peer that asks for Digest refuses Basic with 401.
TEST_F(RtspPeerTest, OtherMediaAndDigest) {
  const auto pcmu = rtsppeer::MakeMedia(s_dir->File(""), "pcmu", 1);
  const auto g726 = rtsppeer::MakeMedia(s_dir->File(""), "g726", 1);
  const auto jpeg = rtsppeer::MakeMedia(s_dir->File(""), "jpeg", 1);
  ASSERT_FALSE(pcmu.empty() || g726.empty() || jpeg.empty());
  rtsppeer::CRtspPeer peer({{"/pcmu", "pcmu", pcmu}, {"/g726", "g726", g726}, {"/jpeg", "jpeg", jpeg}});
  const struct {
    const char* path;
    const char* type;
    const char* encoding;
    int payloadType, clockRate;
  } cases[] = {
      {"/pcmu", "audio", "PCMU", 0, 8000},
      {"/g726", "audio", "G726-32", 98, 8000},
      {"/jpeg", "video", "JPEG", 26, 90000},
  };
  // A new client for each row gives it a fresh connection and error state. A failed ASSERT in the
  // loop ends the whole test, so the rows after it don't run.
  for (const auto& c : cases) {
    CPeerClient client(peer, c.path);
    const std::string sdp = client.Exchange(client->BuildDescribeRequest());
    const SdpSessionPtr session(ParseSdp(sdp.data(), c.path, static_cast<int>(sdp.size())));
    ASSERT_TRUE(session && session->mediaCount == 1) << c.path << "\n" << sdp;
    const SdpMedia& m = *session->firstMedia;
    EXPECT_STREQ(m.mediaType, c.type) << c.path;
    EXPECT_STREQ(m.encodingName, c.encoding) << c.path;
    EXPECT_EQ(m.payloadType, c.payloadType) << c.path;
    EXPECT_EQ(m.clockRate, c.clockRate) << c.path;
  }

  // The credentials are right, but with no challenge read yet the request carries a Basic line.
  // One Exchange doesn't retry, so the caller sees the 401.
  rtsppeer::CRtspPeer digest({{"/pcmu", "pcmu", pcmu}}, {.auth = "digest", .user = "a", .password = "b"});
  CPeerClient client(digest, "/pcmu", L"a", L"b");
  EXPECT_EQ(client.Exchange(client->BuildDescribeRequest()), "");
  EXPECT_EQ(client->m_nErrorType, 2);
  EXPECT_EQ(client->m_nErrorCode, 401);
}

}  // namespace
