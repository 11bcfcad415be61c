// libFuzzer target of the Digest challenge parser and header (see DigestChallengeFuzz.h).
#include "DigestChallengeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzDigestChallenge(data, size);
  return 0;
}
