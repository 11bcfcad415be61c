// libFuzzer target of XRegex::Match (see XRegexFuzz.h).
#include "XRegexFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtspfuzz::FuzzXRegex(data, size);
  return 0;
}
