// Replays the fuzz seed corpora, and bounded deterministic mutations of each seed, through
// the fuzz entry points (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FuzzTargets.h"
#include "fuzzreplay/FuzzReplay.h"

namespace Mpeg4ToMjpeg {
namespace {

namespace fs = std::filesystem;

void Replay(const std::string& target, void (*run)(const std::uint8_t*, std::size_t)) {
  const auto seeds =
      fuzzreplay::ReadCorpus(fs::path(KESTRA_SOURCE_DIR) / "decoders/Mpeg4ToMjpeg/fuzz/corpus" / target);
  ASSERT_FALSE(seeds.empty());
  fuzzreplay::ReplayWithMutations(seeds, 7, 300, run);
}

TEST(FuzzSeeds, PacketReader) { Replay("packet_reader", FuzzPacketReader); }

TEST(FuzzSeeds, VolHeader) { Replay("vol_header", FuzzVolHeader); }

TEST(FuzzSeeds, Sdp) {
  testing::internal::CaptureStdout();  // damaged rtpmap lines print "sdp err"
  Replay("sdp", FuzzSdp);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace Mpeg4ToMjpeg
