// libFuzzer target of the "--myboundary" multipart H.264 reader (see HttpH264Fuzz.h).
#include "HttpH264Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzMultipartH264(data, size);
  return 0;
}
