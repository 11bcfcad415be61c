/*
 * Runs FuzzPosition on each libFuzzer input; an exception escaping it ends the run.
 */
#include "ControlFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPosition(data, size);
  return 0;
}
