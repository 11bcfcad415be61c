/*
 * Checks the little-endian load, store and append helpers against one shared byte pattern, and the
 * conversion between wide text and file system paths in both directions.
 */
#include "platform/bytes.h"
#include "platform/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value with its little-endian bytes; the high bits catch sign extension and lost shifts.
TEST(LittleEndianTest, LoadsStoresAndAppendsEachWidth) {
  // The first 2, 4 and 8 bytes serve as the three widths, and each of these prefixes ends in a
  // byte with its top bit set.
  const Bytes bytes = {0x01, 0x82, 0x43, 0xF4, 0x05, 0x96, 0x27, 0xE8};
  EXPECT_EQ(platform::LoadLe16(bytes.data()), 0x8201u);
  EXPECT_EQ(platform::LoadLe32(bytes.data()), 0xF4438201u);
  EXPECT_EQ(platform::LoadLe64(bytes.data()), 0xE8279605F4438201ull);

  Bytes stored(8, 0);
  platform::StoreLe16(stored.data(), 0x8201);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 2), Bytes(bytes.begin(), bytes.begin() + 2));
  platform::StoreLe32(stored.data(), 0xF4438201u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), Bytes(bytes.begin(), bytes.begin() + 4));
  platform::StoreLe64(stored.data(), 0xE8279605F4438201ull);
  EXPECT_EQ(stored, bytes);

  // The byte already there must survive, which shows that appending extends the vector instead of
  // overwriting it.
  Bytes appended = {0xAA};
  platform::AppendLe16(appended, 0x8201);
  platform::AppendLe32(appended, 0xF4438201u);
  platform::AppendLe64(appended, 0xE8279605F4438201ull);
  const Bytes expected = {0xAA, 0x01, 0x82, 0x01, 0x82, 0x43, 0xF4, 0x01, 0x82,
                          0x43, 0xF4, 0x05, 0x96, 0x27, 0xE8};
  EXPECT_EQ(appended, expected);
}

TEST(PathTest, WideTextAndFileSystemPathRoundTrip) {
  const std::wstring wide = L"/rec/\u30ab\u30e1\u30e9 1/20240101_000000.KES";
  const std::filesystem::path path = platform::FsPath(wide);
  // The path holds UTF-8: each of the three katakana takes three bytes, U+30AB becoming E3 82 AB.
  EXPECT_EQ(path.native(), "/rec/\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9 1/20240101_000000.KES");
  EXPECT_EQ(platform::WidePath(path), wide);
  EXPECT_TRUE(platform::FsPath(L"").empty());
}

}  // namespace
