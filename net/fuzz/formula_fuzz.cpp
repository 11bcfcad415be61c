/*
 * Hands each libFuzzer input to FuzzFormula, which evaluates one parser twice.
 */
#include "ParserFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzFormula(data, size);
  return 0;
}
