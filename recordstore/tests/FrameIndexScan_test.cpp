/*
 * Runs ScanFrameIndex and ScanFrameIndexScalar over the same packed index and requires the same
 * two answers: whether the entries end within the file, and the largest entry size. The
 * parameterised test plants one boundary entry among harmless ones and also checks expected
 * values; the random test compares the two functions with each other. Bytes packs the entries into
 * the form both take.
 */
#include "recordstore/FrameIndexScan.h"

#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Entry {
  std::uint32_t offset, size;
};

// Eight bytes per entry, little-endian offset then size, so entry 2 starts at byte 16.
std::vector<std::uint8_t> Bytes(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> bytes(8 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    platform::StoreLe32(bytes.data() + 8 * i, entries[i].offset);
    platform::StoreLe32(bytes.data() + 8 * i + 4, entries[i].size);
  }
  return bytes;
}

// Every count up to three vectors and a tail, with one special entry at every position:
// the vector path must answer as the scalar reference, and both as expected.
struct SpecialCase {
  const char* name;
  Entry entry;
  std::uint64_t fileSize;
  bool inside;
};

class FrameIndexScanAt : public testing::TestWithParam<SpecialCase> {};

TEST_P(FrameIndexScanAt, EveryPositionAndCountAnswersAsTheScalarLoop) {
  const SpecialCase& c = GetParam();
  for (std::size_t count = 1; count <= 27; ++count) {
    for (std::size_t at = 0; at < count; ++at) {
      std::vector<Entry> entries(count, Entry{100, 10});
      entries[at] = c.entry;
      const auto bytes = Bytes(entries);
      // A lone entry has no filler of size 10 beside it: EmptyAtTheEnd expects 0 for one entry and
      // 10 for more.
      const std::uint32_t largest = count > 1 ? std::max<std::uint32_t>(10, c.entry.size) : c.entry.size;
      const FrameIndexScan fast = ScanFrameIndex(bytes.data(), count, c.fileSize);
      const FrameIndexScan slow = ScanFrameIndexScalar(bytes.data(), count, c.fileSize);
      ASSERT_EQ(fast.inside, c.inside) << count << "/" << at;
      ASSERT_EQ(slow.inside, c.inside) << count << "/" << at;
      ASSERT_EQ(fast.largestFrame, largest) << count << "/" << at;
      ASSERT_EQ(slow.largestFrame, largest) << count << "/" << at;
    }
  }
}

// The filler entries end at 110, inside every file size here, so the planted entry alone decides.
// 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and seem inside, and a signed comparison would take
// 0x80000001 for less than 10.
INSTANTIATE_TEST_SUITE_P(
    FrameIndexScan, FrameIndexScanAt,
    testing::Values(SpecialCase{"EndsAtTheEnd", {990, 10}, 1000, true},
                    SpecialCase{"OneBytePastTheEnd", {991, 10}, 1000, false},
                    SpecialCase{"EmptyAtTheEnd", {1000, 0}, 1000, true},
                    SpecialCase{"EmptyPastTheEnd", {1001, 0}, 1000, false},
                    SpecialCase{"SumCarriesOutOf32Bits", {0xFFFFFFFFu, 1}, 0xFFFFFFFFu, false},
                    SpecialCase{"LargestSizeWithTheTopBit", {0, 0x80000001u}, 0xFFFFFFFFu, true},
                    SpecialCase{"LargestSizeBelowTheTopBit", {0, 0x7FFFFFFFu}, 0x80000000u, true},
                    SpecialCase{"WholeFile", {0, 0xFFFFFFFFu}, 0xFFFFFFFFu, true},
                    SpecialCase{"OffsetWithTheTopBit", {0x80000000u, 5}, 0x80000004u, false},
                    SpecialCase{"FileOf4GiBOrMore", {0xFFFFFFFFu, 0xFFFFFFFFu}, 1ull << 33, true}),
    [](const testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });

TEST(FrameIndexScan, RandomIndicesAnswerAsTheScalarLoop) {
  // The fixed seed gives the same indices on each run, so a failing round can be repeated.
  std::mt19937 random(18);
  for (int round = 0; round < 200; ++round) {
    const std::size_t count = random() % 300;
    std::vector<Entry> entries(count);
    for (Entry& e : entries) {
      // Mostly small values near the file size, now and then anything.
      e = random() % 8 ? Entry{std::uint32_t(random() % 5000), std::uint32_t(random() % 5000)}
                       : Entry{std::uint32_t(random()), std::uint32_t(random())};
    }
    // Small entries end at 9998 at most, against file sizes of 5000 to 9999 in about three rounds
    // of four, so ends land on both sides of the limit.
    const std::uint64_t fileSize = random() % 4 ? 5000 + random() % 5000 : std::uint64_t(random());
    const auto bytes = Bytes(entries);
    const FrameIndexScan fast = ScanFrameIndex(bytes.data(), count, fileSize);
    const FrameIndexScan slow = ScanFrameIndexScalar(bytes.data(), count, fileSize);
    ASSERT_EQ(fast.inside, slow.inside) << round;
    ASSERT_EQ(fast.largestFrame, slow.largestFrame) << round;
  }
  // An index without entries counts as inside, even for an empty file and a null pointer.
  EXPECT_TRUE(ScanFrameIndex(nullptr, 0, 0).inside);
}

}  // namespace
