// libFuzzer target: the resource pack loader over any pack file.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UiResources::FuzzPackLoader(data, size);
  return 0;
}
