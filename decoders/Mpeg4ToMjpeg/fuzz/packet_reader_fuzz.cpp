// libFuzzer target: the packet reader over any recording file.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mpeg4ToMjpeg::FuzzPacketReader(data, size);
  return 0;
}
