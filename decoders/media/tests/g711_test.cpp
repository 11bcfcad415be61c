/*
 * Checks the G.711 tables and compressors from several sides. The expansion tables are tested
 * against hand-written values, against their own symmetry and against ffmpeg's decoders; the
 * packet expander is then tested against the mu-law table, and the compressors against the
 * expanders. The later tests take the tables as correct, so a wrong table entry can show up in
 * them as well.
 */
#include "media/g711.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

TEST(G711, MuLawTableNamedValues) {
  EXPECT_EQ(kMuLawToLinear[0x00], -32124);
  EXPECT_EQ(kMuLawToLinear[0x80], 32124);
  EXPECT_EQ(kMuLawToLinear[0xFF], 0);
  EXPECT_EQ(kMuLawToLinear[0x7F], 0);
  EXPECT_EQ(kMuLawToLinear[0xFE], 8);
  EXPECT_EQ(kMuLawToLinear[0x7E], -8);
  for (int c = 0; c < 128; ++c) {
    // Bit 7 carries the sign, so codes 0x80 apart are negatives of each other: 0x00 gives -32124
    // and 0x80 gives 32124.
    EXPECT_EQ(kMuLawToLinear[c], -kMuLawToLinear[c | 0x80]) << c;
    EXPECT_EQ(kMuLawToLinear[c] % 4, 0) << c;
    if (c > 0) {
      EXPECT_GT(kMuLawToLinear[c], kMuLawToLinear[c - 1]) << "negative half rises towards 0x7F";
    }
  }
}

// Both expansion tables equal ffmpeg's G.711 decoders for every code.
TEST(G711, TablesEqualFfmpegDecode) {
  media_test::TempDir dir;
  std::vector<std::uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<std::uint8_t>(i);
  media_test::WriteFile(dir.File("codes"), codes);
  struct Law {
    const char* format;
    const std::array<std::int16_t, 256>& table;
  } laws[] = {{"mulaw", kMuLawToLinear}, {"alaw", kALawToLinear}};
  for (const auto& law : laws) {
    const std::string out = dir.File(std::string(law.format) + ".s16");
    media_test::RunOrFail(std::string("ffmpeg -nostdin -v error -y -f ") + law.format + " -ar 8000 -ac 1 -i " +
                          dir.File("codes") + " -f s16le " + out);
    const auto pcm = media_test::ReadFile(out);
    ASSERT_EQ(pcm.size(), 512u) << law.format;
    for (int i = 0; i < 256; ++i) {
      // Low byte first; the cast brings back the sign: bytes 0x84, 0x82 make 0x8284, which is
      // 33412 as an int and -32124 as a 16-bit sample.
      const auto v = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
      EXPECT_EQ(law.table[i], v) << law.format << " code " << i;
    }
  }
}

TEST(G711, ExpandMuLawPacket) {
  std::vector<std::uint8_t> packet(160);
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 37 + 5);
  // The 0xEE filling exposes samples left unwritten: 0xEEEE reads as -4370, which is no multiple
  // of 4 and so equals no mu-law level.
  std::vector<std::uint8_t> pcm(320, 0xEE);
  ExpandMuLaw(packet.data(), packet.size(), pcm.data());
  for (std::size_t i = 0; i < packet.size(); ++i) {
    const auto v = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    EXPECT_EQ(v, kMuLawToLinear[packet[i]]) << i;
  }
}

// Compression: every code survives expansion and compression (mu-law's negative zero 0x7F
// becomes 0xFF), the result is monotonic in the input, and it is never more than one level
// away from the input.
TEST(G711, CompressionRoundTripAndMonotonic) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(LinearToMuLaw(MuLawToLinear(static_cast<std::uint8_t>(c))), c == 0x7F ? 0xFF : c) << c;
    EXPECT_EQ(LinearToALaw(ALawToLinear(static_cast<std::uint8_t>(c))), c) << c;
  }
  // Lies below the 16-bit range, so the first comparison in the loop holds.
  int previousMu = -40000;
  int previousA = -40000;
  for (int v = -32768; v <= 32767; ++v) {
    const int mu = MuLawToLinear(LinearToMuLaw(static_cast<std::int16_t>(v)));
    const int a = ALawToLinear(LinearToALaw(static_cast<std::int16_t>(v)));
    ASSERT_GE(mu, previousMu) << v;
    ASSERT_GE(a, previousA) << v;
    previousMu = mu;
    previousA = a;
    // Step sizes at the top segment: 1024 (mu-law) and 1024 (A-law).
    const int limitMu = std::abs(v) > 32124 ? std::abs(v) - 32124 + 1 : std::max(8, std::abs(v) / 16 + 8);
    // Above the highest level, 32256, the error is the distance to it, so 32767 may be off by 512.
    // Below that the bound grows with the magnitude: 1000 may be off by 62 + 16 = 78.
    const int limitA = std::abs(v) > 32256 ? std::abs(v) - 32256 + 1 : std::max(16, std::abs(v) / 16 + 16);
    ASSERT_LE(std::abs(mu - v), limitMu) << v;
    ASSERT_LE(std::abs(a - v), limitA) << v;
  }
  EXPECT_EQ(LinearToMuLaw(0), 0xFF);
  EXPECT_EQ(LinearToMuLaw(-1), 0x7E) << "the 14-bit value -1, magnitude 1: level 2";
  EXPECT_EQ(LinearToMuLaw(3), 0xFF);
  EXPECT_EQ(LinearToMuLaw(32767), 0x80);
  EXPECT_EQ(LinearToMuLaw(-32768), 0x00);
  EXPECT_EQ(LinearToALaw(0), 0xD5);
  EXPECT_EQ(LinearToALaw(-1), 0x55);
  EXPECT_EQ(LinearToALaw(32767), 0xAA);
  EXPECT_EQ(LinearToALaw(-32768), 0x2A);
}

}  // namespace
