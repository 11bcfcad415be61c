// libFuzzer target of the P2P kit's byte readers (see P2PBytesFuzz.h).
#include "P2PBytesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzP2PBytes(data, size);
  return 0;
}
