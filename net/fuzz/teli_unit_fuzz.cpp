/*
 * Sends each input over loopback and reads at most 64 units.
 */
#include "SocketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  netfuzz::FuzzTeliUnits(data, size);
  return 0;
}
