// The receiver side of a tunnel session: packet times on each record's own clock (anchor, the
// 32-bit circle, the first sender report of the acquisition), the camera-clock check, and the
// RR + SDES answer to a sender report.
#include "testprograms/Programs.h"
#include "tunnel/RtpOverHttpSocket.h"
#include "tunnel/RtspOverHttpThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tunnel::CRtpOverHttpSocket;
using tunnel::CRtspOverHttpThread;
using tunnel::CRtspSession;

std::unique_ptr<CRtspOverHttpThread> MakeSession(double* clock) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 80, L"", L"");
  auto session = std::make_unique<CRtspOverHttpThread>(network, KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"),
                                                       nullptr, KestraLib::CAudioConfig(), nullptr);
  session->m_clock = [clock] { return *clock; };
  return session;
}

CRtspData Packet(std::uint32_t ts, std::uint16_t seq, int pt = 96) {
  std::uint8_t bytes[14] = {0x80, static_cast<std::uint8_t>(pt), static_cast<std::uint8_t>(seq >> 8),
                            static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(ts >> 24),
                            static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
                            static_cast<std::uint8_t>(ts), 0, 0, 0, 1, 0x65, 0};
  return CRtspData(bytes, sizeof(bytes));
}

std::vector<std::uint8_t> SenderReport(std::uint32_t ssrc, std::uint32_t ntpSeconds, std::uint32_t rtp) {
  std::vector<std::uint8_t> p = {0x80, 200, 0, 6};
  for (std::uint32_t v : {ssrc, ntpSeconds, 0u, rtp, 10u, 1000u})
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(v >> shift));
  return p;
}

TEST(TunnelRtcp, PacketTimesFollowTheirOwnRecordsClock) {
  double now = 1000.0;
  auto session = MakeSession(&now);
  CRtspSession video(nullptr, "v", 96, 90000), audio(nullptr, "a", 97, 16000);
  session->ResetReceiverStatistics(video);
  session->ResetReceiverStatistics(audio);
  struct Case {
    CRtspSession* record;
    std::uint32_t ts;
    double time;
  } cases[] = {
      {&video, 5000, 1000.0},                    // the anchor
      {&video, 5000 + 90000, 1001.0},            // one second later on 90 kHz
      {&video, 5000 - 256, 1000.0 - 256.0 / 90000.0},  // 2^32 - 256 ahead lies 256 / rate before
      {&audio, 0xFFFFFF00u, 1000.0},             // audio keeps its own anchor
      {&audio, 0xFFFFFF00u + 16000u, 1001.0},    // across the wrap
  };
  std::uint16_t seq = 1;
  for (const Case& c : cases) {
    CRtspData p = Packet(c.ts, seq++, c.record->m_nPayloadType);
    EXPECT_FALSE(session->StampPacketTime(*c.record, p));
    EXPECT_NEAR(p.m_dTime, c.time, 1e-6) << c.ts;
  }
  // A jump beyond the threshold (30 s by default) on one medium.
  CRtspData jump = Packet(5000 + 31u * 90000u, seq++);
  EXPECT_TRUE(session->StampPacketTime(video, jump));
}

TEST(TunnelRtcp, SenderReportPutsTheMediaOnTheAcquisitionsTimeLine) {
  double now = 2000.0;
  auto session = MakeSession(&now);
  CFirstSenderReport first;
  session->SetFirstReport(&first);
  CRtspSession video(nullptr, "v", 96, 90000);
  session->ResetReceiverStatistics(video);
  const std::uint32_t ntp = 3900000000u;  // 1691011200 in seconds since 1970
  const auto sr = SenderReport(0x01020304, ntp, 90000);
  session->ParseRtcp(video, sr.data(), sr.size());
  double arrival = 0.0, wall = 0.0;
  ASSERT_TRUE(first.Get(&arrival, &wall));
  EXPECT_EQ(arrival, 2000.0);
  EXPECT_NEAR(wall, ntp - 2208988800.0, 1e-6);
  now = 2001.0;
  CRtspData p = Packet(90000 + 45000, 1);
  EXPECT_FALSE(session->StampPacketTime(video, p));
  EXPECT_NEAR(p.m_dTime, 2000.5, 1e-6);  // half a second after the report, on the local clock
}

TEST(TunnelRtcp, AnswerIsReceiverReportAndCname) {
  double now = 10.0;
  auto session = MakeSession(&now);
  session->m_strCname = "abcdefghij@kl.mnop";  // 18 characters
  ASSERT_EQ(session->m_strCname.size(), 18u);
  CRtspSession video(nullptr, "v", 96, 90000);
  video.m_nRtcpChannel = 3;
  session->ResetReceiverStatistics(video);
  const auto sr = SenderReport(0x0A0B0C0D, 3900000000u, 0);
  session->ParseRtcp(video, sr.data(), sr.size());
  // The first block after a start carries only the sender's SSRC.
  auto block = session->BuildReceiverReportBlock(video);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 4), (std::vector<std::uint8_t>{10, 11, 12, 13}));
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 4, block.end()), std::vector<std::uint8_t>(20, 0));
  // Ten packets with two lost: a fraction of 2/10 and a cumulative loss of 2.
  for (std::uint16_t seq : {1, 2, 3, 5, 6, 7, 8, 10}) {
    CRtspData p = Packet(seq * 3000u, seq);
    session->StampPacketTime(video, p);
  }
  now = 11.0;
  block = session->BuildReceiverReportBlock(video);
  EXPECT_EQ(block[4], (2 * 256) / 10);
  EXPECT_EQ(block[7], 2);
  EXPECT_EQ(block[11], 10);  // extended highest sequence number
  const auto answer = session->BuildRtcpAnswer(video, block);
  ASSERT_EQ(answer.size(), 4u + 32u + 8u + 24u);  // SDES: 20 bytes of item and 4 zero bytes
  EXPECT_EQ(answer[0], '$');
  EXPECT_EQ(answer[1], 3);
  EXPECT_EQ((answer[2] << 8) | answer[3], static_cast<int>(answer.size() - 4));
  EXPECT_EQ(answer[4], 0x81);
  EXPECT_EQ(answer[5], 201);
  EXPECT_EQ(answer[7], 7);
  EXPECT_EQ(answer[36], 0x81);
  EXPECT_EQ(answer[37], 202);
  EXPECT_EQ(answer[39], (24 + 4) / 4);
  EXPECT_EQ(answer[44], 1);
  EXPECT_EQ(answer[45], 18);
  EXPECT_EQ(std::string(answer.begin() + 46, answer.begin() + 64), session->m_strCname);
  EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 64, answer.end()), std::vector<std::uint8_t>(4, 0));
}

TEST(TunnelRtcp, CompoundsThatDoNotStartWithAReportOrRunPastTheirBytesAreIgnored) {
  double now = 10.0;
  auto session = MakeSession(&now);
  CRtspSession video(nullptr, "v", 96, 90000);
  std::vector<std::uint8_t> sdesFirst = {0x81, 202, 0, 1, 0, 0, 0, 1};
  session->ParseRtcp(video, sdesFirst.data(), sdesFirst.size());
  auto longer = SenderReport(1, 3900000000u, 0);
  longer[3] = 60;  // a length past the bytes held
  session->ParseRtcp(video, longer.data(), longer.size());
  EXPECT_EQ(video.m_dSrWallTime, 0.0);
  std::vector<std::uint8_t> bye = {0x81, 201, 0, 1, 0, 0, 0, 1, 0x81, 203, 0, 1, 0, 0, 0, 1};
  session->ParseRtcp(video, bye.data(), bye.size());
  EXPECT_EQ(session->m_bByeReceived, 1);
}

// A listening TCP socket on 127.0.0.1 that takes one connection and reads what arrives on it.
class CListener {
 public:
  CListener() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 1) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    m_port = ntohs(address.sin_port);
  }
  ~CListener() {
    if (m_peer >= 0) ::close(m_peer);
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  // The bytes that arrive within the time (after the connection is taken).
  std::string Read(int milliseconds) {
    if (m_peer < 0) m_peer = ::accept(m_listen, nullptr, nullptr);
    std::string bytes;
    pollfd fd{m_peer, POLLIN, 0};
    while (::poll(&fd, 1, milliseconds) > 0) {
      char buffer[4096];
      const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      milliseconds = 200;
    }
    return bytes;
  }

 private:
  int m_listen = -1, m_peer = -1, m_port = 0;
};

// One UDP datagram between two ports of 127.0.0.1 in a pcap file (raw IPv4 link type).
void WriteUdpPcap(const std::string& path, const std::string& payload, int sourcePort, int targetPort) {
  std::string frame;
  const auto put16 = [&](std::uint16_t v) { frame += char(v >> 8), frame += char(v & 0xff); };
  frame += char(0x45), frame += char(0);
  put16(static_cast<std::uint16_t>(20 + 8 + payload.size()));
  put16(1), put16(0x4000);
  frame += char(64), frame += char(17);
  put16(0);  // no checksum: tshark does not check it by default
  frame += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8);
  put16(static_cast<std::uint16_t>(sourcePort)), put16(static_cast<std::uint16_t>(targetPort));
  put16(static_cast<std::uint16_t>(8 + payload.size())), put16(0);
  frame += payload;
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t global[] = {0xa1b2c3d4u, 0x00040002u, 0, 0, 65535, 101};  // version 2.4, LINKTYPE_RAW
  out.write(reinterpret_cast<const char*>(global), sizeof global);
  const std::uint32_t record[] = {1700000000u, 0, static_cast<std::uint32_t>(frame.size()),
                                  static_cast<std::uint32_t>(frame.size())};
  out.write(reinterpret_cast<const char*>(record), sizeof record);
  out << frame;
}

// A sender report on a connected record: the answer goes out on that connection as one "$"
// frame on the record's RTCP channel, which tshark reads as a receiver report and the CNAME
// without a malformed mark; with "RTCP_SendRR" "false" nothing goes out.
TEST(TunnelRtcp, AnswerGoesOutOnTheConnectionAndDecodesInTshark) {
  const std::string tshark = testprograms::RequireProgram("tshark");
  for (const bool send : {true, false}) {
    SCOPED_TRACE(send ? "sent" : "RTCP_SendRR false");
    CListener camera;
    double now = 10.0;
    auto session = MakeSession(&now);
    if (!send) {
      session->SetKeyValues({{L"RTCP_SendRR", L"false"}}, 1);
      session->ReadOptions();
    }
    CRtpOverHttpSocket connection(nullptr, 1 << 20, true, false);
    ASSERT_TRUE(connection.CreateStream());
    ASSERT_TRUE(connection.ConnectTo("127.0.0.1", camera.Port()));
    CRtspSession video(&connection, "v", 96, 90000);
    video.m_nRtcpChannel = 1;
    session->ResetReceiverStatistics(video);
    const auto sr = SenderReport(0x0A0B0C0D, 3900000000u, 0);
    session->ParseRtcp(video, sr.data(), sr.size());
    const std::string sent = camera.Read(send ? 5000 : 500);
    if (!send) {
      EXPECT_EQ(sent, "");
      continue;
    }
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], '$');
    EXPECT_EQ(sent[1], 1);
    ASSERT_EQ(static_cast<std::size_t>((std::uint8_t(sent[2]) << 8) | std::uint8_t(sent[3])), sent.size() - 4);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestra-tunnel-rtcp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string capture = (folder / "answer.pcap").string();
    WriteUdpPcap(capture, sent.substr(4), 5001, 5003);
    const std::string decoded = (folder / "answer.txt").string();
    ASSERT_EQ(std::system((tshark + " -r " + capture + " -d udp.port==5003,rtcp -V > " + decoded + " 2>&1").c_str()), 0);
    std::ifstream in(decoded);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    EXPECT_NE(text.find("Receiver Report"), std::string::npos) << text;
    EXPECT_NE(text.find("Source description"), std::string::npos) << text;
    EXPECT_NE(text.find(session->m_strCname), std::string::npos) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("malformed"), std::string::npos) << text;
  }
}

}  // namespace
