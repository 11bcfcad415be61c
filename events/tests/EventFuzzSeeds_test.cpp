// Replays the event feeds' fuzz seeds, and bounded deterministic mutations of each, through
// the fuzz entries (under AddressSanitizer and UndefinedBehaviorSanitizer in that build).
#include "EventFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(KESTRA_SOURCE_DIR) / "events/fuzz/corpus";

TEST(EventFuzzSeeds, SncfParser) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "sncf");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 65, 150, FuzzSncfParser<>);
}

TEST(EventFuzzSeeds, SncfH264Parser) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "sncf_h264");
  ASSERT_GE(seeds.size(), 2u);
  fuzzreplay::ReplayWithMutations(seeds, 65, 150, FuzzSncfH264Parser);
  // Every prefix of each seed, as a file cut short by the upload.
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) FuzzSncfH264Parser(seed.data(), n);
}

TEST(EventFuzzSeeds, EventFileName) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "event_file");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 65, 2000, FuzzEventFileName);
}

TEST(EventFuzzSeeds, FileName) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "file_name");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 65, 2000, FuzzFileName);
}

}  // namespace
