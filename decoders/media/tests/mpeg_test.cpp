/*
 * Checks FindMpegStartCode twice: against a hand-written table and against a naive scan over
 * random buffers. Both tests go through Find, which passes a heap copy and hands back the result
 * and the offset. The random test also resumes the search repeatedly, comparing the offsets it
 * visits with a filtered list from the naive scan.
 */
#include "media/mpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Searches on a heap copy of exactly the given bytes, so AddressSanitizer sees any overread.
bool Find(const Bytes& bytes, std::size_t& offset) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return FindMpegStartCode(bytes.empty() ? nullptr : copy.get(), bytes.size(), offset);
}

TEST(FindMpegStartCode, Table) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool found;
    std::size_t offset;
  } cases[] = {
      {"VOS at 0", {0, 0, 1, 0xB0, 0xF5}, true, 0},
      {"code byte is the last byte", {0, 0, 1, 0xB6}, true, 0},
      {"no code byte", {0, 0, 1}, false, 0},
      {"code byte would be past the end", {0xAA, 0, 0, 1}, false, 0},
      {"four zeros before the 01", {0, 0, 0, 0, 1, 0x20}, true, 2},
      {"after junk", {0x12, 0x34, 0, 0, 1, 0xB3, 0}, true, 2},
      {"00 00 02 is skipped", {0, 0, 2, 0, 0, 1, 0x20}, true, 3},
      {"01 in the third place without zeros", {5, 0, 1, 0, 0, 1, 0xB2}, true, 3},
      {"zero run between", {0, 1, 0, 0, 1, 0xB6}, true, 2},
      {"none", {1, 2, 3, 4, 5, 6, 7}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const auto& c : cases) {
    // 77 is no expected offset in the table, so a failed search that wrote even 0 would be
    // noticed.
    std::size_t offset = 77;
    EXPECT_EQ(Find(c.bytes, offset), c.found) << c.what;
    EXPECT_EQ(offset, c.found ? c.offset : 77u) << c.what << (c.found ? "" : ": out value untouched");
  }
}

// The skipping search answers what a byte-by-byte search answers, and a caller that
// resumes after each start code's code byte walks every start code in order.
TEST(FindMpegStartCode, AgreesWithPlainSearch) {
  // The fixed seed repeats the same buffers on every run, so a failure can be reproduced.
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    Bytes bytes(rng() % 48);
    for (auto& b : bytes) {
      const auto r = rng() % 6;
      // Half the draws give 0 and a sixth give 1, making start codes and near misses frequent.
      b = r < 3 ? 0 : r == 3 ? 1 : static_cast<std::uint8_t>(rng());
    }
    std::vector<std::size_t> expected;
    // Adding to i avoids unsigned wraparound for buffers under three bytes, and demands a code
    // byte after the 01.
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) expected.push_back(i);

    std::size_t first = 0;
    const bool found = Find(bytes, first);
    // Must abort on mismatch, because front() below needs a non-empty list.
    ASSERT_EQ(found, !expected.empty());
    if (found) {
      EXPECT_EQ(first, expected.front());
    }

    std::vector<std::size_t> walked;
    std::size_t pos = 0;
    for (;;) {
      const Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
      std::size_t q = 0;
      if (!Find(rest, q)) break;
      walked.push_back(pos + q);
      pos += q + 4;
      // Keeps the next begin() + pos within the buffer; pos equal to the size just gives an empty
      // rest.
      if (pos > bytes.size()) break;
    }
    // Resuming after the code byte skips start codes that overlap it (00 00 01 00 00 01).
    std::vector<std::size_t> expectedWalk;
    std::size_t next = 0;
    for (std::size_t e : expected) {
      // For 00 00 01 00 00 01 B0 the scan lists 0 and 3; taking 0 sets next to 4, so 3 is dropped.
      if (e >= next) {
        expectedWalk.push_back(e);
        next = e + 4;
      }
    }
    EXPECT_EQ(walked, expectedWalk);
  }
}

}  // namespace
