// Replays the pack loader's fuzz seed corpus, and bounded deterministic mutations of each
// seed, through the fuzz entry point (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include "FuzzTargets.h"
#include "TestFolder.h"
#include "fuzzreplay/FuzzReplay.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(PackFuzzSeeds, PackLoader) {
  const fs::path corpus = fs::path(KESTRA_SOURCE_DIR) / "servers/UiResources/fuzz/corpus/pack_loader";
  std::vector<Bytes> seeds;
  for (const auto& entry : fs::directory_iterator(corpus))
    seeds.push_back(KestraTest::CTestFolder::Read(entry.path()));
  seeds.push_back(KestraTest::CTestFolder::Read(fs::path(KESTRA_OUT_DIR) / "res/default.dat"));
  ASSERT_GE(seeds.size(), 3u);
  for (const Bytes& seed : seeds) ASSERT_FALSE(seed.empty());
  fuzzreplay::ReplayWithMutations(seeds, 11, 400, UiResources::FuzzPackLoader);
}

}  // namespace
