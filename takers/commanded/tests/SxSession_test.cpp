// The Sx RTP session against a loopback camera of UDP sockets: the answers to RTCP compounds,
// the 32-byte report and its target port, the sender check, and the Annex B frames.
#include "commanded/SxSession.h"
#include "media/base64.h"
#include "RtpTestSupport.h"
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using rtptest::Bytes;
using rtptest::CUdp;
using rtptest::Rtp;

constexpr std::uint32_t kCameraSsrc = 0x55667788;

Bytes ReceiverReport(std::uint32_t ssrc) {
  Bytes b{0x80, 201, 0, 1};
  rtptest::Put32(b, ssrc);
  return b;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

class SxSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_port = FindFreeRtpPortPair(44000, 60000);
    ASSERT_GT(m_port, 0);
    ASSERT_TRUE(m_session.Open(false, "127.0.0.1", m_cameraRtp.Port(), true, m_port, nullptr));
    ASSERT_TRUE(m_session.HasRtpSocket() && m_session.HasRtcpSocket());
  }

  // Sends the compound from the camera's RTCP socket and returns the answer, or empty.
  Bytes Exchange(const Bytes& compound, int milliseconds) {
    m_cameraRtcp.SendTo(m_port + 1, compound);
    return m_cameraRtcp.Receive(milliseconds);
  }

  int m_port = 0;
  CUdp m_cameraRtp, m_cameraRtcp;
  panasonicsx::CRtspSession m_session{90000};
};

TEST_F(SxSessionTest, AnswersRrWithSdesButNotSrWithRrAndNothingAfterBye) {
  const sockaddr_in initial = m_session.GetRtcpPeer();
  EXPECT_EQ(ntohs(initial.sin_port), m_cameraRtp.Port() + 1);
  // SR followed by RR ends unanswerable; the SR is still recorded.
  EXPECT_TRUE(Exchange(rtptest::Join({rtptest::SenderReport(kCameraSsrc, 3900000000u, 0x80000000u, 1234),
                                      ReceiverReport(kCameraSsrc)}),
                       300)
                  .empty());
  const Bytes report = Exchange(rtptest::Join({ReceiverReport(kCameraSsrc), rtptest::Sdes(kCameraSsrc)}), 5000);
  ASSERT_EQ(report.size(), 32u);
  EXPECT_EQ(report[0], 0x81);
  EXPECT_EQ(report[1], 201);
  EXPECT_EQ(report[2], 0);
  EXPECT_EQ(report[3], 7);
  const std::uint32_t own = m_session.GetOwnSsrc();
  EXPECT_EQ(report[4] | (report[5] << 8) | (report[6] << 16) | (std::uint32_t{report[7]} << 24), own);
  EXPECT_EQ(Be32(report, 8), kCameraSsrc);  // the sender report's source
  EXPECT_EQ(Be32(report, 24), (3900000000u << 16) | 0x8000u);  // LSR
  // The report went to the port the camera sent from.
  EXPECT_EQ(ntohs(m_session.GetRtcpPeer().sin_port), m_cameraRtcp.Port());
  EXPECT_EQ(m_session.GetReportCount(), 1);

  EXPECT_TRUE(Exchange(rtptest::Join({ReceiverReport(kCameraSsrc), rtptest::Bye(kCameraSsrc)}), 300).empty());
  EXPECT_TRUE(m_session.IsByeReceived());
  EXPECT_TRUE(Exchange(rtptest::SenderReport(kCameraSsrc, 3900000001u, 0, 2234), 300).empty());
  EXPECT_EQ(m_session.GetReportCount(), 1);

  m_session.SendBye();
  const Bytes bye = m_cameraRtcp.Receive(5000);
  ASSERT_EQ(bye.size(), 8u);
  EXPECT_EQ(bye[0], 0x81);
  EXPECT_EQ(bye[1], 203);
  EXPECT_EQ(bye[3], 1);
  EXPECT_EQ(bye[4] | (bye[5] << 8) | (bye[6] << 16) | (std::uint32_t{bye[7]} << 24), own);
}

TEST_F(SxSessionTest, ReportCountsLostPacketsAndDropsOtherSenders) {
  // Packets from another loopback address on the client port are dropped.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(m_port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const Bytes payload{0, 0, 0, 1, 0x41, 0x9a};
  for (std::uint16_t seq : {1, 2, 3}) {
    const Bytes b = Rtp(seq, 900000u + seq, payload, 96, kCameraSsrc);
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
  for (std::uint16_t seq : {10, 11, 13, 14}) m_cameraRtp.SendTo(m_port, Rtp(seq, 3000u * seq, payload, 96, kCameraSsrc));
  std::vector<std::uint32_t> stamps;
  std::vector<std::uint8_t> buffer;
  std::string sprop;
  ASSERT_TRUE(rtptest::WaitFor([&] {
    while (auto frame = m_session.GetFrame(&sprop, &buffer)) stamps.push_back(frame->rtpTime);
    return stamps.size() >= 3;
  }));
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{0, 3000, 9000}));  // the camera's only
  EXPECT_EQ(buffer.size(), 3 * payload.size());  // appended, never cleared here
  const Bytes report = Exchange(rtptest::Join({ReceiverReport(kCameraSsrc), rtptest::Sdes(kCameraSsrc)}), 5000);
  ASSERT_EQ(report.size(), 32u);
  EXPECT_EQ(Be32(report, 8), 0u);  // no sender report yet
  EXPECT_EQ(Be32(report, 12) & 0xFFFFFFu, 1u);  // expected 5, received 4
  EXPECT_EQ(Be32(report, 16), 14u);
}

TEST(SxSessionFrames, AnnexBPayloadsFillTheSpropOnce) {
  panasonicsx::CRtspSession session(90000);
  ASSERT_FALSE(session.Open(false, "127.0.0.1", 5000, true, 0, nullptr));  // no client port
  const Bytes sps{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00, 0xa0, 0x47, 0xfe, 0xc8};
  const Bytes pps{0x68, 0xce, 0x3c, 0x80};
  const Bytes idr{0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
  Bytes first;
  for (const Bytes* nal : {&sps, &pps, &idr}) {
    first.insert(first.end(), {0, 0, 0, 1});
    first.insert(first.end(), nal->begin(), nal->end());
  }
  Bytes second = first;
  second[7] = 0x28;  // another SPS
  Bytes third{0, 0, 0, 1, 0x41, 0x9a};
  std::uint16_t seq = 1;
  for (const Bytes* p : {&first, &second, &third}) {
    const Bytes b = Rtp(seq, 3000u * seq, *p);
    ++seq;
    session.OnPacket(b.data(), static_cast<int>(b.size()));
  }
  std::string sprop;
  std::vector<std::uint8_t> buffer;
  auto frame = session.GetFrame(&sprop, &buffer);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, first);
  const std::string expected = Base64Encode(sps.data(), sps.size()) + "," + Base64Encode(pps.data(), pps.size());
  EXPECT_EQ(sprop, expected);
  ASSERT_TRUE(session.GetFrame(&sprop, &buffer));
  EXPECT_EQ(sprop, expected);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(buffer, both);
  EXPECT_FALSE(session.GetFrame(&sprop, &buffer));
}

TEST(SxSessionFrames, AudioSessionDoesNotTouchTheBuffer) {
  panasonicsx::CRtspSession session(8000);
  session.Open(false, "127.0.0.1", 5000, false, 0, nullptr);
  const Bytes pcm{1, 2, 3, 4};
  for (std::uint16_t seq : {1, 2}) {
    const Bytes b = Rtp(seq, 160u * seq, pcm, 0);
    session.OnPacket(b.data(), static_cast<int>(b.size()));
  }
  std::string sprop;
  std::vector<std::uint8_t> buffer;
  auto frame = session.GetFrame(&sprop, &buffer);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, pcm);
  EXPECT_TRUE(buffer.empty());
}

// A pcap file (raw IPv4 link type) of UDP datagrams between two loopback ports.
void WritePcap(const std::string& path, int sourcePort, int destinationPort, const std::vector<Bytes>& datagrams) {
  std::ofstream out(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  put32(0xa1b2c3d4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(228);  // LINKTYPE_IPV4
  std::uint32_t second = 1700000000;
  for (const Bytes& d : datagrams) {
    Bytes packet{0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    const std::size_t total = 20 + 8 + d.size();
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    packet[10] = static_cast<std::uint8_t>(~sum >> 8);
    packet[11] = static_cast<std::uint8_t>(~sum);
    const std::size_t udp = 8 + d.size();
    packet.insert(packet.end(), {static_cast<std::uint8_t>(sourcePort >> 8), static_cast<std::uint8_t>(sourcePort),
                                 static_cast<std::uint8_t>(destinationPort >> 8),
                                 static_cast<std::uint8_t>(destinationPort), static_cast<std::uint8_t>(udp >> 8),
                                 static_cast<std::uint8_t>(udp), 0, 0});
    packet.insert(packet.end(), d.begin(), d.end());
    put32(second++);
    put32(0);
    put32(static_cast<std::uint32_t>(packet.size()));
    put32(static_cast<std::uint32_t>(packet.size()));
    out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
}

// The report and the BYE as the camera received them decode in tshark without a malformed mark.
TEST_F(SxSessionTest, ReportAndByeDecodeInTshark) {
  const std::string tshark = testprograms::RequireProgram("tshark");
  m_cameraRtp.SendTo(m_port, Rtp(7, 3000, {0, 0, 1, 0x41}, 96, kCameraSsrc));
  const Bytes report = Exchange(rtptest::Join({rtptest::SenderReport(kCameraSsrc, 3900000000u, 0, 3000),
                                               rtptest::Sdes(kCameraSsrc)}),
                                5000);
  ASSERT_EQ(report.size(), 32u);
  m_session.SendBye();
  const Bytes bye = m_cameraRtcp.Receive(5000);
  ASSERT_EQ(bye.size(), 8u);

  char pattern[] = "/tmp/sxrtcp.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder(pattern);
  const std::string capture = (folder / "reports.pcap").string(), decoded = (folder / "reports.txt").string();
  WritePcap(capture, m_port + 1, m_cameraRtcp.Port(), {report, bye});
  rtptest::CChild reader({tshark, "-r", capture, "-d", "udp.port==" + std::to_string(m_port + 1) + ",rtcp", "-V"},
                         decoded);
  ASSERT_EQ(reader.Wait(30000), 0);
  std::stringstream buffer;
  buffer << std::ifstream(decoded).rdbuf();
  std::string text = buffer.str();
  std::filesystem::remove_all(folder);
  EXPECT_NE(text.find("Receiver Report"), std::string::npos) << text;
  EXPECT_NE(text.find("Goodbye"), std::string::npos) << text;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(lower.find("malformed"), std::string::npos) << text;
}

}  // namespace
