#include "media/g726.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/g711.h"
#include "test_util.h"

// ffmpeg's G.726 coder differs from the standard in three places: the mix of the fast and
// slow scale factors is rounded with the slow factor's fraction, the 40 kbit/s zero
// coefficients leak by 1/256 instead of 1/512, and a 40 kbit/s difference that lies exactly
// on one of the two lowest decision levels takes the lower code word. The codec source marks those three places;
// built here with them switched, it must agree with ffmpeg bit for bit, which checks every
// other step of the arithmetic, the tables and the packing against that peer.
#define KESTRA_G726_FFMPEG_ROUNDING 1
namespace ffmpeg_rounding {
#include "../src/g726.cpp"
}  // namespace ffmpeg_rounding

namespace {

using Bytes = std::vector<std::uint8_t>;

G726State Fresh(int codeSize, int coding = kG726Linear) {
  G726State s;
  s.coding = coding;
  s.codeSize = codeSize;
  G726InitState(s);
  return s;
}

bool SameState(const G726State& a, const G726State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 8 kHz chirp from 100 Hz to 3500 Hz with Gaussian noise, as 16-bit little-endian bytes.
Bytes Chirp(double seconds, double amplitude, bool multiplesOfFour) {
  const int n = static_cast<int>(seconds * 8000);
  Bytes pcm(2 * static_cast<std::size_t>(n));
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 1);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / 8000.0;
    phase += 2 * M_PI * (100 + 3400 * t / seconds) / 8000;
    double v = amplitude * (32767 * std::sin(phase) + 1500 * noise(rng));
    v = std::fmax(-32768, std::fmin(32767, v));
    int s = static_cast<int>(std::lround(v));
    if (multiplesOfFour) s &= ~3;
    pcm[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
  }
  return pcm;
}

std::int16_t Sample(const Bytes& pcm, std::size_t i) {
  return static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
}

double Snr(const Bytes& reference, const Bytes& test) {
  double signal = 0, error = 0;
  for (std::size_t i = 0; i < reference.size() / 2 && i < test.size() / 2; ++i) {
    const double r = Sample(reference, i);
    signal += r * r;
    error += (r - Sample(test, i)) * (r - Sample(test, i));
  }
  return 10 * std::log10(signal / std::fmax(error, 1e-9));
}

// Code word k of a packed block: least significant bit first across the bytes.
unsigned CodeAt(const Bytes& packed, std::size_t k, int n) {
  unsigned code = 0;
  for (int b = 0; b < n; ++b) {
    const std::size_t bit = k * static_cast<std::size_t>(n) + static_cast<std::size_t>(b);
    code |= ((packed[bit / 8] >> (bit % 8)) & 1u) << b;
  }
  return code;
}

TEST(G726, InitStateResetValues) {
  G726State s;
  std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
  s.coding = kG726MuLaw;
  s.codeSize = 3;
  G726InitState(s);
  EXPECT_EQ(s.coding, kG726MuLaw);
  EXPECT_EQ(s.codeSize, 3);
  EXPECT_EQ(s.dms, 0);
  EXPECT_EQ(s.dml, 0);
  EXPECT_EQ(s.ap, 0);
  for (int v : s.a) EXPECT_EQ(v, 0);
  for (int v : s.b) EXPECT_EQ(v, 0);
  for (int v : s.dq) EXPECT_EQ(v, 32);
  for (int v : s.pk) EXPECT_EQ(v, 0);
  for (int v : s.sr) EXPECT_EQ(v, 32);
  EXPECT_EQ(s.td, 0);
  EXPECT_EQ(s.yl, 34816);
  EXPECT_EQ(s.yu, 544);
}

// 16-bit samples enter as sample >> 2, an arithmetic shift: the two low bits never matter
// (-32768 and -32765 both enter as -8192), while rounding negative samples towards zero,
// as a division by 4 would, changes the code words.
TEST(G726, LinearInputIsShiftedRightByTwo) {
  const Bytes pcm = Chirp(1.0, 0.6, false);
  std::mt19937 rng(2);
  Bytes lowBits = pcm, towardZero = pcm;
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const int s = Sample(pcm, i);
    const int a = (s & ~3) | static_cast<int>(rng() % 4);
    const int b = s / 4 * 4;
    lowBits[2 * i] = static_cast<std::uint8_t>(a & 0xFF);
    lowBits[2 * i + 1] = static_cast<std::uint8_t>((a >> 8) & 0xFF);
    towardZero[2 * i] = static_cast<std::uint8_t>(b & 0xFF);
    towardZero[2 * i + 1] = static_cast<std::uint8_t>((b >> 8) & 0xFF);
  }
  for (int n = 2; n <= 5; ++n) {
    auto encode = [n](const Bytes& input) {
      G726State s = Fresh(n);
      Bytes codes(G726EncodedBytes(s, input.size()));
      G726EncodeBlock(codes.data(), s, input.data(), input.size());
      return codes;
    };
    EXPECT_EQ(encode(pcm), encode(lowBits)) << n;
    EXPECT_NE(encode(pcm), encode(towardZero)) << n;

    G726State a = Fresh(n), b = Fresh(n);
    EXPECT_EQ(G726Step(-32768, true, a), G726Step(-32765, true, b));
    EXPECT_TRUE(SameState(a, b));
  }
}

TEST(G726, BlockSizesAt32k) {
  const Bytes pcm = Chirp(0.01, 0.3, false);  // 80 samples, 160 bytes
  ASSERT_EQ(pcm.size(), 160u);
  G726State enc = Fresh(4);
  EXPECT_EQ(G726EncodedBytes(enc, pcm.size()), 40u);
  Bytes codes(40);
  EXPECT_EQ(G726EncodeBlock(codes.data(), enc, pcm.data(), pcm.size()), 320u);
  G726State dec = Fresh(4);
  EXPECT_EQ(G726DecodedBytes(dec, 320), 160u);
  Bytes out(160);
  EXPECT_EQ(G726DecodeBlock(dec, out.data(), codes.data(), 320), 160u);
  EXPECT_GT(Snr(pcm, out), 5.0);

  // An odd last byte is ignored.
  G726State odd = Fresh(4);
  Bytes pcmOdd = pcm;
  pcmOdd.push_back(0x7F);
  Bytes codesOdd(40);
  EXPECT_EQ(G726EncodeBlock(codesOdd.data(), odd, pcmOdd.data(), pcmOdd.size()), 320u);
  EXPECT_EQ(codesOdd, codes);
}

// Code words go least significant bit first: at 32 kbit/s 0x21 carries 1 and then 2; at
// 24 kbit/s the third code word takes bits 6 and 7 of the first byte and bit 0 of the
// second.
TEST(G726, PackingLeastSignificantBitFirst) {
  {
    G726State block = Fresh(4), steps = Fresh(4);
    const Bytes byte = {0x21};
    Bytes out(4);
    ASSERT_EQ(G726DecodeBlock(block, out.data(), byte.data(), 8), 4u);
    const int first = G726Step(1, false, steps);
    const int second = G726Step(2, false, steps);
    EXPECT_EQ(Sample(out, 0), first);
    EXPECT_EQ(Sample(out, 1), second);
    EXPECT_TRUE(SameState(block, steps));
  }
  {
    // Decode 0b1'10'101'011 ... : codes 3 (bits 0-2), 5 (bits 3-5), then 6 = bits 6,7 of
    // byte 0 (0b10) and bit 0 of byte 1 (1).
    const Bytes bytes = {0b10101011, 0b00000001, 0x00};
    G726State block = Fresh(3), steps = Fresh(3);
    Bytes out(6);
    ASSERT_EQ(G726DecodeBlock(block, out.data(), bytes.data(), 9), 6u);
    EXPECT_EQ(Sample(out, 0), G726Step(3, false, steps));
    EXPECT_EQ(Sample(out, 1), G726Step(5, false, steps));
    EXPECT_EQ(Sample(out, 2), G726Step(6, false, steps));
  }
  // Every rate: the packed bits are the code words G726Step gives, in order, and the bits
  // after the last code word keep what the buffer held.
  const Bytes pcm = Chirp(0.05, 0.4, false);
  for (int n = 2; n <= 5; ++n) {
    G726State block = Fresh(n), steps = Fresh(n);
    const std::size_t samples = 37;  // not a whole number of bytes at any rate
    Bytes packed(G726EncodedBytes(block, samples * 2), 0xFF);
    ASSERT_EQ(G726EncodeBlock(packed.data(), block, pcm.data(), samples * 2), samples * n);
    for (std::size_t k = 0; k < samples; ++k)
      ASSERT_EQ(CodeAt(packed, k, n), static_cast<unsigned>(G726Step(Sample(pcm, k), true, steps))) << n << " " << k;
    const std::size_t usedBits = samples * static_cast<std::size_t>(n);
    for (std::size_t bit = usedBits; bit < packed.size() * 8; ++bit)
      EXPECT_EQ((packed[bit / 8] >> (bit % 8)) & 1, 1) << "bit " << bit << " at rate " << n;
    EXPECT_TRUE(SameState(block, steps));

    // Unpacking gives the same code words back.
    G726State dec = Fresh(n), decSteps = Fresh(n);
    Bytes out(samples * 2);
    ASSERT_EQ(G726DecodeBlock(dec, out.data(), packed.data(), usedBits), samples * 2);
    for (std::size_t k = 0; k < samples; ++k)
      ASSERT_EQ(Sample(out, k), G726Step(static_cast<int>(CodeAt(packed, k, n)), false, decSteps));
  }
}

// The decoder's output is the reconstructed signal limited to 14 bits, times 4: never
// above 32764 nor below -32768, whatever the code words.
TEST(G726, DecodedLinearOutputIsClipped) {
  std::mt19937 rng(9);
  for (int n = 2; n <= 5; ++n) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      G726State s = Fresh(n);
      int highest = -100000, lowest = 100000;
      const int top = (1 << (n - 1)) - 1;  // largest positive code word
      for (int i = 0; i < 20000; ++i) {
        int code;
        if (pattern == 0) {
          code = static_cast<int>(rng() % (1u << n));
        } else {
          code = ((i / 40) % 2 == 0) == (pattern == 1) ? top : top + 1;  // long runs of extremes
        }
        const int v = G726Step(code, false, s);
        ASSERT_LE(v, 32764);
        ASSERT_GE(v, -32768);
        ASSERT_EQ(v % 4, 0);
        highest = std::max(highest, v);
        lowest = std::min(lowest, v);
      }
      if (pattern != 0) {
        EXPECT_EQ(highest, 32764) << n;
        EXPECT_EQ(lowest, -32768) << n;
      }
    }
  }
}

TEST(G726, InvalidStateDoesNothing) {
  for (const auto& bad : {Fresh(1), Fresh(6), Fresh(4, 3), Fresh(4, -1)}) {
    G726State s = bad;
    EXPECT_EQ(G726Step(1234, true, s), 0);
    EXPECT_TRUE(SameState(s, bad));
    Bytes out(8, 0xAB);
    const Bytes in(8, 0x11);
    EXPECT_EQ(G726EncodeBlock(out.data(), s, in.data(), in.size()), 0u);
    EXPECT_EQ(G726DecodeBlock(s, out.data(), in.data(), 64), 0u);
    EXPECT_EQ(out, Bytes(8, 0xAB));
    EXPECT_EQ(G726EncodedBytes(s, 100), 0u);
    EXPECT_EQ(G726DecodedBytes(s, 100), 0u);
  }
}

// Blocks read and write exactly the sizes they announce (heap buffers of those sizes, so
// AddressSanitizer sees any access past them), for every length up to a few bytes.
TEST(G726, BlocksStayInsideTheirBuffers) {
  std::mt19937 rng(4);
  for (int coding : {kG726Linear, kG726MuLaw}) {
    for (int n = 2; n <= 5; ++n) {
      for (std::size_t bytes = 0; bytes < 24; ++bytes) {
        std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[bytes + 1]);
        for (std::size_t i = 0; i < bytes; ++i) in[i] = static_cast<std::uint8_t>(rng());
        G726State enc = Fresh(n, coding);
        const std::size_t outSize = G726EncodedBytes(enc, bytes);
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[outSize + 1]);
        const std::size_t bits = G726EncodeBlock(out.get(), enc, in.get(), bytes);
        EXPECT_LE(bits, outSize * 8);
        for (std::size_t b = 0; b <= bytes * 8; ++b) {  // every bit length of the input
          G726State dec = Fresh(n, coding);
          const std::size_t decSize = G726DecodedBytes(dec, b);
          std::unique_ptr<std::uint8_t[]> pcm(new std::uint8_t[decSize + 1]);
          std::unique_ptr<std::uint8_t[]> codes(new std::uint8_t[(b + 7) / 8 + 1]);
          std::memcpy(codes.get(), in.get(), (b + 7) / 8);
          EXPECT_EQ(G726DecodeBlock(dec, pcm.get(), codes.get(), b), decSize);
        }
      }
    }
  }
}

// G.711 codings: the decoder's synchronous adjustment makes a second encoding of its
// output give the same code words again (tandem codings do not drift), and the decoded
// bytes stay close to the input.
TEST(G726, G711TandemCodingIsStable) {
  const Bytes pcm = Chirp(2.0, 0.4, false);
  for (int coding : {kG726MuLaw, kG726ALaw}) {
    Bytes g711(pcm.size() / 2);
    for (std::size_t i = 0; i < g711.size(); ++i)
      g711[i] = coding == kG726MuLaw ? LinearToMuLaw(Sample(pcm, i)) : LinearToALaw(Sample(pcm, i));
    for (int n = 2; n <= 5; ++n) {
      G726State enc1 = Fresh(n, coding), dec1 = Fresh(n, coding), enc2 = Fresh(n, coding);
      std::size_t changedCodes = 0;
      Bytes decoded(g711.size());
      Bytes decodedLinear(pcm.size());
      G726State decLinear = Fresh(n, kG726Linear);
      for (std::size_t i = 0; i < g711.size(); ++i) {
        const int code = G726Step(g711[i], true, enc1);
        decoded[i] = static_cast<std::uint8_t>(G726Step(code, false, dec1));
        changedCodes += G726Step(decoded[i], true, enc2) != code;
        const auto v = static_cast<std::uint16_t>(G726Step(code, false, decLinear));
        decodedLinear[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        decodedLinear[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      EXPECT_EQ(changedCodes, 0u) << "coding " << coding << " rate " << n;
      Bytes expanded(pcm.size());
      for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(coding == kG726MuLaw ? MuLawToLinear(decoded[i]) : ALawToLinear(decoded[i]));
        expanded[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        expanded[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      const double minimum = n == 2 ? 3.0 : n == 3 ? 8.0 : n == 4 ? 14.0 : 18.0;
      EXPECT_GT(Snr(pcm, expanded), minimum) << "coding " << coding << " rate " << n;
      EXPECT_GT(Snr(decodedLinear, expanded), minimum) << "the byte lies near the linear reconstruction";
    }
  }
}

// ---------------------------------------------------------------------------------------
// Against ffmpeg's coder (g726le: code words least significant bit first, as ours).

Bytes FfmpegEncode(const media_test::TempDir& dir, const Bytes& pcm, int n) {
  media_test::WriteFile(dir.File("in.s16"), pcm);
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -f s16le -ar 8000 -ac 1 -i " + dir.File("in.s16") +
                        " -c:a g726le -code_size " + std::to_string(n) + " -f g726le " + dir.File("out.g726"));
  return media_test::ReadFile(dir.File("out.g726"));
}

Bytes FfmpegDecode(const media_test::TempDir& dir, const Bytes& codes, int n) {
  media_test::WriteFile(dir.File("in.g726"), codes);
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -f g726le -code_size " + std::to_string(n) + " -i " +
                        dir.File("in.g726") + " -f s16le " + dir.File("out.s16"));
  return media_test::ReadFile(dir.File("out.s16"));
}

// 10 s of chirp with noise. ffmpeg divides input samples by 4 where we shift, so the input
// is made of multiples of 4; its decoder wraps reconstructed values beyond 14 bits where we
// clip, so the first comparison stays below full scale and the second checks the clipping.
TEST(G726Ffmpeg, BitExactWithThePeerRounding) {
  media_test::TempDir dir;
  const Bytes pcm = Chirp(10.0, 0.5, true);
  for (int n = 2; n <= 5; ++n) {
    G726State enc = Fresh(n);
    Bytes ours(ffmpeg_rounding::G726EncodedBytes(enc, pcm.size()));
    ASSERT_EQ(ffmpeg_rounding::G726EncodeBlock(ours.data(), enc, pcm.data(), pcm.size()), pcm.size() / 2 * n);
    const Bytes theirs = FfmpegEncode(dir, pcm, n);
    ASSERT_EQ(ours.size(), theirs.size()) << n;
    EXPECT_TRUE(ours == theirs) << "code words differ at rate " << n;

    G726State dec = Fresh(n);
    Bytes decoded(ffmpeg_rounding::G726DecodedBytes(dec, theirs.size() * 8));
    ffmpeg_rounding::G726DecodeBlock(dec, decoded.data(), theirs.data(), theirs.size() * 8);
    const Bytes theirsDecoded = FfmpegDecode(dir, theirs, n);
    ASSERT_EQ(decoded.size(), theirsDecoded.size()) << n;
    EXPECT_TRUE(decoded == theirsDecoded) << "decoded PCM differs at rate " << n;
  }
}

TEST(G726Ffmpeg, LoudInputDecodesAlikeUpToOurClipping) {
  media_test::TempDir dir;
  const Bytes pcm = Chirp(3.0, 0.97, true);
  for (int n = 2; n <= 5; ++n) {
    const Bytes theirs = FfmpegEncode(dir, pcm, n);
    G726State dec = Fresh(n);
    Bytes decoded(ffmpeg_rounding::G726DecodedBytes(dec, theirs.size() * 8));
    ffmpeg_rounding::G726DecodeBlock(dec, decoded.data(), theirs.data(), theirs.size() * 8);
    const Bytes theirsDecoded = FfmpegDecode(dir, theirs, n);
    ASSERT_EQ(decoded.size(), theirsDecoded.size());
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < decoded.size() / 2; ++i) {
      const int a = Sample(decoded, i), b = Sample(theirsDecoded, i);
      if (a == b) continue;
      ASSERT_TRUE(a == 32764 || a == -32768) << "rate " << n << " sample " << i << ": " << a << " vs " << b;
      ++clipped;
    }
    EXPECT_GT(clipped, 0u) << "the input reaches the clipping limits at rate " << n;
  }
}

// The standard build against ffmpeg on the same input: the same quality.
TEST(G726Ffmpeg, StandardBuildMatchesPeerQuality) {
  media_test::TempDir dir;
  const Bytes pcm = Chirp(10.0, 0.5, true);
  for (int n = 2; n <= 5; ++n) {
    G726State enc = Fresh(n), dec = Fresh(n);
    Bytes codes(G726EncodedBytes(enc, pcm.size()));
    G726EncodeBlock(codes.data(), enc, pcm.data(), pcm.size());
    Bytes decoded(G726DecodedBytes(dec, codes.size() * 8));
    G726DecodeBlock(dec, decoded.data(), codes.data(), codes.size() * 8);

    const Bytes theirs = FfmpegEncode(dir, pcm, n);
    const Bytes theirsDecoded = FfmpegDecode(dir, theirs, n);
    const double ourSnr = Snr(pcm, decoded);
    const double theirSnr = Snr(pcm, theirsDecoded);
    EXPECT_GT(ourSnr, theirSnr - 0.5) << "rate " << n;
    EXPECT_GT(ourSnr, 3.0 + 5.5 * (n - 2)) << "rate " << n;
  }
}

}  // namespace
