// Replays the RTSP reply seeds, every prefix of each, and bounded deterministic mutations of each
// through the fuzz entry (under the sanitizers in their builds).
#include "RtspReplyFuzz.h"
#include "RtspReplyFuzzSeeds.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(RtspReplyFuzzSeeds, Replay) {
  std::vector<fuzzreplay::Bytes> seeds;
  for (const std::string& seed : rtspfuzz::RtspReplySeeds()) seeds.emplace_back(seed.begin(), seed.end());
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) rtspfuzz::FuzzRtspReply(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 102, 8, rtspfuzz::FuzzRtspReply);
}
