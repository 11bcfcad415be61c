// libFuzzer target of the Teli picture-size reply reading (see TeliSizeFuzz.h).
#include "TeliSizeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtspfuzz::FuzzTeliSize(data, size);
  return 0;
}
