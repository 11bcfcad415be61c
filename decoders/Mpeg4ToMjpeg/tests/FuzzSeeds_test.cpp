// Replays the fuzz seed corpora, and bounded deterministic mutations of each seed, through
// the fuzz entry points (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "FuzzTargets.h"

namespace Mpeg4ToMjpeg {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Seeds(const std::string& target) {
  std::vector<Bytes> seeds;
  const fs::path dir = fs::path(KESTRA_SOURCE_DIR) / "decoders/Mpeg4ToMjpeg/fuzz/corpus" / target;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

void Replay(const std::string& target, void (*run)(const std::uint8_t*, std::size_t)) {
  const auto seeds = Seeds(target);
  ASSERT_FALSE(seeds.empty());
  std::mt19937 random(7);
  for (const Bytes& seed : seeds) {
    run(seed.data(), seed.size());
    for (int round = 0; round < 300; ++round) {
      Bytes b = seed;
      switch (random() % 4) {
        case 0:  // cut
          b.resize(random() % (b.size() + 1));
          break;
        case 1:  // change a few bytes, often to extreme values
          for (int k = 0; k < 4 && !b.empty(); ++k)
            b[random() % b.size()] = (random() & 1) ? 0xFF : static_cast<std::uint8_t>(random());
          break;
        case 2:  // insert bytes
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(random() % (b.size() + 1)), random() % 8,
                   static_cast<std::uint8_t>(random()));
          break;
        default:  // drop bytes
          if (!b.empty()) {
            const std::size_t at = random() % b.size();
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + random() % 8)));
          }
      }
      run(b.data(), b.size());
    }
  }
}

TEST(FuzzSeeds, PacketReader) { Replay("packet_reader", FuzzPacketReader); }

TEST(FuzzSeeds, Sdp) {
  testing::internal::CaptureStdout();  // damaged rtpmap lines print "sdp err"
  Replay("sdp", FuzzSdp);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace Mpeg4ToMjpeg
