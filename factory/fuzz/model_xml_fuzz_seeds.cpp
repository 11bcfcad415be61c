// Seeds of model_xml_fuzz: copies every camera-model file of the source tree, and writes the
// hostile model files, into the corpus folder given as the argument.
#include "ModelXmlFuzz.h"
#include "fuzzreplay/HostileModelFiles.h"
#include "fuzzreplay/SeedCorpus.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path corpus = fuzzreplay::CorpusFolder(argc, argv);
  if (corpus.empty()) return 2;
  int index = 0;
  for (const fs::path& file : ModelXmlFuzz::SeedFiles())
    fs::copy_file(file, corpus / ("seed-" + std::to_string(index++) + "-" + file.filename().string()),
                  fs::copy_options::overwrite_existing);
  fuzzreplay::WriteHostileModelFiles(corpus);
  return 0;
}
