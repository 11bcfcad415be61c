// libFuzzer target of the RTP session's RTCP reading (see RtpFuzz.h).
#include "RtpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtpfuzz::FuzzRtcp(data, size);
  return 0;
}
