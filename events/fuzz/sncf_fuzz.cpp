// libFuzzer target of the event-data parser (see EventFuzz.h).
#include "EventFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSncfParser(data, size);
  return 0;
}
