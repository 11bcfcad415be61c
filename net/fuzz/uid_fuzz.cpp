/*
 * Passes each input to FuzzUid, which traps on a non-empty unusable UID.
 */
#include "UidFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzUid(data, size);
  return 0;
}
