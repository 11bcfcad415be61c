// libFuzzer target of the stream description (see SdpFuzz.h).
#include "SdpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtspfuzz::FuzzSdp(data, size);
  return 0;
}
