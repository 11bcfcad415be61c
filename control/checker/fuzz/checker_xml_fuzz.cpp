/*
 * Hands every generated input unchanged to the shared answer reader.
 */
#include "CheckerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCheckerAnswer(data, size);
  return 0;
}
