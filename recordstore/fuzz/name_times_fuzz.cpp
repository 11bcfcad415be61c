// libFuzzer target of the file-name times (see RecordTextFuzz.h).
#include "RecordTextFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzNameTimes(data, size);
  return 0;
}
