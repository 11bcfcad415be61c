// Replays the seeds of the configuration block and file-name time fuzz targets, and bounded
// deterministic mutations of each (under the sanitizers in those builds).
#include "RecordTextFuzz.h"
#include "fuzzreplay/FuzzReplay.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::vector<fuzzreplay::Bytes> Seeds(const std::string& target) {
  return fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "recordstore/fuzz/corpus" / target);
}

TEST(RecordTextFuzzSeeds, ConfigurationBlock) {
  const auto seeds = Seeds("configuration_block");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 17, 3000, FuzzConfigurationBlock);
}

TEST(RecordTextFuzzSeeds, NameTimes) {
  testzone::CScopedZone zone("JST-9");
  const auto seeds = Seeds("name_times");
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 29, 3000, FuzzNameTimes);
}

}  // namespace
