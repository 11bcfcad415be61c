// Replays the model catalogue's fuzz seeds (every camera-model file of the tree and the hostile
// model files) and bounded deterministic mutations of each through the fuzz entry, under
// AddressSanitizer in the sanitizer build.
#include "CatalogFuzz.h"
#include "ModelFiles.h"
#include "fuzzreplay/FuzzReplay.h"
#include "fuzzreplay/HostileModelFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogFuzzSeeds, EverySeedAndItsMutationsReadWithoutFault) {
  CModelFiles files("catalog-fuzz");
  const auto scratch = files / "model.xml";
  std::vector<fuzzreplay::Bytes> seeds;
  for (const auto& file : CatalogFuzz::SeedFiles()) seeds.push_back(fuzzreplay::ReadFile(file));
  ASSERT_GE(seeds.size(), 20u);
  fuzzreplay::ReplayWithMutations(seeds, 31, 30, [&](const std::uint8_t* data, std::size_t size) {
    CatalogFuzz::ReadModelBytes(scratch, data, size);
  });
  std::vector<fuzzreplay::Bytes> hostile;
  for (const auto& file : fuzzreplay::WriteHostileModelFiles(files / "hostile")) hostile.push_back(fuzzreplay::ReadFile(file));
  fuzzreplay::ReplayWithMutations(hostile, 32, 4, [&](const std::uint8_t* data, std::size_t size) {
    CatalogFuzz::ReadModelBytes(scratch, data, size);
  });
}

}  // namespace
