// libFuzzer target of the interleaved reader (see InterleavedFuzz.h).
#include "InterleavedFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInterleaved(data, size);
  return 0;
}
