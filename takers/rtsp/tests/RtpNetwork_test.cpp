// The session against a Python sender on loopback, and, in a network namespace of the test's
// own, tshark's reading of our reports and a multicast group fed by ffmpeg.
#include "RtpTestSupport.h"
#include "netns/NetNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace rtptest;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drains the session on this thread while the child runs, and after it until a second passes
// without a frame (the last datagrams in flight, however late a loaded machine serves them).
std::size_t DrainWhile(CRtspSession& session, CChild& child, int seconds, int* status) {
  std::size_t frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  *status = -2;
  while (std::chrono::steady_clock::now() < deadline && (*status = child.Poll()) == -2) {
    session.WaitForFrame(100);
    while (session.GetFrame(nullptr)) ++frames;
  }
  for (auto quiet = std::chrono::steady_clock::now(), limit = quiet + std::chrono::seconds(20);
       std::chrono::steady_clock::now() - quiet < std::chrono::seconds(1) && std::chrono::steady_clock::now() < limit;) {
    session.WaitForFrame(100);
    const std::size_t before = frames;
    while (session.GetFrame(nullptr)) ++frames;
    if (frames != before) quiet = std::chrono::steady_clock::now();
  }
  return frames;
}

// 70,000 packets from 60000 on (past the 16-bit wrap), every 100th dropped, malformed
// datagrams between them: the report after them counts exactly the drops.
TEST(RtpNetwork, PythonSendersLossFiguresPastTheWrap) {
  TempFolder folder;
  int senderPort = -1;
  std::unique_ptr<COpenedSession> s;
  {
    auto hold = AcquireRtpBindLock();
    for (int i = 0; i < 100 && senderPort < 0; ++i) senderPort = FindFreeRtpPortPair(40000, 44999);
  }
  ASSERT_GT(senderPort, 0);
  s = std::make_unique<COpenedSession>(senderPort, senderPort + 1, false);
  ASSERT_TRUE(s->opened);
  s->session->SetKeepBufferLimit(64 << 20);
  const std::string out = folder.File("sender.out");
  CChild sender({"/usr/bin/python3", std::string(KESTRA_SOURCE_DIR) + "/takers/rtsp/tests/rtp_sender.py", "--to",
                 std::to_string(s->clientPort), "--from-port", std::to_string(senderPort)},
                out);
  int status = -2;
  const std::size_t frames = DrainWhile(*s->session, sender, 60, &status);
  ASSERT_EQ(status, 0) << ReadText(out);
  const std::string text = ReadText(out);
  // The fraction is that of the last interval: 0 once a report has counted all drops before it.
  EXPECT_NE(text.find("ssrc=4b455354 fraction="), std::string::npos) << text;
  EXPECT_NE(text.find(" lost=700 highest=129999 first_block_empty=1"), std::string::npos) << text;
  EXPECT_EQ(frames, 70000u - 700u - 1u);
}

// Our receiver reports and SDES, captured on lo: tshark decodes them without a malformed mark.
TEST(RtpNetwork, ReportsDecodeCleanlyInTshark) {
  KESTRA_IN_OWN_NETNS();
  const std::string tshark = FindProgram("tshark");
  ASSERT_FALSE(tshark.empty()) << "tshark is missing (tools/install-deps installs it)";
  TempFolder folder;
  CUdp rtp, rtcp;
  COpenedSession s(rtp.Port(), rtcp.Port(), false);
  ASSERT_TRUE(s.opened);
  const std::string capture = folder.File("reports.pcap");
  const std::string port = std::to_string(s.clientPort + 1);
  CChild capturer({tshark, "-q", "-i", "lo", "-f", "udp src port " + port, "-c", "3", "-w", capture});
  // Reports until the capture has three (tshark needs a moment before it captures).
  int status = -2;
  for (int i = 0; i < 300 && (status = capturer.Poll()) == -2; ++i) {
    rtp.SendTo(s.clientPort, Rtp(static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i) * 3000u, {1}));
    rtcp.SendTo(s.clientPort + 1, Join({SenderReport(0x0A0B0C0D, 3900000000u + i, 0, i * 3000u), Sdes(0x0A0B0C0D)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status, 0) << "tshark did not capture three reports";
  const std::string decoded = folder.File("reports.txt");
  CChild reader({tshark, "-r", capture, "-d", "udp.port==" + port + ",rtcp", "-V"}, decoded);
  ASSERT_EQ(reader.Wait(30000), 0);
  std::string text = ReadText(decoded);
  EXPECT_NE(text.find("Receiver Report"), std::string::npos) << text;
  EXPECT_NE(text.find("Source description"), std::string::npos) << text;
  EXPECT_NE(text.find(s.session->GetCname()), std::string::npos) << text;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t mark = lower.find("malformed");
  EXPECT_EQ(mark, std::string::npos) << text.substr(mark > 1500 && mark != std::string::npos ? mark - 1500 : 0, 1700);
}

// ffmpeg sends to a multicast group; two multicast sessions of that group both receive it.
TEST(RtpNetwork, MulticastSessionsReceiveTheGroup) {
  KESTRA_IN_OWN_NETNS();
  const std::string ffmpeg = FindProgram("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing (tools/install-deps installs it)";
  TempFolder folder;
  const std::string clip = folder.File("clip.ts");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=100 -frames:v 60 "
                         "-c:v libx264 -bf 0 -g 20 -pix_fmt yuv420p -bsf:v dump_extra -f mpegts " + clip)
                            .c_str()),
            0);
  const CRtspSession::TransportMap map{{"destination", "239.255.12.34"}, {"port1", "5004"}, {"port2", "5005"},
                                       {"ttl", "1"}};
  CRtspSession first(map, "trackID=0", 96, 90000), second(map, "trackID=0", 96, 90000);
  ASSERT_TRUE(first.Open(true, nullptr, true, 0));
  ASSERT_TRUE(second.Open(true, nullptr, true, 0));
  CChild sender({ffmpeg, "-nostdin", "-v", "error", "-re", "-i", clip, "-map", "0:v", "-c", "copy", "-f", "rtp",
                 "rtp://239.255.12.34:5004?ttl=1"});
  int status = -2;
  std::size_t secondFrames = 0;
  std::thread other([&] {
    std::vector<std::uint8_t> unit;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (secondFrames < 59 && std::chrono::steady_clock::now() < deadline) {
      second.WaitForFrame(100);
      while (second.GetFrame(&unit)) ++secondFrames;
    }
  });
  const std::size_t frames = DrainWhile(first, sender, 30, &status);
  other.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(frames, 59u);
  EXPECT_EQ(secondFrames, 59u);
}

}  // namespace
