// The TOA RTP session: frame assembly from queued packets, the media header, the audio byte
// order, the packets it drops, the keep-buffer watch, and its sockets on loopback.
#include "toa/RtspSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using toa::CRtspSession;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a minimal packet: version 2, no CSRC entries, no extension, marker bit clear, so the
// payload starts at byte 12. The sequence number may stay 0 because the session joins packets in
// the order they arrive and does not read it.
Bytes Rtp(int payloadType, std::uint32_t timestamp, const Bytes& payload, std::uint16_t sequence = 0) {
  Bytes packet = {0x80, static_cast<std::uint8_t>(payloadType), static_cast<std::uint8_t>(sequence >> 8),
                  static_cast<std::uint8_t>(sequence)};
  // Big-endian, as RTP requires: 1000 becomes 00 00 03 E8.
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<std::uint8_t>(timestamp >> shift));
  packet.insert(packet.end(), {0x12, 0x34, 0x56, 0x78});
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

// The 52-byte media header with the sender's address and the code.
Bytes ToaHeader(const char* address, int code) {
  Bytes header(52, 0);
  in_addr a{};
  inet_pton(AF_INET, address, &a);
  // The address is copied in network order to bytes 10 to 13, where the session compares it with
  // the camera's.
  std::memcpy(&header[10], &a, 4);
  header[18] = 1;
  header[19] = static_cast<std::uint8_t>(code);
  return header;
}

// Takes the first part by value, so a header or body can be reused for both the input and the
// expected result.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns network byte order, the form in which the session compares the address with the header
// bytes.
std::uint32_t Address(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// Feeds packets straight into OnPacket without calling Open, so no socket or thread is involved
// and each result depends only on the order of the pushes.
class SessionQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    session.SetCameraAddress(Address("192.0.2.7"));
    session.SetMotionConfig(KestraLib::CMotionConfig(L"Mpeg4", L"Rtp", L"30", 640, 480));
  }
  void Push(int index, const Bytes& packet) { session.OnPacket(index, static_cast<int>(packet.size()), packet.data()); }
  CRtspSession session;
};

// A frame has no end mark of its own here: it is complete only when a packet with another
// timestamp or payload type stands behind it.
TEST_F(SessionQueue, TwoPacketsOfOneTimestampWaitForAThird) {
  Push(1, Rtp(96, 1000, {1, 2, 3}));
  Push(1, Rtp(96, 1000, {4, 5}));
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);  // the packets stay queued
  // The new timestamp ends the run of two. This packet is not part of the returned frame and
  // becomes the front of the queue.
  Push(1, Rtp(96, 4600, {6}));
  const auto frame = session.GetFrame(CRtspSession::kMotion);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->data, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(frame->payloadType, 96);
  // Only the packet of timestamp 4600 is left, and nothing behind it shows that its frame has
  // ended.
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);
  // Another payload type also ends a frame.
  Push(1, Rtp(97, 4600, {7}));
  const auto next = session.GetFrame(CRtspSession::kMotion);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->data, Bytes{6});
}

// Each case sends one packet and a closing one, then compares the whole frame, so a header skipped
// wrongly or kept wrongly shows up as a difference of 52 bytes. The last case has nothing after
// the header, so its bytes count as payload.
TEST_F(SessionQueue, MediaHeaderIsSkippedOnlyWhenItIsTheCamerasAndSomethingFollows) {
  struct Case {
    const char* name;
    Bytes payload;
    Bytes expected;
  };
  const Bytes body = {0xAA, 0xBB, 0xCC};
  const Case cases[] = {
      {"camera header and body", Concat(ToaHeader("192.0.2.7", 4), body), body},
      {"foreign address in bytes 10 to 13", Concat(ToaHeader("192.0.2.8", 4), body),
       Concat(ToaHeader("192.0.2.8", 4), body)},
      {"exactly 52 bytes", ToaHeader("192.0.2.7", 4), ToaHeader("192.0.2.7", 4)},
  };
  for (const Case& c : cases) {
    // A new session for each case, because the closing packet stays queued and would otherwise
    // open the next case's frame.
    CRtspSession fresh;
    fresh.SetCameraAddress(Address("192.0.2.7"));
    // The second packet is empty and serves only to end the first one's frame by its different
    // timestamp.
    const Bytes first = Rtp(96, 1, c.payload), second = Rtp(96, 2, {});
    fresh.OnPacket(1, static_cast<int>(first.size()), first.data());
    fresh.OnPacket(1, static_cast<int>(second.size()), second.data());
    const auto frame = fresh.GetFrame(CRtspSession::kMotion);
    ASSERT_NE(frame, nullptr) << c.name;
    EXPECT_EQ(frame->data, c.expected) << c.name;
  }
}

// Codes 1 to 9 come from the table; 12 and 0 lie outside it and give 320x240.
TEST_F(SessionQueue, ResolutionCodesGiveThePictureSize) {
  struct Case {
    int code;
    int width, height;
  };
  const Case cases[] = {{1, 720, 480}, {2, 720, 240}, {3, 640, 480}, {4, 320, 240}, {5, 160, 120}, {6, 720, 576},
                        {7, 720, 288}, {8, 352, 288}, {9, 176, 144}, {12, 320, 240}, {0, 320, 240}};
  std::uint32_t timestamp = 0;
  for (const Case& c : cases) {
    // The frame of the code is complete once the next packet arrives.
    Push(1, Rtp(96, timestamp, Concat(ToaHeader("192.0.2.7", c.code), {1})));
    // From the second round on, the frame holds two packets: this one's counterpart from the round
    // before, with the old code, and the new one. Headers are read in queue order, so the current
    // code is applied last and decides the size.
    Push(1, Rtp(96, timestamp + 1, Concat(ToaHeader("192.0.2.7", c.code), {1})));
    ASSERT_NE(session.GetFrame(CRtspSession::kMotion), nullptr);
    // Read after GetFrame, because the code takes effect when the frame is taken and not when the
    // packet is pushed.
    const KestraLib::CMotionConfig& config = session.GetMotionConfig();
    ASSERT_TRUE(config.HasResolution()) << c.code;
    EXPECT_EQ(config.GetResolutionWidth(), c.width) << c.code;
    EXPECT_EQ(config.GetResolutionHeight(), c.height) << c.code;
    timestamp += 1;
  }
}

// The three bytes after the header make one 16-bit unit and one byte over. The audio path checks
// the header's address but ignores its code, so 0 is as good as any other.
TEST_F(SessionQueue, AudioComesOutInHostOrder) {
  Push(2, Rtp(97, 10, Concat(ToaHeader("192.0.2.7", 0), {0x12, 0x34, 0x56})));
  Push(2, Rtp(97, 20, {}));
  const auto frame = session.GetFrame(CRtspSession::kAudio);
  ASSERT_NE(frame, nullptr);
  std::uint16_t unit;
  // Reading the two bytes as a native integer makes the check hold on either byte order.
  std::memcpy(&unit, frame->data.data(), 2);
  EXPECT_EQ(unit, 0x1234);
  ASSERT_EQ(frame->data.size(), 3u);
  EXPECT_EQ(frame->data[2], 0x56);  // a trailing odd byte keeps its value
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);  // the media keep their own queues
}

// The announced lengths exceed the packets: 15 CSRC entries need 12 + 60 = 72 bytes of 14, and an
// extension of 65535 words needs far more than 16. In the last case the extension header itself
// would end at byte 16, but the packet has 14.
TEST_F(SessionQueue, PacketsShorterThanTheirHeaderAreDropped) {
  const Bytes cases[] = {
      {0x80, 96, 0, 1},                                       // shorter than 12 bytes
      {0x8F, 96, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 9, 9},         // 15 CSRC entries announced
      {0x90, 96, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 0, 0, 0xFF, 0xFF},  // an extension longer than the packet
      {0x90, 96, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 0, 0},         // an extension header cut short
  };
  for (const Bytes& packet : cases) Push(1, packet);
  // This packet would end the frame of any bad packet still in the queue, so the null result below
  // shows that none was queued.
  Push(1, Rtp(96, 99, {}));
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);
  // A CSRC list and an extension that fit are skipped.
  Bytes withBoth = {0x91, 96, 0, 2, 0, 0, 0, 7, 1, 2, 3, 4, 9, 9, 9, 9, 0xBE, 0xDE, 0, 1, 8, 8, 8, 8, 0x42};
  // One CSRC entry moves the offset to 16, the extension header to 20 and its single word to 24,
  // which leaves only the last byte, 0x42, as payload. Its timestamp 7 also ends the frame of
  // timestamp 99.
  Push(1, withBoth);
  const auto frame = session.GetFrame(CRtspSession::kMotion);
  ASSERT_NE(frame, nullptr);
  // A packet without payload still makes a frame, which is empty but not null.
  EXPECT_TRUE(frame->data.empty());
  Push(1, Rtp(96, 100, {}));
  const auto second = session.GetFrame(CRtspSession::kMotion);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->data, Bytes{0x42});
}

// The limit covers both media together and counts the 12 header bytes. The first two packets take
// 512 + 412 = 924 bytes and fit; the third would bring the sum to 1136 and is refused.
TEST_F(SessionQueue, QueuesAboveTheKeepBufferRaiseTheOverflow) {
  session.SetKeepBufferLimit(1000);
  Push(1, Rtp(96, 1, Bytes(500, 1)));
  Push(2, Rtp(97, 1, Bytes(400, 2)));
  EXPECT_EQ(session.GetFrame(CRtspSession::kMotion), nullptr);
  EXPECT_FALSE(session.IsOverflowed());
  Push(1, Rtp(96, 1, Bytes(200, 3)));
  EXPECT_TRUE(session.IsOverflowed());
  // The packet beyond the limit was not queued: the frame holds the first one only.
  Push(1, Rtp(96, 2, {}));
  // The closing packet needed 12 bytes, 936 in all, so it was still accepted after the overflow.
  const auto frame = session.GetFrame(CRtspSession::kMotion);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->data.size(), 500u);
  // Taking the frame brought the queued bytes down to 424, yet the flag remains.
  EXPECT_TRUE(session.IsOverflowed());  // stays set
}

// Header only: a 13-byte packet has its payload at 12, while 11 bytes are too few whatever they
// contain. A null pointer is refused even with a plausible length.
TEST(ToaHelpers, PayloadOffset) {
  const Bytes plain = Rtp(96, 0, {1});
  EXPECT_EQ(toa::RtpPayloadOffset(plain.data(), static_cast<int>(plain.size())), 12);
  EXPECT_EQ(toa::RtpPayloadOffset(plain.data(), 11), -1);
  EXPECT_EQ(toa::RtpPayloadOffset(nullptr, 20), -1);
}

// ---- the sockets on loopback ----

int UdpFrom(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one. If the address cannot be bound, the result
  // is -1 and the caller decides whether to go on without it.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, address, &local.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void SendTo(int fd, int port, const Bytes& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Polls every 5 ms and stops at the first success, so a predicate may take a frame out of the
// session and keep it. The steady clock keeps the timeout independent of changes to the system
// time.
template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The foreign packets go out first and carry two timestamps, so without the filter they would form
// a frame of their own and be returned ahead of the camera's.
TEST(SessionSockets, CameraDatagramsAreQueuedForeignOnesDropped) {
  CRtspSession session;
  ASSERT_TRUE(session.Open("127.0.0.1", 20000, 30000));
  // Setting this after Open is early enough: it only serves the media header check in GetFrame.
  // The datagram filter uses the address that Open resolved from the server name.
  session.SetCameraAddress(Address("127.0.0.1"));
  EXPECT_GT(session.GetLifeCheckPort(), 0);
  EXPECT_GT(session.GetMotionPort(), 0);
  EXPECT_GT(session.GetAudioPort(), 0);

  const int foreign = UdpFrom("127.0.0.2");
  // Where the second loopback address cannot be bound, the test goes on with the camera's packets
  // alone.
  if (foreign >= 0) {
    SendTo(foreign, session.GetMotionPort(), Rtp(96, 1, {0xEE}));
    SendTo(foreign, session.GetMotionPort(), Rtp(96, 2, {0xEE}));
  }
  const int camera = UdpFrom("127.0.0.1");
  ASSERT_GE(camera, 0);
  // Comes from the right address and so passes the socket's filter, but OnPacket drops it for
  // having no full RTP header.
  SendTo(camera, session.GetMotionPort(), {0x80, 96});  // short
  SendTo(camera, session.GetMotionPort(), Rtp(96, 10, {1, 2}));
  SendTo(camera, session.GetMotionPort(), Rtp(96, 11, {3}));
  std::unique_ptr<toa::ToaFrame> frame;
  // GetFrame removes what it returns, so the predicate has to store the frame; a second call would
  // not give it again.
  ASSERT_TRUE(WaitFor([&] { return (frame = session.GetFrame(CRtspSession::kMotion)) != nullptr; }));
  EXPECT_EQ(frame->data, (Bytes{1, 2}));
  // Talk-back goes to the camera's motion source port + 4.
  EXPECT_EQ(session.GetTalkbackPort(), LocalPort(camera) + 4);
  ::close(camera);
  if (foreign >= 0) ::close(foreign);
}

// An empty datagram, from anyone, leaves the port listening: the packets after it still arrive.
TEST(SessionSockets, EmptyDatagramLeavesThePortsListening) {
  CRtspSession session;
  ASSERT_TRUE(session.Open("127.0.0.1", 20000, 30000));
  session.SetCameraAddress(Address("127.0.0.1"));
  const int camera = UdpFrom("127.0.0.1");
  ASSERT_GE(camera, 0);
  for (const int port : {session.GetMotionPort(), session.GetAudioPort()}) {
    const bool motion = port == session.GetMotionPort();
    SCOPED_TRACE(motion ? "motion" : "audio");
    const int type = motion ? 96 : 97;
    // Arrives as a read of zero bytes, which must not be taken for the end of the data or of the
    // socket.
    SendTo(camera, port, {});
    SendTo(camera, port, Rtp(type, 10, {0x11, 0x22}));
    SendTo(camera, port, Rtp(type, 11, {0x33, 0x44}));
    std::unique_ptr<toa::ToaFrame> frame;
    ASSERT_TRUE(WaitFor([&] {
      return (frame = session.GetFrame(motion ? CRtspSession::kMotion : CRtspSession::kAudio)) != nullptr;
    }));
    EXPECT_EQ(frame->payloadType, type);
    // Only the size is compared, because the audio bytes come out swapped on a little-endian host.
    EXPECT_EQ(frame->data.size(), 2u);
  }
  ::close(camera);
}

// Datagrams from the camera reach the ports while the session opens them: the receive threads,
// started by the binds, only read the camera's address the session set before.
TEST(SessionSockets, DatagramsDuringOpenAreFilteredSafely) {
  // An even base derived from the process id makes it less likely that test runs in parallel share
  // a range.
  const int base = 36000 + 2 * (static_cast<int>(::getpid()) % 1000);
  constexpr int kWidth = 24;
  const int camera = UdpFrom("127.0.0.1");
  ASSERT_GE(camera, 0);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const Bytes packet = Rtp(96, 1, {1});
    while (!done) {
      // Every port of the range is hit all the time, so wherever a socket is bound, datagrams can
      // reach it while Open is still running.
      for (int port = base; port < base + kWidth; ++port) SendTo(camera, port, packet);
      std::this_thread::yield();
    }
  });
  int opened = 0;
  for (int round = 0; round < 20; ++round) {
    CRtspSession session;
    session.SetCameraAddress(Address("127.0.0.1"));
    // A range that is taken for the moment only costs this round; the count at the end makes sure
    // that at least one round did open.
    if (!session.Open("127.0.0.1", base, base + kWidth)) continue;
    ++opened;
    // The camera's packets are taken: two timestamps make a frame.
    SendTo(camera, session.GetMotionPort(), Rtp(96, 2, {2}));
    // EXPECT and not ASSERT: leaving the test while the sender thread is still joinable would
    // terminate the process.
    EXPECT_TRUE(WaitFor([&] { return session.GetFrame(CRtspSession::kMotion) != nullptr; })) << round;
  }
  // Must come before the join, since the sender's loop ends only on this flag.
  done = true;
  sender.join();
  ::close(camera);
  EXPECT_GT(opened, 0);
}

TEST(SessionSockets, LifeCheckConnectionIsDrainedAndClosed) {
  CRtspSession session;
  ASSERT_TRUE(session.Open("127.0.0.1", 20000, 30000));
  session.DrainLifeCheck();  // none pending: nothing waits
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(session.GetLifeCheckPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Succeeds although nothing has accepted yet, because the listening socket's backlog completes
  // the connection.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // Larger than the 1024-byte piece the drain reads at a time, so it takes at least five reads to
  // empty the connection.
  const std::string hello(5000, 'x');
  ASSERT_EQ(::send(client, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  // Every byte has reached the session's side (none left unsent or unacknowledged).
  ASSERT_TRUE(WaitFor([&] {
    int queued = -1;
    return ::ioctl(client, TIOCOUTQ, &queued) == 0 && queued == 0;
  }));
  session.DrainLifeCheck();
  pollfd entry{client, POLLIN, 0};
  // The end of the stream also counts as readable, so this waits for the session's close, up to 5
  // seconds.
  ASSERT_EQ(::poll(&entry, 1, 5000), 1);
  char byte;
  // An orderly close after the drain; a reset (-1) would mean bytes were left unread.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ::close(client);
}

TEST(SessionSockets, NoFreePortFailsWithTheBindError) {
  // A range of one even pair, taken by this test.
  int held[4] = {-1, -1, -1, -1};
  // Zero stands for no pair found yet. Candidates are even, from 31000 to 34998, and up to 50 are
  // tried because other programs may hold some of them.
  int base = 0;
  for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
    const int candidate = 31000 + 2 * (std::rand() % 2000);
    int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(candidate));
    // Both protocols are taken on the same number, so the port is busy for the TCP life-check
    // socket and for UDP alike.
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      base = candidate;
      held[0] = tcp;
      held[1] = udp;
    } else {
      ::close(tcp);
      ::close(udp);
    }
  }
  ASSERT_NE(base, 0);
  CRtspSession busy;
  // The range holds exactly the pair taken above, so there was something to try and the
  // address-in-use code is reported.
  EXPECT_FALSE(busy.Open("127.0.0.1", base, base + 1));
  EXPECT_EQ(busy.GetBindError(), 10048);
  CRtspSession empty;
  // Starting at the odd port, the first even one is base + 2, beyond the end of the range. No pair
  // exists, and the error is -1 instead.
  EXPECT_FALSE(empty.Open("127.0.0.1", base + 1, base + 1));
  EXPECT_EQ(empty.GetBindError(), -1);
  for (int fd : held)
    if (fd >= 0) ::close(fd);
}


// Two processes opening sessions on one narrow range at once: the machine-wide bind lock keeps
// their port searches apart, and no port is bound twice.
TEST(SessionSockets, TwoProcessesNeverBindOnePort) {
  const int base = 33000 + 2 * (static_cast<int>(::getpid()) % 2000);
  int pipes[2][2];
  // Each child holds its ports until the parent, having read both reports, closes this pipe.
  int release[2];
  // Made before the forks, so that both children inherit the end they wait on.
  ASSERT_EQ(::pipe(release), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(::pipe(pipes[c]), 0);
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::close(pipes[c][0]);
      ::close(release[1]);
      std::vector<std::unique_ptr<CRtspSession>> sessions;
      std::string ports;
      // Four sessions of three ports each, 24 for the two children together, from a range of 30
      // pairs. A session that fails to open adds nothing to the report.
      for (int i = 0; i < 4; ++i) {
        auto session = std::make_unique<CRtspSession>();
        if (session->Open("127.0.0.1", base, base + 60))
          ports += std::to_string(session->GetLifeCheckPort()) + "t " + std::to_string(session->GetMotionPort()) + "u " +
                   std::to_string(session->GetAudioPort()) + "u ";
        // Kept until the end, because destroying a session would free its ports and let the other
        // process bind them legitimately.
        sessions.push_back(std::move(session));
      }
      [[maybe_unused]] const ssize_t n = ::write(pipes[c][1], ports.data(), ports.size());
      ::close(pipes[c][1]);
      char ignored;
      // Nothing is ever written to this pipe. The read returns 0 once every write end is closed,
      // which is why each child has closed its own copy; only an interrupted read is repeated.
      while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      // Needed explicitly, since _exit runs no destructors.
      sessions.clear();
      ::_exit(0);
    }
    ::close(pipes[c][1]);
  }
  // A multiset keeps duplicates, which are exactly what the test looks for. The letter after each
  // number keeps TCP and UDP apart, because one number may be bound once for each.
  std::multiset<std::string> all;
  // Each report is read to its end, which comes because the parent has closed its write end and
  // the child closes its own after writing.
  for (int c = 0; c < 2; ++c) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipes[c][0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipes[c][0]);
    std::size_t at = 0;
    while (at < text.size()) {
      // Every entry ends with a space, the last one included, so the search always finds one:
      // "33000t 33002u 33004u " gives three entries.
      const std::size_t end = text.find(' ', at);
      all.insert(text.substr(at, end - at));
      at = end + 1;
    }
  }
  ::close(release[0]);
  ::close(release[1]);  // both reports are in: the children let their ports go
  for (int c = 0; c < 2; ++c) {
    int status = 0;
    ::waitpid(children[c], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // At least two sessions must have opened in all, otherwise the check for duplicates would prove
  // little.
  EXPECT_GE(all.size(), 6u);
  for (const std::string& port : all) EXPECT_EQ(all.count(port), 1u) << port;
}

}  // namespace
