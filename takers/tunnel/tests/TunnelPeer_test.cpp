// The tunnel session against the RTSP test peer (gst-rtsp-server on 127.0.0.1) serving ffmpeg's
// H.264 with AAC through an HTTP GET/POST tunnel: the GET, OPTIONS, DESCRIBE, the video SETUP
// with its interleaved channels, PLAY, Annex-B frames on the 90 kHz clock, and TEARDOWN; Digest
// on the server: one 401 and then success, a wrong password ends with (2, 401).
#include "tunnel/RtspOverHttpThread.h"

#include "platform/tick.h"
#include "rtsppeer/RtspPeer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using tunnel::CRtspOverHttpThread;

// The media is made once for the whole suite and shared by its tests, which only read it. Each
// test starts its own peer and sessions.
class TunnelPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new media_test::TempDir();
    // The path stays empty when no media could be made, so the tests that stream check it first.
    s_av = rtsppeer::MakeMedia(s_dir->File(""), "h264+aac", 4);
  }
  static void TearDownTestSuite() {
    // Deleted by hand because a static pointer has no owner; the null keeps it from pointing at a
    // freed object.
    delete s_dir;
    s_dir = nullptr;
  }
  static media_test::TempDir* s_dir;
  static std::filesystem::path s_av;
};
media_test::TempDir* TunnelPeerTest::s_dir = nullptr;
std::filesystem::path TunnelPeerTest::s_av;

// Gives a session that is ready to connect. The options must be set before ReadOptions, and the
// cookie made before the connection opens, because it is what lets the server pair the GET with
// the POST. An empty user and password suit a peer without authentication.
std::unique_ptr<CRtspOverHttpThread> MakeSession(int port, int mediaMode, const std::wstring& user = L"",
                                                 const std::wstring& password = L"") {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, user, password);
  network.SetTimeout(10);
  KestraLib::CMotionConfig motion(L"H264", L"RtpOverHttp");
  auto session = std::make_unique<CRtspOverHttpThread>(network, motion, nullptr, KestraLib::CAudioConfig(), nullptr);
  session->SetKeyValues({{L"overhttp", L"true"}, {L"object", L"/av"}, {L"RTSPPOSTKeepSession", L"true"}}, mediaMode);
  session->ReadOptions();
  // EXPECT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(session->MakeSessionCookie());
  return session;
}

TEST_F(TunnelPeerTest, VideoSessionStreamsThroughTheTunnel) {
  ASSERT_FALSE(s_av.empty()) << "ffmpeg made no media";
  // Declared before the session, so the session is destroyed first, while its server is still
  // running.
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}}, {.transport = "tcp"});
  auto session = MakeSession(peer.Port(), 1);
  ASSERT_TRUE(session->OpenMediaConnection()) << session->m_nErrorKind << "," << session->m_nErrorCode;
  // The calls follow the protocol's order: the description names the tracks for SETUP, and SETUP
  // gives the session that PLAY and TEARDOWN need. The error code is checked after each step, so a
  // failure is reported where it happened.
  session->RunRequest([&] { return session->BuildOptions(); });
  ASSERT_EQ(session->m_nErrorCode, 0);
  const std::string sdp = session->RunRequest([&] { return session->BuildDescribe(); });
  ASSERT_EQ(session->m_nErrorCode, 0) << session->m_strReason;
  ASSERT_NE(sdp.find("H264"), std::string::npos) << sdp;
  ASSERT_NE(sdp.find("MPEG4-GENERIC"), std::string::npos) << sdp;

  session->SetupMedia(sdp);
  ASSERT_EQ(session->m_nErrorCode, 0) << session->m_strReason;
  ASSERT_NE(session->m_pVideo, nullptr);
  EXPECT_EQ(session->m_strVideoEncoding, "H264");
  EXPECT_FALSE(session->m_pVideo->m_strSessionId.empty());
  // Media and control packets share one connection, and only the channel number tells them apart.
  EXPECT_NE(session->m_pVideo->m_nRtpChannel, session->m_pVideo->m_nRtcpChannel);

  session->Play();
  ASSERT_EQ(session->m_nErrorCode, 0);
  std::vector<std::uint8_t> accessUnit;
  int frames = 0, idr = 0;
  double first = 0.0, last = 0.0;
  // Bounds the loop at eight seconds, so a stalled stream fails the frame count below instead of
  // hanging the test.
  const std::uint64_t deadline = platform::GetTickCount64() + 8000;
  while (frames < 30 && platform::GetTickCount64() < deadline) {
    // Null means that no frame is complete yet, not that the stream has ended, so the loop waits
    // 10 ms and asks again.
    auto frame = session->m_pMedia->GetFrame(&accessUnit);
    if (!frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    EXPECT_EQ(frame->channel, session->m_pVideo->m_nRtpChannel);
    // Room for a four-byte start code and one header byte; it also guards the two reads below.
    ASSERT_GE(accessUnit.size(), 5u);
    // The OR is zero only when both bytes are zero, which fits three-byte and four-byte start
    // codes alike.
    EXPECT_EQ(accessUnit[0] | accessUnit[1], 0);  // a start code opens the access unit
    // Looks for 00 00 01 followed by a NAL unit of type 5, an IDR slice: a header byte of 0x65
    // gives 5 under the mask 0x1F. Writing i + 4 < size avoids a subtraction that could wrap on a
    // short buffer. Slices are counted, so one picture may add more than one.
    for (std::size_t i = 0; i + 4 < accessUnit.size(); ++i)
      if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1 && (accessUnit[i + 3] & 0x1F) == 5) ++idr;
    if (frames == 0) first = frame->time;
    last = frame->time;
    ++frames;
  }
  EXPECT_EQ(frames, 30);
  EXPECT_GE(idr, 1);
  // 25 frames per second on the 90 kHz clock: 29 frame intervals are 1.16 s.
  EXPECT_NEAR(last - first, 29.0 / 25.0, 0.05);
  EXPECT_FALSE(session->m_pMedia->IsOverflowed());
  EXPECT_EQ(session->m_bClockChanged, 0);
  session->Teardown();
  EXPECT_EQ(session->m_nErrorCode, 0);
}

TEST_F(TunnelPeerTest, DigestOnTheServerIsAnsweredAfterOneChallenge) {
  ASSERT_FALSE(s_av.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", s_av}},
                           {.transport = "tcp", .auth = "digest", .user = "viewer", .password = "s3cret"});
  auto session = MakeSession(peer.Port(), 1, L"viewer", L"s3cret");
  ASSERT_TRUE(session->OpenMediaConnection());
  // One RunRequest covers both the refused request and its repeat. It takes a builder instead of
  // finished text, so the request can be built again with the answer to the challenge.
  const std::string sdp = session->RunRequest([&] { return session->BuildDescribe(); });
  EXPECT_EQ(session->m_nErrorCode, 0);
  EXPECT_NE(sdp.find("H264"), std::string::npos);
  // Shows that the server did ask; without this the test would also pass against a peer with no
  // authentication.
  EXPECT_FALSE(session->Challenge().empty());

  auto wrong = MakeSession(peer.Port(), 1, L"viewer", L"wrong");
  // Opening still succeeds with a wrong password, because the refusal comes only with the RTSP
  // request.
  ASSERT_TRUE(wrong->OpenMediaConnection());
  EXPECT_EQ(wrong->RunRequest([&] { return wrong->BuildDescribe(); }), "");
  // Kind 2 goes with a status sent by the server, here 401, while a failed connection gives kind
  // 1.
  EXPECT_EQ(wrong->m_nErrorKind, 2);
  EXPECT_EQ(wrong->m_nErrorCode, 401);
}

TEST_F(TunnelPeerTest, RefusedConnectionIsRecorded) {
  // The first argument is port 1, where normally nothing listens, so the connection is refused at
  // once. The exact code is left open, and only a value other than zero is required.
  auto session = MakeSession(1, 1);
  EXPECT_FALSE(session->OpenMediaConnection());
  EXPECT_EQ(session->m_nErrorKind, 1);
  EXPECT_NE(session->m_nErrorCode, 0);
}

}  // namespace
