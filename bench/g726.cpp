// g726-encode / g726-decode: our G.726 codec at 32 kbit/s against spandsp's on the same 60 s
// of 8 kHz audio (a sweep with noise), in blocks of 20 ms as the wavelizers get them, each
// side with its own state across the blocks and writing into one buffer. Prints samples per
// second of each and their ratio. Built twice: with G726_BENCH_DECODE for g726-decode.
//   bench_g726_encode [seconds]     (default 60)
#include "media/g726.h"
#include "spandsp_peer/SpandspG726.h"
#include "spandsp_peer/TestSignal.h"

#include <algorithm>
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;
using Bytes = std::vector<std::uint8_t>;
using KestraTest::CSpandspG726;


constexpr std::size_t kBlockSamples = 160;  // 20 ms: 320 bytes of PCM, 80 bytes of code words

G726State Fresh() {
  G726State s;
  s.coding = kG726Linear;
  s.codeSize = 4;
  G726InitState(s);
  return s;
}

void OursEncode(const Bytes& pcm, Bytes& codes) {
  G726State s = Fresh();
  for (std::size_t at = 0; at < pcm.size(); at += 2 * kBlockSamples)
    G726EncodeBlock(codes.data() + at / 4, s, pcm.data() + at, std::min(2 * kBlockSamples, pcm.size() - at));
}

void PeerEncode(const std::vector<std::int16_t>& samples, Bytes& codes) {
  CSpandspG726 coder(4, CSpandspG726::Coding::Linear, CSpandspG726::Packing::LsbFirst);
  for (std::size_t at = 0; at < samples.size(); at += kBlockSamples)
    coder.EncodeInto(codes.data() + at / 2, samples.data() + at, static_cast<int>(std::min(kBlockSamples, samples.size() - at)));
}

void OursDecode(const Bytes& codes, Bytes& pcm) {
  G726State s = Fresh();
  for (std::size_t at = 0; at < codes.size(); at += kBlockSamples / 2)
    G726DecodeBlock(s, pcm.data() + 4 * at, codes.data() + at, 8 * std::min(kBlockSamples / 2, codes.size() - at));
}

void PeerDecode(const Bytes& codes, std::vector<std::int16_t>& samples) {
  CSpandspG726 coder(4, CSpandspG726::Coding::Linear, CSpandspG726::Packing::LsbFirst);
  for (std::size_t at = 0; at < codes.size(); at += kBlockSamples / 2)
    coder.DecodeInto(samples.data() + 2 * at, codes.data() + at, static_cast<int>(std::min(kBlockSamples / 2, codes.size() - at)));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef G726_BENCH_DECODE
  const bool decode = true;
  const char* name = "g726-decode";
#else
  const bool decode = false;
  const char* name = "g726-encode";
#endif
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const Bytes pcm = KestraTest::ChirpWithNoise(seconds, 0.5);
  const std::size_t count = pcm.size() / 2;
  std::vector<std::int16_t> samples(count);
  std::memcpy(samples.data(), pcm.data(), pcm.size());  // little-endian host
  Bytes codes(count / 2);
  PeerEncode(samples, codes);

  Bytes ourOut(decode ? pcm.size() : codes.size());
  std::vector<std::int16_t> peerSamples(count);
  Bytes peerCodes(codes.size());
  // The best of five runs of each, alternating; the outputs must agree.
  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    if (decode) {
      OursDecode(codes, ourOut);
    } else {
      OursEncode(pcm, ourOut);
    }
    ours = std::min(ours, Seconds(start));
    start = Clock::now();
    if (decode) {
      PeerDecode(codes, peerSamples);
    } else {
      PeerEncode(samples, peerCodes);
    }
    peer = std::min(peer, Seconds(start));
    const bool same = decode ? std::memcmp(ourOut.data(), peerSamples.data(), ourOut.size()) == 0 : ourOut == peerCodes;
    if (!same) {
      std::fprintf(stderr, "%s: our output differs from the peer's\n", name);
      return 1;
    }
  }
  const double oursRate = double(count) / ours;
  const double peerRate = double(count) / peer;
  std::printf("%s: ours %.0f samples/s, peer %.0f samples/s, ratio %.2f\n", name, oursRate, peerRate, oursRate / peerRate);
  return 0;
}
