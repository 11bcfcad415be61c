// Replays the index-file fuzz seeds, and bounded deterministic mutations of each, through the
// fuzz entry (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include "IndexFilesFuzz.h"
#include "TestFolder.h"
#include "fuzzreplay/FuzzReplay.h"
#include "testzone/ScopedZone.h"

namespace {

TEST(IndexFilesFuzzSeeds, EverySeedAndItsMutationsReadCleanly) {
  testzone::CScopedZone zone("Asia/Tokyo");
  KestraTest::CTestFolder folder("index-fuzz");
  const auto seeds = IndexFilesFuzz::Seeds();
  ASSERT_GE(seeds.size(), 8u);
  fuzzreplay::ReplayWithMutations(seeds, 22, 120, [&](const std::uint8_t* data, std::size_t size) {
    IndexFilesFuzz::ReadIndexFiles(folder.path(), data, size);
  });
}

}  // namespace
