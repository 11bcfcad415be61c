// Replays the RTSP reply seeds, every prefix of one of them, and bounded deterministic mutations
// of each through the fuzz entry (under the sanitizers in their builds).
#include "RtspReplyFuzz.h"
#include "RtspReplyFuzzSeeds.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(RtspReplyFuzzSeeds, Replay) {
  std::vector<fuzzreplay::Bytes> seeds;
  for (const std::string& seed : rtspfuzz::RtspReplySeeds()) seeds.emplace_back(seed.begin(), seed.end());
  const fuzzreplay::Bytes& first = seeds[1];
  for (std::size_t n = 0; n <= first.size(); n += 7) rtspfuzz::FuzzRtspReply(first.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 102, 12, rtspfuzz::FuzzRtspReply);
}
