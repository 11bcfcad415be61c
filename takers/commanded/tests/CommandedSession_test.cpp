// The RTP session of the HTTP-commanded takers: packet times on the local clock, the sprop
// text from the stream, and the source check on loopback.
#include "commanded/CommandedSession.h"
#include "media/base64.h"
#include "RtpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using rtptest::Bytes;
using rtptest::Rtp;

constexpr double kStart = 1700000000.0;

struct Stamped {
  std::uint32_t timestamp;
  double expected;  // seconds after the first packet's local time
};

// Feeds one packet per frame (a following packet completes each) and returns the frame times.
std::vector<double> FrameTimes(panasonic::CRtspSession& session, const std::vector<std::uint32_t>& stamps) {
  std::vector<double> times;
  std::uint16_t sequence = 1;
  const Bytes payload{0x41, 0x9a, 0x01, 0x02};
  for (std::uint32_t ts : stamps) {
    const Bytes b = Rtp(sequence++, ts, payload);
    session.OnPacket(b.data(), static_cast<int>(b.size()));
  }
  const Bytes last = Rtp(sequence, stamps.back() + 12345, payload);
  session.OnPacket(last.data(), static_cast<int>(last.size()));
  std::vector<std::uint8_t> unit;
  while (auto frame = session.GetFrame(nullptr, &unit)) times.push_back(frame->wallTime - kStart);
  return times;
}

TEST(CommandedSessionTime, InOrderAndReorderedPackets) {
  panasonic::CRtspSession session(90000);
  session.SetClock([] { return kStart; });
  // A packet 3000 ticks behind the reference lies 1/30 s before it, not 2^32 / 90000 s ahead.
  const std::vector<Stamped> table{{5000, 0.0}, {95000, 1.0}, {2000, -3000.0 / 90000}, {185000, 2.0}};
  std::vector<std::uint32_t> stamps;
  for (const auto& s : table) stamps.push_back(s.timestamp);
  const auto times = FrameTimes(session, stamps);
  ASSERT_EQ(times.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_NEAR(times[i], table[i].expected, 1e-6) << i;
  EXPECT_EQ(session.GetBaseSequence(), 1);
  EXPECT_EQ(session.GetHighestSequence(), 5);
  EXPECT_EQ(session.GetPacketCount(), 5u);
}

TEST(CommandedSessionTime, ReferenceMovesForwardOverLongRuns) {
  // Steps of 2^28 ticks past 2^30 and round the 32-bit circle twice: the reference moves on
  // by 11930 s each time, and the times stay continuous.
  panasonic::CRtspSession session(90000);
  session.SetClock([] { return kStart; });
  std::vector<std::uint32_t> stamps;
  std::vector<double> expected;
  for (std::uint64_t t = 0; t <= (std::uint64_t{1} << 33); t += std::uint64_t{1} << 28) {
    stamps.push_back(static_cast<std::uint32_t>(t + 777));
    expected.push_back(static_cast<double>(t) / 90000.0);
  }
  const auto times = FrameTimes(session, stamps);
  ASSERT_EQ(times.size(), stamps.size());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-6) << i;
}

// Annex B parts of one access unit: SPS, PPS and an IDR slice, each a single-NAL payload.
const Bytes kSps{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00, 0xa0, 0x47, 0xfe, 0xc8};
const Bytes kPps{0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x33, 0xff};

TEST(CommandedSessionSprop, FirstFrameWithParameterSetsFillsItOnce) {
  panasonic::CRtspSession session(90000);
  Bytes otherSps = kSps;
  otherSps[3] = 0x28;
  std::uint16_t seq = 1;
  const auto send = [&](std::uint32_t ts, const Bytes& payload) {
    const Bytes b = Rtp(seq++, ts, payload);
    session.OnPacket(b.data(), static_cast<int>(b.size()));
  };
  send(1000, kIdr);  // a frame without parameter sets first
  send(4000, kSps);
  send(4000, kPps);
  send(4000, kIdr);
  send(7000, otherSps);
  send(7000, kPps);
  send(7000, kIdr);
  send(10000, kIdr);
  std::string sprop;
  std::vector<std::uint8_t> unit;
  auto frame = session.GetFrame(&sprop, &unit);
  ASSERT_TRUE(frame);
  EXPECT_EQ(sprop, "");
  frame = session.GetFrame(&sprop, &unit);
  ASSERT_TRUE(frame);
  const std::string expected = Base64Encode(kSps.data(), kSps.size()) + "," + Base64Encode(kPps.data(), kPps.size());
  EXPECT_EQ(sprop, expected);
  Bytes annexB;
  for (const Bytes* nal : {&kSps, &kPps, &kIdr}) {
    annexB.insert(annexB.end(), {0, 0, 1});
    annexB.insert(annexB.end(), nal->begin(), nal->end());
  }
  EXPECT_EQ(unit, annexB);
  frame = session.GetFrame(&sprop, &unit);
  ASSERT_TRUE(frame);
  EXPECT_EQ(sprop, expected);  // a later SPS does not replace it
  EXPECT_FALSE(session.GetFrame(&sprop, &unit));  // the last frame is not complete yet
}

// A UDP sender bound to one loopback address.
class LoopbackSender {
 public:
  explicit LoopbackSender(const char* address) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~LoopbackSender() { ::close(m_fd); }
  bool Bound() const { return m_bound; }
  void Send(int port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int m_fd;
  bool m_bound = false;
};

struct SourceCase {
  const char* sender;
  bool check;
  bool queued;
};

class CommandedSessionSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(CommandedSessionSource, AcceptsTheCameraAddressUnlessSwitchedOff) {
  const SourceCase& c = GetParam();
  LoopbackSender sender(c.sender);
  ASSERT_TRUE(sender.Bound());
  panasonic::CRtspSession session(90000);
  const int port = FindFreeRtpPortPair(42000, 60000);
  ASSERT_GT(port, 0);
  session.SetLocalPort(port);
  ASSERT_TRUE(session.SetAcceptedSource("127.0.0.1", c.check));
  EXPECT_FALSE(session.Open(false, "127.0.0.1"));  // unicast answers false
  ASSERT_TRUE(session.HasSocket());
  const Bytes payload{0x41, 0x9a, 0x01};
  // Repeated until two frames are queued or the time is up (the receive loop may start late).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.queued ? 10 : 1);
  bool queued = false;
  for (std::uint16_t seq = 1; !queued && std::chrono::steady_clock::now() < deadline; seq += 2) {
    sender.Send(port, Rtp(seq, 1000u * seq, payload));
    sender.Send(port, Rtp(seq + 1, 1000u * (seq + 1), payload));
    queued = session.WaitForFrame(50);
  }
  EXPECT_EQ(queued, c.queued);
  EXPECT_EQ(session.GetPacketCount() > 0, c.queued);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandedSessionSource,
                         ::testing::Values(SourceCase{"127.0.0.1", true, true}, SourceCase{"127.0.0.2", true, false},
                                           SourceCase{"127.0.0.2", false, true}));

struct MaskCase {
  int mask;
  bool queued, traced;
};

class CommandedSessionSourceMask : public ::testing::TestWithParam<MaskCase> {};

// "CtrlRTPSourceIPAddr": value 2 accepts another address, value 1 traces the settings and the
// datagrams from another address.
TEST_P(CommandedSessionSourceMask, AcceptsAndTraces) {
  const MaskCase& c = GetParam();
  ::setenv("KESTRA_TRACE", "1", 1);
  ::testing::internal::CaptureStderr();
  bool queued = false;
  {
    LoopbackSender sender("127.0.0.2");
    ASSERT_TRUE(sender.Bound());
    panasonic::CRtspSession session(90000);
    const int port = FindFreeRtpPortPair(43000, 60000);
    ASSERT_GT(port, 0);
    session.SetLocalPort(port);
    session.SetAcceptedSource("127.0.0.1", true);
    session.SetSourceControl(c.mask);
    session.Open(false, "127.0.0.1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.queued ? 10 : 1);
    for (std::uint16_t seq = 1; !queued && std::chrono::steady_clock::now() < deadline; seq += 2) {
      sender.Send(port, Rtp(seq, 1000u * seq, {0x41, 0x9a}));
      sender.Send(port, Rtp(seq + 1, 1000u * (seq + 1), {0x41, 0x9a}));
      queued = session.WaitForFrame(50);
    }
  }
  const std::string trace = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KESTRA_TRACE");
  EXPECT_EQ(queued, c.queued);
  const std::string settings = "m_bForMulticast[false] m_bForRTCP[false] m_nCtrlRTPSourceIPAddr[" +
                               std::to_string(c.mask) + "] IGNORE_RTPSRCADDR(m_nCtrlRTPSourceIPAddr)[" +
                               (c.queued ? "true" : "false") + "]\n";
  const std::string packet = std::string("Packet from unexpected server: 127.0.0.2(127.0.0.1) ignore[") +
                             (c.queued ? "false" : "true") + "]\n";
  EXPECT_EQ(trace.find(settings) != std::string::npos, c.traced) << trace;
  EXPECT_EQ(trace.find(packet) != std::string::npos, c.traced) << trace;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandedSessionSourceMask,
                         ::testing::Values(MaskCase{0, false, false}, MaskCase{1, false, true},
                                           MaskCase{2, true, false}, MaskCase{3, true, true}));

TEST(CommandedSession, NoLocalPortMakesNoSocket) {
  panasonic::CRtspSession session(90000);
  EXPECT_FALSE(session.Open(true, "239.1.2.3"));
  EXPECT_FALSE(session.HasSocket());
}

}  // namespace
