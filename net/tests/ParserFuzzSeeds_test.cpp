// Replays the seeds of the error-mapping and arithmetic fuzz targets, and bounded
// deterministic mutations of each, through their fuzz entries.
#include "ParserFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(KESTRA_SOURCE_DIR) / "net/fuzz/corpus";

TEST(ParserFuzzSeeds, ErrorParse) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "error_parse");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 341, 500, FuzzErrorParse);
}

TEST(ParserFuzzSeeds, Formula) {
  const auto seeds = fuzzreplay::ReadCorpus(kCorpus / "formula");
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 342, 2000, FuzzFormula);
}

}  // namespace
