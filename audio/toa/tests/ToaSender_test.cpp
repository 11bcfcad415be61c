// The TOA talk-back sender of LiveRtpAudioToa against the fake TOA camera: the RTP packets and
// their media header, the pacing of the host's blocks, and the ends of a sending thread.
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Sender.h"
#include "fakecamera/FakeToaCamera.h"
#include "net/SocketHelpers.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

namespace {

// The taker and the sender are both built from these settings, since the sender works on the
// stream that an acquisition already runs for the same camera.
KestraLib::CNetworkConfig Network(int port) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(3);
  network.SetUDPStartPort(20000);
  network.SetUDPEndPort(30000);
  return network;
}

// Host-order 16-bit units: a ramp.
std::vector<std::uint8_t> HostAudio(std::size_t bytes, std::uint16_t first) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    // The index counts bytes, so the ramp rises by 2 per unit: from 0x0102 it runs 0x0102, 0x0104,
    // 0x0106. The cast lets it wrap at 16 bits.
    const auto unit = static_cast<std::uint16_t>(first + i);
    std::memcpy(&out[i], &unit, 2);
  }
  return out;
}

// Callers pass temporaries that are gone when the PutAudio statement ends, while the sending
// thread may read the block later, so the block must not point into the vector.
std::unique_ptr<KestraLib::CBlockHandle> Block(const std::vector<std::uint8_t>& bytes) {
  return KestraLib::CBlockHandle::Create(
      KestraLib::CBinaryBlockAlloc::CreateCopyNow(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

struct Packet {
  bool marker;
  int payloadType;
  std::uint16_t sequence;
  std::uint32_t timestamp;
  std::string payload;
};

// Expects a datagram of at least the 12 bytes of the fixed RTP header. The payload is whatever
// follows them, so it still begins with the media header when the packet has one.
Packet Parse(const std::string& datagram) {
  Packet p{};
  const auto* b = reinterpret_cast<const std::uint8_t*>(datagram.data());
  p.marker = (b[1] & 0x80) != 0;
  p.payloadType = b[1] & 0x7F;
  p.sequence = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
  // The bytes are widened before the shift: a first byte of 0x80 or more, shifted by 24 as a plain
  // int, would run into the sign bit.
  p.timestamp = (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) | (std::uint32_t{b[6]} << 8) | b[7];
  p.payload = datagram.substr(12);
  return p;
}

class ToaSender : public ::testing::Test {
 protected:
  // A camera whose acquisition runs. Without a motion delay its motion has reached the host, so
  // the talk-back port is known; with one, motion begins that long after the stream's start.
  void StartStream(int motionDelayMs = 0) {
    clip = fakecamera::MakeMpeg4Clip(folder.File(""), 25);
    ASSERT_FALSE(clip.empty());
    fakecamera::CToaScenario scenario;
    scenario.motion = clip;
    scenario.motionDelayMs = motionDelayMs;
    camera = std::make_unique<fakecamera::CFakeToaCamera>(scenario);
    taker = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpAudioToa");
    taker->Initialize({}, {}, {}, nullptr, Network(camera->Port()), KestraLib::CMotionConfig(L"Mpeg4", L"Rtp"),
                      KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"PCM", L"Rtp"));
    taker->StartMotionThread(acquisition, host.MotionCallback());
    if (motionDelayMs == 0) {
      ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
    }
  }
  void StartSender(const std::wstring& framesize) {
    sender = host.Create<KestraLib::IBinarySender>(L"LiveRtpAudioToa");
    KestraLib::ParameterMap parameters;
    if (!framesize.empty()) parameters[L"framesize"] = framesize;
    // A test that starts no stream has no camera; port 1 then only completes the config, as the
    // thread ends before it reports EnterConnect.
    sender->Initialize(parameters, Network(camera ? camera->Port() : 1), KestraLib::CAudioOutConfig(L"PCM", L"Rtp"));
    sender->StartAudioOutThread(thread, host.SendCallback());
  }
  // The sender goes first, while the acquisition still holds the stream it sends on. The wait is
  // bounded so that a stuck thread cannot hang the fixture here, and both checks cover tests that
  // made no thread or no acquisition.
  void TearDown() override {
    if (thread) {
      thread->RequestStop();
      thread->BlockWhileRunning(10000);
      thread.reset();
    }
    if (acquisition) acquisition->RequestStop();
    acquisition.reset();
  }

  // The order of the members matters: they are destroyed from the last to the first, so threads go
  // before the plugins that made them, and the hosts, whose callbacks the threads call, go after
  // both.
  media_test::TempDir folder;
  std::filesystem::path clip;
  KestraTest::CTestHost host;
  KestraTest::CTestHost other;  // a second host's callbacks, outliving the acquisitions
  std::unique_ptr<fakecamera::CFakeToaCamera> camera;
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> taker;
  std::unique_ptr<KestraLib::IThread> acquisition;
  KestraTest::PluginPtr<KestraLib::IBinarySender> sender;
  std::unique_ptr<KestraLib::IAudioOutThread> thread;
};

TEST_F(ToaSender, Framesize20SendsOnePacketPerFrame) {
  StartStream();
  StartSender(L"20");
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::EnterWork, 1, 10s));
  EXPECT_EQ(host.Journal().Calls(Stream::Send),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork}));
  // The start command now asks for talk-back.
  bool talkback = false;
  for (const auto& r : camera->Requests()) talkback |= r.find("&type=m+b&") != std::string::npos;
  EXPECT_TRUE(talkback);

  // 500 bytes give one frame and keep 180; 140 more complete the second; 320 the third.
  const auto audio = HostAudio(960, 0x0102);
  thread->PutAudio(Block({audio.begin(), audio.begin() + 500}));
  // One deadline serves both waits of this test, so together they take at most about ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (camera->Talkback().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Exactly one datagram: the 180 bytes left over from the first block must wait for more audio
  // and not go out as a short packet.
  ASSERT_EQ(camera->Talkback().size(), 1u);
  thread->PutAudio(Block({}));  // an empty block is consumed, nothing is sent
  thread->PutAudio(Block({audio.begin() + 500, audio.begin() + 640}));
  thread->PutAudio(Block({audio.begin() + 640, audio.end()}));
  while (camera->Talkback().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const auto datagrams = camera->Talkback();
  ASSERT_EQ(datagrams.size(), 3u);

  in_addr address{};
  // inet_pton gives the address in network byte order, which is how the header holds it, so the
  // bytes can be compared directly below.
  ASSERT_EQ(inet_pton(AF_INET, GetLocalHostAddress().c_str(), &address), 1);
  const std::string mac = GetLocalMacAddress();
  std::string sent;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    const Packet p = Parse(datagrams[i]);
    // 52 bytes of media header and 320 of audio, which is 16 bytes for each unit of framesize. The
    // test stops on another size, because the fixed offsets below rely on it.
    ASSERT_EQ(p.payload.size(), 372u);
    EXPECT_TRUE(p.marker);
    EXPECT_EQ(p.payloadType, 97);
    if (i > 0) {
      EXPECT_EQ(p.timestamp - Parse(datagrams[i - 1]).timestamp, 9000u);
      // The cast keeps the difference right when the sequence wraps: 0 after 65535 gives -65535 as
      // an int and 1 in 16 bits.
      EXPECT_EQ(static_cast<std::uint16_t>(p.sequence - Parse(datagrams[i - 1]).sequence), 1);
    }
    const auto* h = reinterpret_cast<const std::uint8_t*>(p.payload.data());
    // The media header stores this value with the lowest byte first, unlike the RTP header parsed
    // above.
    const std::uint32_t seconds = h[0] | (h[1] << 8) | (h[2] << 16) | (std::uint32_t{h[3]} << 24);
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr)) + 2209021200u;
    // The clock is read after the packet was sent. A header time ahead of it would wrap to a huge
    // unsigned difference, so this one comparison catches both directions.
    EXPECT_LE(now - seconds, 60u);
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", h[4], h[5], h[6], h[7], h[8], h[9]);
    EXPECT_EQ(hex, mac);
    EXPECT_EQ(std::memcmp(h + 10, &address, 4), 0);
    EXPECT_EQ(h[18], 1);
    EXPECT_EQ(h[19], 20);
    // Joining the audio of all packets and comparing it with the whole input shows lost, repeated
    // or reordered bytes, wherever the blocks were cut.
    sent += p.payload.substr(52);
  }
  // The audio, big-endian.
  std::string expected;
  // Each pair is swapped, which assumes a little-endian host: the unit 0x0102 lies in memory as 02
  // 01 and is sent as 01 02.
  for (std::size_t i = 0; i < audio.size(); i += 2) expected += {static_cast<char>(audio[i + 1]), static_cast<char>(audio[i])};
  EXPECT_EQ(sent, expected);

  // A stop switches talk-back off and ends cleanly.
  const std::size_t starts = camera->Requests().size();
  thread->RequestStop();
  thread->BlockWhileRunning(10000);
  EXPECT_FALSE(thread->IsRunning());
  ASSERT_TRUE(camera->WaitForRequests(starts + 1, 10s));
  // The closing & matters: without it the search would also match type=m+b, with talk-back still
  // on.
  EXPECT_NE(camera->Requests().back().find("&type=m&"), std::string::npos);
  const auto calls = host.Journal().Calls(Stream::Send);
  EXPECT_EQ(std::vector<Call>(calls.end() - 2, calls.end()), (std::vector<Call>{Call::EnterCleanup, Call::ThreadStop}));
  EXPECT_EQ(host.Journal().Records(Stream::Send, Call::ThreadStop).back().error, nullptr);
}

TEST_F(ToaSender, Framesize100SplitsAFrameIntoTwoPackets) {
  StartStream();
  StartSender(L"100");
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::EnterWork, 1, 10s));
  thread->PutAudio(Block(HostAudio(1600, 7)));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (camera->Talkback().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const auto datagrams = camera->Talkback();
  ASSERT_EQ(datagrams.size(), 2u);
  const Packet first = Parse(datagrams[0]), second = Parse(datagrams[1]);
  // The media header comes once per frame, not once per packet. The first packet holds 52 + 1188
  // bytes, the second the remaining 412 bytes of audio alone, and 1188 + 412 is the frame of 1600.
  EXPECT_EQ(first.payload.size(), 1240u);
  EXPECT_FALSE(first.marker);
  EXPECT_EQ(second.payload.size(), 412u);
  EXPECT_TRUE(second.marker);
  // Both packets belong to one frame, so they share its timestamp, and only the last one has the
  // marker.
  EXPECT_EQ(first.timestamp, second.timestamp);
  EXPECT_EQ(static_cast<std::uint16_t>(second.sequence - first.sequence), 1);
  EXPECT_EQ(static_cast<unsigned char>(first.payload[19]), 100);
}

// Frames paced out before any motion datagram told the camera's talk-back port are dropped, not
// kept for later: the first datagram the camera receives carries a block put after the port was
// known.
TEST_F(ToaSender, NoPacketBeforeTheTalkbackPortIsKnown) {
  StartStream(1500);
  StartSender(L"20");
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::EnterWork, 1, 10s));
  // Guards the premise of the test: if motion had already arrived, the port would be known and the
  // blocks put next could rightly be sent.
  ASSERT_EQ(host.Journal().Count(Stream::Motion, Call::Binary), 0u);
  for (int i = 0; i < 3; ++i) thread->PutAudio(Block(HostAudio(320, 0x1000)));
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
  // This ramp starts at 0x5000, while the earlier blocks end at 0x113E, so no unit of a dropped
  // frame can pass for one of these.
  const auto known = HostAudio(320, 0x5000);
  thread->PutAudio(Block(known));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (camera->Talkback().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const auto datagrams = camera->Talkback();
  ASSERT_FALSE(datagrams.empty());
  std::string expected;
  for (std::size_t i = 0; i < known.size(); i += 2) expected += {static_cast<char>(known[i + 1]), static_cast<char>(known[i])};
  EXPECT_EQ(Parse(datagrams.front()).payload.substr(52), expected);
}

TEST_F(ToaSender, WithoutAStreamTheThreadEndsWithMinus5) {
  StartSender(L"20");
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::ThreadStop, 1, 10s));
  // The thread stops right after its start: with no acquisition there is no stream to send on, so
  // none of the connection states is reported.
  EXPECT_EQ(host.Journal().Calls(Stream::Send), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
  const auto* error = host.Journal().Records(Stream::Send, Call::ThreadStop).front().ErrorAs<KestraLib::CException>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 2);
  EXPECT_EQ(error->GetErrorCode(), -5);
  EXPECT_EQ(error->GetLine(), 205);
}

TEST_F(ToaSender, UnusableFramesizesAreRefused) {
  for (const wchar_t* framesize : {L"0", L"200", L"x", L"166"}) {
    EXPECT_THROW(StartSender(framesize), KestraLib::CException_UserDataError) << std::string(framesize, framesize + std::wcslen(framesize));
    // The refusal comes before a thread is handed out, so nothing is left to stop and the next
    // value can use the same fixture.
    EXPECT_EQ(thread, nullptr);
  }
  StartSender(L"165");  // the longest frame that fits two packets
  EXPECT_NE(thread, nullptr);
}


// Acquisitions attaching and leaving, audio and motion switched, talk-back on and off, and stops,
// from several threads at once on one camera: no deadlock, every thread ends in bounded time.
TEST_F(ToaSender, ConcurrentAttachEnableTalkbackAndStop) {
  StartStream();
  std::vector<std::thread> workers;
  std::atomic<int> finished{0};
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 3; ++round) {
        // Declared before the acquisition, so it is destroyed after it and the callbacks stay
        // valid as long as the acquisition can call them.
        KestraTest::CTestHost own;
        std::unique_ptr<KestraLib::IMotionAudioThread> acquisition;
        // The sum alternates the audio setting across workers and rounds: in round 0 workers 0 and
        // 2 start with audio and worker 1 without, so their wishes for the shared stream conflict.
        taker->StartMotionAudioThread(acquisition, own.MotionCallback(), true, own.AudioCallback(), (w + round) % 2 == 0);
        acquisition->RequestAudioEnable(round % 2 == 0);
        acquisition->RequestMotionEnable(false);
        acquisition->RequestMotionEnable(true);
        if (w == 0) {
          auto talk = host.Create<KestraLib::IBinarySender>(L"LiveRtpAudioToa");
          talk->Initialize({}, Network(camera->Port()), KestraLib::CAudioOutConfig(L"PCM", L"Rtp"));
          std::unique_ptr<KestraLib::IAudioOutThread> out;
          talk->StartAudioOutThread(out, own.SendCallback());
          out->PutAudio(Block(HostAudio(640, 1)));
          // Audio is switched off while talk-back is still on, so the two changes to the same
          // stream meet.
          acquisition->RequestAudioEnable(false);
          out->RequestStop();
          out->BlockWhileRunning(20000);
          EXPECT_FALSE(out->IsRunning());
        }
        acquisition->RequestStop();
        // No wait is needed here: an acquisition has ended for its owner once RequestStop returns,
        // even though the stream runs on for the others. The talk-back thread above has to be
        // waited for.
        EXPECT_FALSE(acquisition->IsRunning());
      }
      ++finished;
    });
  }
  // A deadlock shows up here, as a join that does not return.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(finished, 3);
  // The first acquisition still holds the stream: it keeps delivering.
  const std::size_t frames = host.Journal().Count(Stream::Motion, Call::Binary);
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, frames + 2, 20s));
}


// The sender's stream ends with its last acquisition and a new acquisition makes another: the
// ten-second check finds the sender's stream no longer registered and ends with (2, -4).
TEST_F(ToaSender, ReplacedStreamEndsTheSenderWithMinus4) {
  StartStream();
  StartSender(L"20");
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::EnterWork, 1, 10s));
  acquisition->RequestStop();
  acquisition.reset();
  // The new acquisition reports to the second host, so its first frame cannot be confused with
  // those the first host has already counted.
  taker->StartMotionThread(acquisition, other.MotionCallback());
  ASSERT_TRUE(other.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
  // Thirty seconds leave room for the check, which comes only every ten seconds, and for the
  // thread to finish after it.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::ThreadStop, 1, 30s));
  const auto* error = host.Journal().Records(Stream::Send, Call::ThreadStop).front().ErrorAs<KestraLib::CException>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 2);
  EXPECT_EQ(error->GetErrorCode(), -4);
}

}  // namespace
