// Seeds of model_catalog_fuzz: copies every camera-model file of the source tree, and writes
// the hostile model files, into the corpus folder given as the argument.
#include "CatalogFuzz.h"
#include "fuzzreplay/HostileModelFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path corpus(argv[1]);
  fs::create_directories(corpus);
  int index = 0;
  for (const fs::path& file : CatalogFuzz::SeedFiles())
    fs::copy_file(file, corpus / ("seed-" + std::to_string(index++) + "-" + file.filename().string()),
                  fs::copy_options::overwrite_existing);
  fuzzreplay::WriteHostileModelFiles(corpus);
  return 0;
}
