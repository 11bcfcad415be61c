// Seeds of model_xml_fuzz: copies every camera-model file of the source tree, and writes the
// hostile model files, into the corpus folder given as the argument.
#include "ModelXmlFuzz.h"
#include "fuzzreplay/HostileModelFiles.h"
#include "fuzzreplay/SeedCorpus.h"

#include <filesystem>

int main(int argc, char** argv) {
  const std::filesystem::path corpus = fuzzreplay::CorpusFolder(argc, argv);
  if (corpus.empty()) return 2;
  fuzzreplay::WriteModelFileSeeds(corpus, ModelXmlFuzz::SeedFiles());
  return 0;
}
