// Seeds of a fuzz target and bounded, deterministic mutations of each, run through the
// target's entry in an ordinary test (under AddressSanitizer in the sanitizer build).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace fuzzreplay {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a corpus folder.
inline std::vector<Bytes> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) seeds.push_back(ReadFile(entry.path()));
  return seeds;
}

// Runs each seed, then `rounds` mutations of it: cuts, a few bytes changed (often to 0xFF),
// short insertions and short deletions, drawn from a generator seeded with `randomSeed`.
inline void ReplayWithMutations(const std::vector<Bytes>& seeds, unsigned randomSeed, int rounds,
                                const std::function<void(const std::uint8_t*, std::size_t)>& run) {
  std::mt19937 random(randomSeed);
  for (const Bytes& seed : seeds) {
    run(seed.data(), seed.size());
    for (int round = 0; round < rounds; ++round) {
      Bytes b = seed;
      switch (random() % 4) {
        case 0:  // cut
          b.resize(random() % (b.size() + 1));
          break;
        case 1:  // change a few bytes, often to extreme values
          for (int k = 0; k < 4 && !b.empty(); ++k)
            b[random() % b.size()] = (random() & 1) ? 0xFF : static_cast<std::uint8_t>(random());
          break;
        case 2:  // insert bytes
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(random() % (b.size() + 1)), random() % 8,
                   static_cast<std::uint8_t>(random()));
          break;
        default:  // drop bytes
          if (!b.empty()) {
            const std::size_t at = random() % b.size();
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + random() % 8)));
          }
      }
      run(b.data(), b.size());
    }
  }
}

}  // namespace fuzzreplay
