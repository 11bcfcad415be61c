/*
 * Runs each input through two part readers, each on its own connection.
 */
#include "SocketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  netfuzz::FuzzVariantParts(data, size);
  return 0;
}
