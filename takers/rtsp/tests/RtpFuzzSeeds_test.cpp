// The seeds of rtp_fuzz and rtcp_fuzz, every prefix of each and bounded mutations, through
// their entries (under AddressSanitizer in the sanitizer build).
#include "RtpFuzz.h"
#include "RtpFuzzSeeds.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

void EveryPrefix(const std::vector<rtpfuzz::Bytes>& seeds, void (*run)(const std::uint8_t*, std::size_t)) {
  for (const rtpfuzz::Bytes& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) {
      const rtpfuzz::Bytes prefix(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
      run(prefix.data(), prefix.size());
    }
}

TEST(RtpFuzzSeeds, RtpSeedsPrefixesAndMutations) {
  EveryPrefix(rtpfuzz::RtpSeeds(), rtpfuzz::FuzzRtp);
  fuzzreplay::ReplayWithMutations(rtpfuzz::RtpSeeds(), 531, 300, rtpfuzz::FuzzRtp);
}

TEST(RtpFuzzSeeds, RtcpSeedsPrefixesAndMutations) {
  EveryPrefix(rtpfuzz::RtcpSeeds(), rtpfuzz::FuzzRtcp);
  fuzzreplay::ReplayWithMutations(rtpfuzz::RtcpSeeds(), 532, 1000, rtpfuzz::FuzzRtcp);
}

}  // namespace
