// The seeds of the TOA fuzz targets, bounded mutations of each, and every prefix of the golden
// datagram stream and reply, through the fuzz entries (under the sanitizers in their builds).
#include "ToaFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

std::vector<fuzzreplay::Bytes> AsBytes(const std::vector<std::string>& seeds) {
  std::vector<fuzzreplay::Bytes> bytes;
  for (const std::string& seed : seeds) bytes.emplace_back(seed.begin(), seed.end());
  return bytes;
}

TEST(ToaFuzzSeeds, Packets) {
  fuzzreplay::ReplayWithMutations(AsBytes(toafuzz::PacketSeeds()), 81, 300, toafuzz::FuzzToaPackets);
  const std::string golden = toafuzz::GoldenPackets();
  for (std::size_t n = 0; n <= golden.size(); ++n)
    toafuzz::FuzzToaPackets(reinterpret_cast<const std::uint8_t*>(golden.data()), n);
}

TEST(ToaFuzzSeeds, Replies) {
  fuzzreplay::ReplayWithMutations(AsBytes(toafuzz::ReplySeeds()), 82, 20, toafuzz::FuzzToaReply);
  const std::string golden = toafuzz::GoldenReply();
  for (std::size_t n = 0; n <= golden.size(); ++n)
    toafuzz::FuzzToaReply(reinterpret_cast<const std::uint8_t*>(golden.data()), n);
}

}  // namespace
