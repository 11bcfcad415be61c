// libFuzzer target: the Video Object Layer header reader over any configuration.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mpeg4ToMjpeg::FuzzVolHeader(data, size);
  return 0;
}
