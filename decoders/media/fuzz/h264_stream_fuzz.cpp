// libFuzzer target of the H.264 stream utilities (see H264StreamFuzz.h).
#include "H264StreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzH264Stream(data, size);
  return 0;
}
