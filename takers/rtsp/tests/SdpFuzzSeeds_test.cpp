// Replays the stream-description seeds, every prefix of each, and bounded deterministic
// mutations through the fuzz entry (under AddressSanitizer in the sanitizer build).
#include "SdpFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(SdpFuzzSeeds, Replay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/rtsp/fuzz/corpus/rtsp_sdp");
  ASSERT_GE(seeds.size(), 4u);
  ::testing::internal::CaptureStdout();  // rtpmap mismatches write "sdp err"
  for (const auto& seed : seeds)
    for (std::size_t n = 0; n <= seed.size(); ++n) rtspfuzz::FuzzSdp(seed.data(), n);
  fuzzreplay::ReplayWithMutations(seeds, 122, 2000, rtspfuzz::FuzzSdp);
  ::testing::internal::GetCapturedStdout();
}
