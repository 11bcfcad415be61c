// Replays the model-file fuzz seeds (every camera-model file of the tree) and bounded
// deterministic mutations of each through the fuzz entry, under AddressSanitizer in the
// sanitizer build.
#include "ModelXmlFuzz.h"
#include "fuzzreplay/HostileModelFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModelXmlFuzzSeeds, EverySeedAndItsMutationsParseWithoutFault) {
  const std::filesystem::path scratch = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "model-fuzz.xml";
  const auto seeds = ModelXmlFuzz::SeedFiles();
  ASSERT_GE(seeds.size(), 20u);
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (const auto& file : seeds) {
    const Bytes seed = Read(file);
    ModelXmlFuzz::ParseModelBytes(scratch, seed.data(), seed.size());
    // Every truncation at a line end, and byte changes at pseudo-random places.
    for (std::size_t i = 0; i < seed.size(); ++i) {
      if (seed[i] == '\n') ModelXmlFuzz::ParseModelBytes(scratch, seed.data(), i);
    }
    for (int round = 0; round < 40; ++round) {
      Bytes mutated = seed;
      const std::uint8_t replacements[] = {'<', '>', '"', '&', '/', '#', 0, 0xFF, '=', ' '};
      for (int k = 0; k < 3 && !mutated.empty(); ++k) {
        mutated[next() % mutated.size()] = replacements[next() % sizeof replacements];
      }
      ModelXmlFuzz::ParseModelBytes(scratch, mutated.data(), mutated.size());
    }
  }
  // Files that ran the readers' stack out are refused cleanly, whole and cut short.
  const auto hostileFolder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "hostile-models";
  for (const auto& file : fuzzreplay::WriteHostileModelFiles(hostileFolder)) {
    const Bytes content = Read(file);
    ModelXmlFuzz::ParseModelBytes(scratch, content.data(), content.size());
    ModelXmlFuzz::ParseModelBytes(scratch, content.data(), content.size() / 2);
  }
  std::filesystem::remove_all(hostileFolder);
  std::filesystem::remove(scratch);
}

}  // namespace
