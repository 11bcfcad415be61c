// libFuzzer target of the file-name matcher and the pattern rewrite (see EventFuzz.h).
#include "EventFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzFileName(data, size);
  return 0;
}
