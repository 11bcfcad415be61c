// Replays the evaluator's fuzz seeds, and bounded deterministic mutations of each, through
// the fuzz entry (under AddressSanitizer and UndefinedBehaviorSanitizer in that build).
#include "VCalcFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(VCalcFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "net/fuzz/corpus/vcalc");
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 36, 2000, FuzzVCalc);
}
