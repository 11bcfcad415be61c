// Replays the MPEG-4 frame seeds, and bounded deterministic mutations of each, through the
// fuzz entry (under AddressSanitizer and UndefinedBehaviorSanitizer in that build).
#include "Mpeg4FrameFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Mpeg4FrameFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) /
                                            "decoders/media/fuzz/corpus/mpeg4_frame");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 4, 3000, FuzzMpeg4Frame);
}
