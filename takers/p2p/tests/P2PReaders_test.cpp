// The readers of the kit's bytes: every prefix of a golden channel list, the kept answer size,
// and the fuzz seeds replayed with mutations.
#include "P2PBytesFuzz.h"
#include "fuzzreplay/FuzzReplay.h"
#include "p2p/FrameInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Count 3, entries naming channels 0, 5 and 6 (the third byte of each 8-byte entry).
const std::vector<char> kGoldenList = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0,
                                       0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0};

TEST(ChannelList, EveryPrefixOfAGoldenList) {
  for (std::size_t length = 0; length <= kGoldenList.size(); ++length) {
    SCOPED_TRACE(length);
    // Each prefix in a buffer of its own size, so that a read past it is seen by the sanitizer.
    std::vector<char> prefix(kGoldenList.begin(), kGoldenList.begin() + static_cast<std::ptrdiff_t>(length));
    const auto channels = p2p::ExtraChannelsOfList(prefix.data(), static_cast<int>(prefix.size()));
    const int inside = length < 4 ? 0 : static_cast<int>((length - 4) / 8);
    const std::size_t expected = inside > 1 ? static_cast<std::size_t>(inside - 1) : 0;
    ASSERT_EQ(channels.size(), expected);
    if (expected >= 1) {
      EXPECT_EQ(channels[0], 5);
    }
    if (expected >= 2) {
      EXPECT_EQ(channels[1], 6);
    }
  }
  EXPECT_TRUE(p2p::ExtraChannelsOfList(nullptr, 100).empty());
}

TEST(ChannelList, CountBeyondTheSessionsObjects) {
  std::vector<char> list(4 + 8 * 20, 0);
  const std::int32_t count = 20;
  std::memcpy(list.data(), &count, 4);
  for (int i = 0; i < 20; ++i) list[4 + 8 * i + 2] = static_cast<char>(i + 1);
  const auto channels = p2p::ExtraChannelsOfList(list.data(), static_cast<int>(list.size()));
  EXPECT_EQ(channels, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(Answers, KeptSize) {
  EXPECT_EQ(p2p::KeptAnswerSize(-1), 0);
  EXPECT_EQ(p2p::KeptAnswerSize(0), 0);
  EXPECT_EQ(p2p::KeptAnswerSize(1024), 1024);
  EXPECT_EQ(p2p::KeptAnswerSize(1025), 1024);
}

TEST(P2PBytesFuzzSeeds, Replay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/p2p/fuzz/corpus/p2p_bytes");
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 809, 2000, FuzzP2PBytes);
}

}  // namespace
