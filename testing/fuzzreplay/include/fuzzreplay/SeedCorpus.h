// The seed programs of the fuzz targets: "<program> <corpus folder>" writes the target's seeds
// into the folder as seed-<n><extension>, n counting from 0.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzreplay {

// The corpus folder of a seed program's command line, made; empty (after the usage line) when
// the command line is not "<program> <corpus folder>".
inline std::filesystem::path CorpusFolder(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return {};
  }
  const std::filesystem::path corpus(argv[1]);
  std::filesystem::create_directories(corpus);
  return corpus;
}

// Writes one seed (bytes or text) as seed-<index><extension>.
template <class Seed>
void WriteSeed(const std::filesystem::path& corpus, int index, const Seed& seed, const std::string& extension = "") {
  std::ofstream(corpus / ("seed-" + std::to_string(index) + extension), std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

// The whole of a seed program that has its seeds in a list: writes them in order; 2 on a wrong
// command line.
template <class Seeds>
int WriteSeeds(int argc, char** argv, const Seeds& seeds, const std::string& extension = "") {
  const std::filesystem::path corpus = CorpusFolder(argc, argv);
  if (corpus.empty()) return 2;
  int index = 0;
  for (const auto& seed : seeds) WriteSeed(corpus, index++, seed, extension);
  return 0;
}

}  // namespace fuzzreplay
