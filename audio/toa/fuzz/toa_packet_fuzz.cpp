/*
 * Passes each libFuzzer input to the datagram reader and returns 0, as libFuzzer expects.
 */
#include "ToaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toafuzz::FuzzToaPackets(data, size);
  return 0;
}
