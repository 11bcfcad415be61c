// Seeds of model_catalog_fuzz: copies every camera-model file of the source tree, and writes
// the hostile model files, into the corpus folder given as the argument.
#include "CatalogFuzz.h"
#include "fuzzreplay/HostileModelFiles.h"
#include "fuzzreplay/SeedCorpus.h"

#include <filesystem>

int main(int argc, char** argv) {
  const std::filesystem::path corpus = fuzzreplay::CorpusFolder(argc, argv);
  if (corpus.empty()) return 2;
  fuzzreplay::WriteModelFileSeeds(corpus, CatalogFuzz::SeedFiles());
  return 0;
}
