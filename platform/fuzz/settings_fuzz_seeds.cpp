// Seeds of profile_fuzz and class_registry_fuzz (SETTINGS_SEEDS names which): writes them into
// the corpus folder given as the argument.
#include "SettingsFuzz.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus(argv[1]);
  std::filesystem::create_directories(corpus);
  int index = 0;
  for (const std::string& seed : SettingsFuzz::SETTINGS_SEEDS())
    std::ofstream(corpus / ("seed-" + std::to_string(index++)), std::ios::binary) << seed;
  return 0;
}
