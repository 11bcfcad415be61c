/*
 * Runs each libFuzzer input through the Teli reply text check, which aborts on failure.
 */
#include "AudioFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  audiofuzz::FuzzTeliReply(data, size);
  return 0;
}
