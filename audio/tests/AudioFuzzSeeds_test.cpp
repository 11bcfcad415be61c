// Replays the seeds of the audio fuzz targets, and bounded deterministic mutations of each,
// through the fuzz entries (under the sanitizers in their builds).
#include "AudioFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

std::vector<fuzzreplay::Bytes> AsBytes(const std::vector<std::string>& seeds) {
  std::vector<fuzzreplay::Bytes> bytes;
  for (const std::string& seed : seeds) bytes.emplace_back(seed.begin(), seed.end());
  return bytes;
}

TEST(AudioFuzzSeeds, Wva100) { fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::Wva100Seeds()), 61, 200, audiofuzz::FuzzWva100); }

TEST(AudioFuzzSeeds, AacCutter) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::AacSeeds()), 62, 200, audiofuzz::FuzzAacCutter);
}

TEST(AudioFuzzSeeds, TeliAudioUnits) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::TeliSeeds()), 63, 200, audiofuzz::FuzzTeliAudioUnits);
}

TEST(AudioFuzzSeeds, AudioParts) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::AudioPartSeeds()), 64, 20, audiofuzz::FuzzAudioParts);
}

}  // namespace
