/*
 * Builds interleaved RTSP byte streams, or loads a recorded one, and checks how they are cut back
 * into packets and frames. Rtp makes a packet, Frame wraps it for a channel, and Recorder collects
 * what ReadInterleaved hands to its sink, so that two ways of feeding the same bytes can be
 * compared. ScanInterleaved is also called directly, to see how a single item is judged. The frame
 * tests skip the byte stream and put packets straight into the socket's queue, where GetFrame
 * joins them by timestamp and payload type. The last test replays the fuzz corpus through the fuzz
 * entry.
 */
#include "tunnel/Interleaved.h"
#include "tunnel/RtpOverHttpSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tunnel;

// Builds a 12-byte RTP header and a payload of one repeated byte. 0x80 is version 2 without
// padding, extension or contributing sources. A pt below 128 leaves the marker bit clear, so the
// marker cannot show where a frame ends.
std::vector<std::uint8_t> Rtp(int pt, std::uint32_t ts, std::uint16_t seq, std::size_t payload, std::uint8_t fill) {
  std::vector<std::uint8_t> p(12 + payload, fill);
  p[0] = 0x80;
  p[1] = static_cast<std::uint8_t>(pt);
  p[2] = static_cast<std::uint8_t>(seq >> 8);
  p[3] = static_cast<std::uint8_t>(seq);
  // Big-endian, highest byte first: a timestamp of 3000 (0x0BB8) is written as 00 00 0B B8.
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
  for (int i = 8; i < 12; ++i) p[i] = 0;
  return p;
}

// Puts the four-byte prefix before the packet: '$', the channel and a big-endian 16-bit length. A
// packet of 112 bytes gets the length bytes 00 70. The packet must not pass 65535 bytes, or the
// length would lose its high bits.
void Frame(std::vector<std::uint8_t>& stream, int channel, const std::vector<std::uint8_t>& packet) {
  stream.push_back('$');
  stream.push_back(static_cast<std::uint8_t>(channel));
  stream.push_back(static_cast<std::uint8_t>(packet.size() >> 8));
  stream.push_back(static_cast<std::uint8_t>(packet.size()));
  stream.insert(stream.end(), packet.begin(), packet.end());
}

struct Recorder : IInterleavedSink {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> packets;
  void OnInterleaved(int channel, const std::uint8_t* data, std::size_t length) override {
    // Copied, so the packets can still be compared after the reader's buffer has changed or gone.
    packets.emplace_back(channel, std::vector<std::uint8_t>(data, data + length));
  }
};

// Mixes two RTSP replies, one with a body, into frames on channels 0 and 2. The replies must be
// skipped without becoming packets.
std::vector<std::uint8_t> SampleStream() {
  std::vector<std::uint8_t> s;
  const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Length: 4\r\n\r\nabcd";
  s.insert(s.end(), reply.begin(), reply.end());
  for (int i = 0; i < 40; ++i) {
    // i / 2 gives two neighbouring packets one timestamp: 4 and 5 both get 6000. The payload grows
    // by 37 bytes a step, so the packet sizes run from 112 to 1555 bytes.
    Frame(s, 0, Rtp(96, 3000u * static_cast<std::uint32_t>(i / 2), static_cast<std::uint16_t>(i), 100 + 37 * i, static_cast<std::uint8_t>(i)));
    // True for i = 3, 10, 17, 24, 31 and 38, which gives the 6 in the expected packet count.
    if (i % 7 == 3) Frame(s, 2, Rtp(97, 1024u * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(i), 20, 0xAA));
    if (i == 20) {
      const std::string keep = "RTSP/1.0 200 OK\r\nCSeq: 9\r\nSession: 1\r\n\r\n";
      s.insert(s.end(), keep.begin(), keep.end());
    }
  }
  Frame(s, 0, Rtp(96, 0, 0, 65535 - 12, 0x55));  // the largest frame of a 16-bit length
  return s;
}

// The tunnel byte stream of testing/rtsp-peer (h264+aac, interleaved 0-1 and 2-3) from the PLAY
// reply on: the first 24118 bytes after PLAY, recorded once with a Python client over plain RTSP
// on TCP (the tunnel's GET connection carries the same bytes).
std::vector<std::uint8_t> RecordedStream() {
  // A file that cannot be opened gives an empty vector; the packet count in the chunking test then
  // fails.
  std::ifstream in(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/tunnel/tests/data/peer_stream.bin", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Interleaved, AnyChunkingGivesTheSamePackets) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    // For the made stream, 40 video packets, 6 on channel 2 and the largest one. A lastSize of 0
    // leaves the size of the last packet unchecked.
    std::size_t packets, lastSize;
  } cases[] = {{"made", SampleStream(), 40u + 6u + 1u, 65535u}, {"recorded", RecordedStream(), 24u + 7u, 0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& stream = c.stream;
    Recorder whole;
    {
      CRtpOverHttpSocket socket(&whole, 1 << 20, false, false);
      socket.ReadInterleaved(stream.data(), stream.size());
      EXPECT_EQ(socket.m_nErrorCode, 0);
    }
    ASSERT_EQ(whole.packets.size(), c.packets);
    if (c.lastSize != 0) {
      EXPECT_EQ(whole.packets.back().second.size(), c.lastSize);
    }
    // A fixed seed gives the same cuts in every run, so a reported round can be repeated.
    std::mt19937 random(58);
    for (int round = 0; round < 1000; ++round) {
      Recorder cut;
      // A new socket for each round, because a reader keeps the unfinished item between calls and
      // must not pass it on to the next round.
      CRtpOverHttpSocket socket(&cut, 1 << 20, false, false);
      std::size_t at = 0;
      while (at < stream.size()) {
        // Every third round uses pieces of 1 to 7 bytes, which can split even the four-byte
        // prefix; the others go up to 3000. The piece is at least one byte, so the loop ends.
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + random() % (round % 3 == 0 ? 7 : 3000));
        socket.ReadInterleaved(stream.data() + at, n);
        at += n;
      }
      ASSERT_EQ(cut.packets, whole.packets) << "round " << round;
    }
  }
}

TEST(Interleaved, PrefixesAreReadInsideTheBytes) {
  for (const auto& stream : {SampleStream(), RecordedStream()}) {
    const std::size_t count = std::min<std::size_t>(stream.size(), 3000);
    for (std::size_t n = 0; n < count; ++n) {
      // A copy of exactly n bytes, so that a read past them is caught by the sanitizer.
      std::vector<std::uint8_t> prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
      const InterleavedItem item = ScanInterleaved(prefix.data(), prefix.size());
      // An item may not claim more bytes than it was given, or a caller that advances by consumed
      // would leave its buffer.
      EXPECT_LE(item.consumed, n);
    }
  }
  // Every prefix of the whole recorded stream through the reader, each in a buffer of its size.
  const auto recorded = RecordedStream();
  for (std::size_t n = 0; n <= recorded.size(); ++n) {
    Recorder r;
    CRtpOverHttpSocket socket(&r, 1 << 20, false, false);
    std::vector<std::uint8_t> prefix(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(n));
    socket.ReadInterleaved(prefix.data(), prefix.size());
    // A stream cut in the middle of an item is unfinished, not wrong, so no error may be set.
    EXPECT_EQ(socket.m_nErrorCode, 0) << n;
  }
}

// The largest accepted body is 16777216 bytes (2^24): that reply waits for its body, and one byte
// more is refused. The lower-case header shows that the name is matched without regard to case. A
// reply without a length is complete at its blank line, and a header that reaches the limit
// without a blank line is refused instead of waiting for more.
TEST(Interleaved, RefusedReplyLengthsMarkTheConnection) {
  struct Case {
    std::string text;
    InterleavedKind kind;
  } cases[] = {
      {"RTSP/1.0 200 OK\r\nContent-Length: 16777217\r\n\r\n", InterleavedKind::kBad},
      {"RTSP/1.0 200 OK\r\ncontent-length: -1\r\n\r\n", InterleavedKind::kBad},
      {"RTSP/1.0 200 OK\r\nContent-Length: 16777216\r\n\r\n", InterleavedKind::kNeedMore},
      {"RTSP/1.0 200 OK\r\n\r\n", InterleavedKind::kReply},
      {std::string(kMaxInterleavedReplyHeader, 'x'), InterleavedKind::kBad},
  };
  for (const Case& c : cases) {
    const InterleavedItem item =
        ScanInterleaved(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(item.kind, c.kind) << c.text.substr(0, 60);
  }
  Recorder r;
  CRtpOverHttpSocket socket(&r, 1 << 20, false, false);
  const std::string bad = cases[0].text;
  // The same refusal through the reader, which turns kBad into an error code on the socket.
  socket.ReadInterleaved(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
  EXPECT_EQ(socket.m_nErrorCode, -1);
}

// A frame is known to be complete only when a packet with another timestamp or payload type
// follows it. The first two packets share both, so their payloads join to 10 + 5 = 15 bytes once
// the third arrives.
TEST(Interleaved, FramesCompleteWhenTheNextBegins) {
  CRtpOverHttpSocket socket(nullptr, 1 << 20, false, false);
  auto queue = [&](int channel, const std::vector<std::uint8_t>& p) {
    auto packet = std::make_unique<CRtspData>(p.data(), static_cast<int>(p.size()));
    packet->m_nTag = channel;
    socket.QueuePacket(std::move(packet));
  };
  queue(0, Rtp(96, 100, 1, 10, 1));
  queue(0, Rtp(96, 100, 2, 5, 2));
  EXPECT_EQ(socket.GetFrame(nullptr), nullptr);  // the last frame stays queued
  queue(0, Rtp(97, 100, 3, 4, 3));                // same time, other payload type: another frame
  auto first = socket.GetFrame(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->data.size(), 15u);
  EXPECT_EQ(first->payloadType, 96);
  EXPECT_EQ(socket.GetFrame(nullptr), nullptr);
  queue(0, Rtp(97, 200, 4, 0, 0));  // an empty frame never blocks the queue
  queue(0, Rtp(97, 300, 5, 3, 4));
  // Returns the four bytes queued at time 100. The packet at 200 has no payload and yields no
  // frame, and the one at 300 has no successor, so it is the single packet left at the end.
  auto second = socket.GetFrame(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->payloadType, 97);
  EXPECT_EQ(second->data.size(), 4u);
  auto third = socket.GetFrame(nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(socket.QueuedPackets(), 1u);
}

// All three packets share one timestamp, so no frame completes and nothing can leave the queue.
// Two payloads make 800 bytes and fit the limit of 1000; the third makes 1200 and overflows it.
TEST(Interleaved, KeepBufferOverflow) {
  CRtpOverHttpSocket socket(nullptr, 1000, false, false);
  for (int i = 0; i < 3; ++i) {
    const auto p = Rtp(96, 100, static_cast<std::uint16_t>(i), 400, 0);
    socket.QueuePacket(std::make_unique<CRtspData>(p.data(), static_cast<int>(p.size())));
  }
  EXPECT_EQ(socket.GetFrame(nullptr), nullptr);
  EXPECT_TRUE(socket.IsOverflowed());
}

}  // namespace

#include "InterleavedFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

// The fuzz target's corpus, and bounded deterministic mutations of each, through its entry.
TEST(Interleaved, FuzzSeedsReplay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/tunnel/fuzz/corpus/interleaved");
  // Without this, a missing or empty corpus would pass with nothing replayed.
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 58, 2000, FuzzInterleaved);
}
