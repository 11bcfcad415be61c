// libFuzzer target of the configuration block reader (see RecordTextFuzz.h).
#include "RecordTextFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzConfigurationBlock(data, size);
  return 0;
}
