// Replays the Teli picture-size seeds, every prefix of each, and bounded deterministic
// mutations through the fuzz entry (under AddressSanitizer in the sanitizer build).
#include "TeliSizeFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(TeliSizeFuzzSeeds, Replay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/rtsp/fuzz/corpus/teli_size");
  ASSERT_GE(seeds.size(), 6u);
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) rtspfuzz::FuzzTeliSize(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 124, 2000, rtspfuzz::FuzzTeliSize);
}
