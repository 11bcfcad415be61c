// libFuzzer target of the RTSP reply reading (see RtspReplyFuzz.h).
#include "RtspReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtspfuzz::FuzzRtspReply(data, size);
  return 0;
}
