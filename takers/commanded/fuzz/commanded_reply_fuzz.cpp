// libFuzzer target of the camera-reply readings (see CommandedReplyFuzz.h).
#include "CommandedReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  commandedfuzz::FuzzCommandedReply(data, size);
  return 0;
}
