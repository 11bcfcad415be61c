// libFuzzer target of the Sx event-data parser with its H.264 branch (see EventFuzz.h).
#include "EventFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSncfH264Parser(data, size);
  return 0;
}
