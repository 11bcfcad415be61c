// Replays the commanded datagram seeds, every prefix of each, and bounded deterministic
// mutations through the fuzz entry (under AddressSanitizer in the sanitizer build).
#include "CommandedRtpFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(CommandedRtpFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) /
                                            "takers/commanded/fuzz/corpus/commanded_rtp");
  ASSERT_GE(seeds.size(), 4u);
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) commandedfuzz::FuzzCommandedRtp(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 126, 1500, commandedfuzz::FuzzCommandedRtp);
}
