// Replays the H.264 stream seeds, and bounded deterministic mutations of each, through the
// fuzz entry (under AddressSanitizer and UndefinedBehaviorSanitizer in that build).
#include "H264StreamFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(H264StreamFuzzSeeds, Replay) {
  const auto seeds = fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) /
                                            "decoders/media/fuzz/corpus/h264_stream");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 264, 2000, FuzzH264Stream);
}
