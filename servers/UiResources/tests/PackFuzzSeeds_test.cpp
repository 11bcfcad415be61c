// Replays the pack loader's fuzz seed corpus, and bounded deterministic mutations of each
// seed, through the fuzz entry point (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "FuzzTargets.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(PackFuzzSeeds, PackLoader) {
  const fs::path corpus = fs::path(KESTRA_SOURCE_DIR) / "servers/UiResources/fuzz/corpus/pack_loader";
  std::vector<Bytes> seeds;
  for (const auto& entry : fs::directory_iterator(corpus))
    seeds.push_back(CTestFolder::Read(entry.path()));
  seeds.push_back(CTestFolder::Read(fs::path(KESTRA_OUT_DIR) / "res/default.dat"));
  ASSERT_GE(seeds.size(), 3u);
  std::mt19937 random(11);
  for (const Bytes& seed : seeds) {
    ASSERT_FALSE(seed.empty());
    UiResources::FuzzPackLoader(seed.data(), seed.size());
    for (int round = 0; round < 400; ++round) {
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
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(random() % (b.size() + 1)),
                   random() % 8, static_cast<std::uint8_t>(random()));
          break;
        default:  // drop bytes
          if (!b.empty()) {
            const std::size_t at = random() % b.size();
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + random() % 8)));
          }
      }
      UiResources::FuzzPackLoader(b.data(), b.size());
    }
  }
}

}  // namespace
