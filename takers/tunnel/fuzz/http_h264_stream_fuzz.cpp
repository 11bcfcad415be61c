// libFuzzer target of the bare H.264 stream reader with the time text (see HttpH264Fuzz.h).
#include "HttpH264Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzH264Stream(data, size);
  return 0;
}
