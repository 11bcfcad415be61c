// Seeds of soap_answer_fuzz: well-formed and broken answers, written into the corpus folder
// given as the argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SoapAnswerFuzz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus(argv[1]);
  std::filesystem::create_directories(corpus);
  int index = 0;
  for (const auto& seed : SoapAnswerFuzz::Seeds()) {
    std::ofstream(corpus / ("seed-" + std::to_string(index++) + ".xml"), std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
