// libFuzzer target of the commanded sessions' datagrams (see CommandedRtpFuzz.h).
#include "CommandedRtpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  commandedfuzz::FuzzCommandedRtp(data, size);
  return 0;
}
