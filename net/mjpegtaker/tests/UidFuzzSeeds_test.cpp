// Replays the seeds of the UID fuzz target, and bounded deterministic mutations of each.
#include "UidFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(UidFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "net/fuzz/corpus/uid");
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 343, 1000, FuzzUid);
}
