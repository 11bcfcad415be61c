// libFuzzer target of the RTP session's datagram path (see RtpFuzz.h).
#include "RtpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtpfuzz::FuzzRtp(data, size);
  return 0;
}
