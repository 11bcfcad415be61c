// Writes the seeds of http_header_fuzz or multipart_fuzz (chosen at build time) into the
// folder given as the argument.
#include "SocketFuzzSeeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int n = 0;
  for (const std::string& seed : SOCKET_FUZZ_SEEDS())
    std::ofstream(folder / ("seed-" + std::to_string(n++)), std::ios::binary).write(seed.data(),
                                                                                    static_cast<std::streamsize>(seed.size()));
  return 0;
}
