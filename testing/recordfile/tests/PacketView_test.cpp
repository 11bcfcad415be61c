// The packet view checked byte by byte against its layout worked out by hand.
#include "recordfixture/PacketView.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace recordfixture;

// Least significant byte first. The top byte is widened to unsigned before its shift, since as a
// promoted int a value of 0x80 or more would reach the sign bit. The caller keeps at + 3 inside b,
// which is why the tests assert the size first.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

TEST(PacketView, ConfigurationsThenPacketsThenIndex) {
  CPacketRecording r;
  r.fixed.type = "BSIC";
  r.unusedWord = 0x01020304;
  r.firstConfig = {0xC1, 0xC2, 0xC3};
  r.secondConfig = {0xD1};
  r.packets.push_back(CRecordingPacket::Video(1, {0xAA, 0xBB}, 0));
  r.packets.push_back(CRecordingPacket::Audio({0x7F}));
  // Carried word 3 is expected at packet offset 12, that is 3 x 4.
  r.packets[1].carried[3] = 0x11223344;
  const Bytes f = r.Build();
  // 272 header, 4 + 4 + 3 + 4 + 1 configuration block, 26 + 25 packets, 16 index.
  ASSERT_EQ(f.size(), 272u + 16 + 26 + 25 + 16);
  EXPECT_EQ(0, std::memcmp(f.data(), "MPEG210\0", 8));
  EXPECT_EQ(Le32(f, 8), 256u);  // so the packet count lies at 12 + 256
  EXPECT_EQ(0, std::memcmp(f.data() + 12, "BSIC", 4));
  EXPECT_EQ(Le32(f, 268), 2u);
  EXPECT_EQ(Le32(f, 272), 0x01020304u);
  EXPECT_EQ(Le32(f, 276), 3u);
  EXPECT_EQ(f[280], 0xC1);
  EXPECT_EQ(Le32(f, 283), 1u);
  EXPECT_EQ(f[287], 0xD1);
  // 272 + 16 puts the first packet at 288. A packet is 24 bytes of head and then its payload, so
  // 24 + 2 = 26 leads to the second one.
  const std::size_t p0 = 288, p1 = p0 + 26;
  EXPECT_EQ(f[p0 + 16], 2);   // video
  EXPECT_EQ(f[p0 + 17], 1);   // starts a group
  EXPECT_EQ(f[p0 + 18], 0);   // both configurations
  EXPECT_EQ(Le32(f, p0 + 20), 2u);
  EXPECT_EQ(f[p0 + 24], 0xAA);
  EXPECT_EQ(Le32(f, p1 + 12), 0x11223344u);
  EXPECT_EQ(f[p1 + 16], 1);   // audio
  EXPECT_EQ(Le32(f, p1 + 20), 1u);
  // One offset and one length per packet. Offsets count from the start of the file and lengths
  // include the 24-byte head, hence 26 and 25 for payloads of 2 and 1.
  const std::size_t index = p1 + 25;
  EXPECT_EQ(Le32(f, index), p0);
  EXPECT_EQ(Le32(f, index + 4), 26u);
  EXPECT_EQ(Le32(f, index + 8), p1);
  EXPECT_EQ(Le32(f, index + 12), 25u);
}

TEST(PacketView, DeclaredValuesAndNoIndex) {
  CPacketRecording r;
  r.firstConfig = {1};
  r.packets.push_back(CRecordingPacket::Video(2, {5, 6}, 1));
  r.packets[0].declaredLength = 1000;
  r.declaredFirstLength = 77;
  r.declaredCount = 9;
  r.withIndex = false;
  const Bytes f = r.Build();
  // Declared values change what the length and count fields say, not the bytes written: the
  // configuration block is still 4 + 4 + 1 + 4 + 0 = 13.
  ASSERT_EQ(f.size(), 272u + 13 + 26);
  EXPECT_EQ(Le32(f, 268), 9u);
  EXPECT_EQ(Le32(f, 276), 77u);
  EXPECT_EQ(Le32(f, 285 + 20), 1000u);
}

TEST(PacketView, SplitsAStreamIntoConfigurationsAndFrames) {
  // VOS, VO, VOL, GOV, I-VOP, P-VOP, then a repeated VOL and GOV before a B-VOP.
  const Bytes s = {0, 0, 1, 0xB0, 1,    0, 0, 1, 0xB5, 9,    0, 0, 1, 0x20, 8,
                   0, 0, 1, 0xB3, 7,    0, 0, 1, 0xB6, 0x10, 0, 0, 1, 0xB6, 0x50,
                   0, 0, 1, 0x20, 8,    0, 0, 1, 0xB3, 7,    0, 0, 1, 0xB6, 0x90, 3};
  const CMpeg4Pieces p = SplitMpeg4Stream(s);
  // Three units of five bytes. The repeated VOL and GOV further on are added to neither
  // configuration nor to the B-VOP's frame.
  EXPECT_EQ(p.firstConfig, Bytes(s.begin(), s.begin() + 15));
  EXPECT_EQ(p.secondConfig, (Bytes{0, 0, 1, 0xB3, 7}));
  ASSERT_EQ(p.frames.size(), 3u);
  // The kind follows the top two bits after the start code: 0x10 gives 00 and kind 1, 0x50 gives
  // 01 and kind 2, 0x90 gives 10 and kind 4.
  EXPECT_EQ(p.frames[0].kind, 1);
  EXPECT_EQ(p.frames[0].bytes, (Bytes{0, 0, 1, 0xB6, 0x10}));
  EXPECT_EQ(p.frames[1].kind, 2);
  EXPECT_EQ(p.frames[2].kind, 4);
  EXPECT_EQ(p.frames[2].bytes, (Bytes{0, 0, 1, 0xB6, 0x90, 3}));
}

}  // namespace
