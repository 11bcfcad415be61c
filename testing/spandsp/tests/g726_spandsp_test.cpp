// Our G.726 codec against spandsp's, which follows the standard's computational description
// bit for bit: 10 s of a sweep with noise at every rate and every outside coding.
#include "media/g711.h"
#include "media/g726.h"
#include "spandsp_peer/SpandspG726.h"
#include "spandsp_peer/TestSignal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using KestraTest::CSpandspG726;
using Bytes = std::vector<std::uint8_t>;
using Coding = CSpandspG726::Coding;
using Packing = CSpandspG726::Packing;

G726State Fresh(int codeSize, int coding) {
  G726State s;
  s.coding = coding;
  s.codeSize = codeSize;
  G726InitState(s);
  return s;
}

int OurCoding(Coding coding) {
  return coding == Coding::MuLaw ? kG726MuLaw : coding == Coding::ALaw ? kG726ALaw : kG726Linear;
}

// The samples of a linear signal in the given coding's byte layout.
Bytes InCoding(const Bytes& pcm, Coding coding) {
  if (coding == Coding::Linear) return pcm;
  Bytes out(pcm.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto s = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    out[i] = coding == Coding::MuLaw ? LinearToMuLaw(s) : LinearToALaw(s);
  }
  return out;
}

Bytes OurEncode(int codeSize, Coding coding, const Bytes& samples) {
  G726State s = Fresh(codeSize, OurCoding(coding));
  Bytes codes(G726EncodedBytes(s, samples.size()));
  G726EncodeBlock(codes.data(), s, samples.data(), samples.size());
  return codes;
}

Bytes OurDecode(int codeSize, Coding coding, const Bytes& codes, std::size_t bits) {
  G726State s = Fresh(codeSize, OurCoding(coding));
  Bytes out(G726DecodedBytes(s, bits));
  G726DecodeBlock(s, out.data(), codes.data(), bits);
  return out;
}

// The first index at which two byte strings differ, for the failure message.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return "none";
}

struct Case {
  int codeSize;
  Coding coding;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
  const char* coding = info.param.coding == Coding::Linear ? "linear" : info.param.coding == Coding::MuLaw ? "mulaw" : "alaw";
  return std::to_string(info.param.codeSize * 8) + "k_" + coding;
}

class G726Spandsp : public testing::TestWithParam<Case> {};

// Code words one by one, then packed: spandsp's least-significant-bit-first packing is ours.
TEST_P(G726Spandsp, CodeWordsAndPackingAreBitExact) {
  const auto [n, coding] = GetParam();
  for (double amplitude : {0.5, 0.97}) {
    const Bytes samples = InCoding(KestraTest::ChirpWithNoise(10.0, amplitude), coding);
    CSpandspG726 unpacked(n, coding, Packing::None);
    const Bytes theirCodes = unpacked.Encode(samples.data(), samples.size());
    G726State s = Fresh(n, OurCoding(coding));
    const std::size_t step = coding == Coding::Linear ? 2 : 1;
    Bytes ourCodes;
    for (std::size_t i = 0; i + step <= samples.size(); i += step) {
      const int value = step == 2 ? static_cast<std::int16_t>(samples[i] | (samples[i + 1] << 8)) : samples[i];
      ourCodes.push_back(static_cast<std::uint8_t>(G726Step(value, true, s)));
    }
    ASSERT_EQ(ourCodes, theirCodes) << "amplitude " << amplitude << ", first difference at "
                                    << FirstDifference(ourCodes, theirCodes);

    CSpandspG726 packed(n, coding, Packing::LsbFirst);
    const Bytes theirPacked = packed.Encode(samples.data(), samples.size());
    const Bytes ourPacked = OurEncode(n, coding, samples);
    EXPECT_EQ(ourPacked, theirPacked) << FirstDifference(ourPacked, theirPacked);
  }
}

// Decoding spandsp's code words: G.711 bytes (after the synchronous coding adjustment) are
// the same; linear samples are the same under our limit (clip to 14 bits, times 4), which
// the loud signal reaches.
TEST_P(G726Spandsp, DecodedSamplesAreBitExact) {
  const auto [n, coding] = GetParam();
  for (double amplitude : {0.5, 0.97}) {
    const Bytes samples = InCoding(KestraTest::ChirpWithNoise(10.0, amplitude), coding);
    CSpandspG726 encoder(n, coding, Packing::LsbFirst);
    const Bytes codes = encoder.Encode(samples.data(), samples.size());
    const Bytes ours = OurDecode(n, coding, codes, samples.size() / (coding == Coding::Linear ? 2 : 1) * n);
    if (coding != Coding::Linear) {
      CSpandspG726 decoder(n, coding, Packing::LsbFirst);
      const Bytes theirs = decoder.Decode(codes.data(), codes.size());
      EXPECT_EQ(ours, Bytes(theirs.begin(), theirs.begin() + static_cast<std::ptrdiff_t>(ours.size())))
          << "amplitude " << amplitude;
      continue;
    }
    CSpandspG726 unpackedEncoder(n, coding, Packing::None);
    const Bytes words = unpackedEncoder.Encode(samples.data(), samples.size());
    CSpandspG726 decoder(n, coding, Packing::None);
    std::size_t clipped = 0;
    const Bytes theirs = decoder.DecodeLimited(words.data(), words.size(), clipped);
    EXPECT_EQ(ours, theirs) << "amplitude " << amplitude << ", first difference at " << FirstDifference(ours, theirs);
    if (amplitude > 0.9) {
      EXPECT_GT(clipped, 0u) << "the loud signal reaches the 14-bit limit";
    } else {
      // Below the limit spandsp's own output is ours unchanged.
      CSpandspG726 plain(n, coding, Packing::LsbFirst);
      const Bytes direct = plain.Decode(codes.data(), codes.size());
      EXPECT_EQ(clipped, 0u);
      EXPECT_EQ(ours, Bytes(direct.begin(), direct.begin() + static_cast<std::ptrdiff_t>(ours.size())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllRates, G726Spandsp,
                         testing::Values(Case{2, Coding::Linear}, Case{3, Coding::Linear}, Case{4, Coding::Linear},
                                         Case{5, Coding::Linear}, Case{2, Coding::MuLaw}, Case{3, Coding::MuLaw},
                                         Case{4, Coding::MuLaw}, Case{5, Coding::MuLaw}, Case{2, Coding::ALaw},
                                         Case{3, Coding::ALaw}, Case{4, Coding::ALaw}, Case{5, Coding::ALaw}),
                         Name);

// The packing of the code words 1 then 2 at 32 kbit/s is the byte 0x21, for both coders.
TEST(G726SpandspPacking, ByteX21CarriesOneThenTwo) {
  CSpandspG726 packed(4, Coding::Linear, Packing::LsbFirst);
  CSpandspG726 unpacked(4, Coding::Linear, Packing::None);
  const Bytes byte = {0x21};
  const Bytes words = {1, 2};
  const Bytes fromByte = packed.Decode(byte.data(), byte.size());
  EXPECT_EQ(fromByte, unpacked.Decode(words.data(), words.size()));
  EXPECT_EQ(fromByte, OurDecode(4, Coding::Linear, byte, 8));
}

}  // namespace
