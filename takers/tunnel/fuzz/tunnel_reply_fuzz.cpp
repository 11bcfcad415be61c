// libFuzzer target of the tunnel session's reply reading (see TunnelReplyFuzz.h).
#include "TunnelReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzTunnelReply(data, size);
  return 0;
}
