/*
 * Hands each libFuzzer input to FuzzErrorParse, which ignores fewer than four bytes.
 */
#include "ParserFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzErrorParse(data, size);
  return 0;
}
