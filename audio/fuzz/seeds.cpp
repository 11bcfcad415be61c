// Writes the seeds of one target (AUDIO_FUZZ_SEEDS) into the folder given, one file each.
#include "AudioFuzz.h"

#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  int n = 0;
  for (const std::string& seed : AUDIO_FUZZ_SEEDS()) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
