// libFuzzer target of CVCalcParser::Evaluate (see VCalcFuzz.h).
#include "VCalcFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzVCalc(data, size);
  return 0;
}
