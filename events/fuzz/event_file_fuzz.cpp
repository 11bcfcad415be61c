// libFuzzer target of the FTP receiver's file names (see EventFuzz.h).
#include "EventFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEventFileName(data, size);
  return 0;
}
