// libFuzzer target of the Teli unit-stream reader (see TeliStreamFuzz.h).
#include "TeliStreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzTeliStream(data, size);
  return 0;
}
