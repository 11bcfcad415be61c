// Replays the seeds of the socket layer's fuzz targets, and bounded deterministic mutations of
// each, through the fuzz entries (under the sanitizers in their builds).
#include "SocketFuzz.h"
#include "SocketFuzzSeeds.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

std::vector<fuzzreplay::Bytes> AsBytes(const std::vector<std::string>& seeds) {
  std::vector<fuzzreplay::Bytes> bytes;
  for (const std::string& seed : seeds) bytes.emplace_back(seed.begin(), seed.end());
  return bytes;
}

TEST(SocketFuzzSeeds, HttpHeader) {
  fuzzreplay::ReplayWithMutations(AsBytes(netfuzz::HttpHeaderSeeds()), 33, 50, netfuzz::FuzzHttpHeader);
}

TEST(SocketFuzzSeeds, Multipart) {
  fuzzreplay::ReplayWithMutations(AsBytes(netfuzz::MultipartSeeds()), 34, 50, netfuzz::FuzzMultipart);
}

TEST(SocketFuzzSeeds, VariantParts) {
  fuzzreplay::ReplayWithMutations(AsBytes(netfuzz::VariantPartSeeds()), 35, 30, netfuzz::FuzzVariantParts);
}

TEST(SocketFuzzSeeds, TeliUnits) {
  fuzzreplay::ReplayWithMutations(AsBytes(netfuzz::TeliUnitSeeds()), 36, 30, netfuzz::FuzzTeliUnits);
}

}  // namespace
