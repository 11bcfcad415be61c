// libFuzzer target: the SDP side-file parser.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mpeg4ToMjpeg::FuzzSdp(data, size);
  return 0;
}
