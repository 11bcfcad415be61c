// Replays the camera-reply seeds, every prefix of each (so that every reply prefix goes
// through each reader), and bounded deterministic mutations through the fuzz entry.
#include "CommandedReplyFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(CommandedReplyFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) /
                                            "takers/commanded/fuzz/corpus/commanded_reply");
  ASSERT_GE(seeds.size(), 6u);
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) commandedfuzz::FuzzCommandedReply(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 161, 3000, commandedfuzz::FuzzCommandedReply);
}
