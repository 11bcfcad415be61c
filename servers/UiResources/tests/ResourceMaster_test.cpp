// The pack format and its loader: round trips through the writer, lookups, and damaged packs
// that must be refused or trimmed without a read outside the pack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UiResources/ResourceMaster.h"
#include "UiResources/ResourcePack.h"

using namespace UiResources;

namespace {

std::u16string TextOf(const char16_t* text) { return text == nullptr ? u"<null>" : text; }

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

void PutU32(std::vector<std::uint8_t>& pack, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) pack[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Loads a plain pack (scrambling it first, as a file would hold it).
bool LoadPlain(ResourceMaster& master, std::vector<std::uint8_t> plain) {
  Scramble(plain.data(), plain.size());
  return master.LoadFromBytes(std::move(plain));
}

// A plain pack with one hand-written index entry and `data` right after the index.
std::vector<std::uint8_t> OneEntryPack(std::uint32_t kind, std::uint32_t offset,
                                       std::uint32_t size, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> pack(kPackHeaderSize + kPackEntrySize + data.size(), 0);
  std::memcpy(pack.data(), "LANG", 4);
  PutU32(pack, 4, 1);
  PutU32(pack, 8, 1);
  PutU32(pack, 12, 42);
  PutU32(pack, 16, kind);
  PutU32(pack, 20, offset);
  PutU32(pack, 24, size);
  if (!data.empty()) std::memcpy(pack.data() + kPackHeaderSize + kPackEntrySize, data.data(), data.size());
  return pack;
}

}  // namespace

TEST(Scramble, ChainsOverStoredBytesAndInverts) {
  std::vector<std::uint8_t> plain = Bytes({0, 0, 0, 'L', 'A', 0xFF});
  std::vector<std::uint8_t> stored = plain;
  Scramble(stored.data(), stored.size());
  // Each stored byte is the plain byte XOR the previous stored byte (seed first) XOR the mask.
  std::uint8_t previous = kScrambleSeed;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(stored[i], static_cast<std::uint8_t>(plain[i] ^ previous ^ kScrambleMask)) << i;
    previous = stored[i];
  }
  Descramble(stored.data(), stored.size());
  EXPECT_EQ(stored, plain);
  Descramble(nullptr, 10);  // a null buffer is left alone
}

TEST(ResourceMaster, ServesWhatTheWriterWrote) {
  const std::vector<std::uint8_t> png = Bytes({0x89, 'P', 'N', 'G', 1, 2, 3});
  ResourceMaster master;
  ASSERT_TRUE(master.LoadFromBytes(BuildPack({CPackEntry::Text(106003, u"終了しますか？"),
                                              CPackEntry::Binary(105800, png),
                                              CPackEntry::Text(5, u"")})));
  EXPECT_EQ(TextOf(master.GetText(106003)), u"終了しますか？");
  EXPECT_EQ(TextOf(master.GetText(5)), u"");
  EXPECT_EQ(master.GetText(105800), nullptr) << "a binary entry is no text";
  EXPECT_EQ(master.GetText(1), nullptr);

  ASSERT_EQ(master.GetBinary(105800, nullptr, 0), 7);
  std::vector<std::uint8_t> out(7);
  EXPECT_EQ(master.GetBinary(105800, out.data(), 7), 7);
  EXPECT_EQ(out, png);
  EXPECT_EQ(master.GetBinary(1, nullptr, 0), 0);
  EXPECT_EQ(master.Ids(), (std::vector<std::uint32_t>{5, 105800, 106003}));
}

TEST(ResourceMaster, BinaryCopiesRespectTheCallersLength) {
  ResourceMaster master;
  ASSERT_TRUE(master.LoadFromBytes(
      BuildPack({CPackEntry::Binary(1, Bytes({1, 2, 3, 4, 5})), CPackEntry::Text(2, u"ab")})));
  std::uint8_t out[8] = {};
  EXPECT_EQ(master.GetBinary(1, out, 3), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0) << "exactly length bytes are copied";
  EXPECT_EQ(master.GetBinary(1, out, 0), 0);
  EXPECT_EQ(master.GetBinary(1, out, -4), 0);
  // A text entry's bytes, NUL included, come through the binary lookup too.
  EXPECT_EQ(master.GetBinary(2, nullptr, 0), 6);
  EXPECT_EQ(master.GetBinary(2, out, 8), 6);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), Bytes({'a', 0, 'b', 0, 0, 0}));
}

TEST(ResourceMaster, LaterDuplicateIdWins) {
  ResourceMaster master;
  ASSERT_TRUE(master.LoadFromBytes(BuildPack(
      {CPackEntry::Text(7, u"first"), CPackEntry::Text(8, u"x"), CPackEntry::Text(7, u"second")})));
  EXPECT_EQ(TextOf(master.GetText(7)), u"second");
  EXPECT_EQ(master.EntryCount(), 2u);
}

TEST(ResourceMaster, WholeFileIsTheDescrambledPack) {
  const std::vector<std::uint8_t> plain = BuildPlainPack({CPackEntry::Text(1, u"abc")});
  ResourceMaster master;
  ASSERT_TRUE(LoadPlain(master, plain));
  ASSERT_EQ(master.GetWholeFile(nullptr, 0), static_cast<int>(plain.size()));
  std::vector<std::uint8_t> out(plain.size() + 4, 0xEE);
  EXPECT_EQ(master.GetWholeFile(out.data(), static_cast<int>(out.size())),
            static_cast<int>(plain.size()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
  EXPECT_EQ(master.GetWholeFile(out.data(), 4), 4);
  EXPECT_EQ(master.GetWholeFile(out.data(), 0), 0);
}

TEST(ResourceMaster, NothingLoadedServesNothing) {
  ResourceMaster master;
  std::uint8_t out[4];
  EXPECT_EQ(master.GetText(1), nullptr);
  EXPECT_EQ(master.GetBinary(1, nullptr, 0), 0);
  EXPECT_EQ(master.GetWholeFile(nullptr, 0), 0);
  EXPECT_EQ(master.GetWholeFile(out, 4), 0);
  EXPECT_FALSE(master.Load("/nonexistent/default.dat"));
  EXPECT_FALSE(master.LoadFromBytes({}));
}

struct HeaderCase {
  const char* name;
  std::size_t at;
  std::uint32_t value;
};

class BadHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(BadHeader, LeavesTheMasterEmpty) {
  std::vector<std::uint8_t> plain = BuildPlainPack({CPackEntry::Text(1, u"a")});
  PutU32(plain, GetParam().at, GetParam().value);
  ResourceMaster master;
  EXPECT_FALSE(LoadPlain(master, plain));
  EXPECT_FALSE(master.IsLoaded());
  EXPECT_EQ(master.GetText(1), nullptr);
  EXPECT_EQ(master.GetWholeFile(nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeader,
    testing::Values(HeaderCase{"magic", 0, 0x474E414D},  // "MANG"
                    HeaderCase{"version_2", 4, 2}, HeaderCase{"version_0", 4, 0},
                    HeaderCase{"count_0", 8, 0}, HeaderCase{"count_negative", 8, 0xFFFFFFFF},
                    HeaderCase{"index_past_end", 8, 2},
                    HeaderCase{"index_far_past_end", 8, 0x7FFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceMaster, TruncatedPacksAreRefusedOrTrimmed) {
  const std::vector<std::uint8_t> plain = BuildPlainPack(
      {CPackEntry::Text(1, u"hello"), CPackEntry::Binary(2, Bytes({9, 9, 9, 9, 9, 9}))});
  const std::size_t indexEnd = kPackHeaderSize + 2 * kPackEntrySize;  // the text starts here
  const std::size_t textEnd = indexEnd + 12;                             // "hello" and its NUL
  for (std::size_t cut = 1; cut <= plain.size(); ++cut) {
    ResourceMaster master;
    const bool loaded =
        LoadPlain(master, std::vector<std::uint8_t>(plain.begin(), plain.begin() + cut));
    // A pack too short for its header and index is refused as a whole.
    EXPECT_EQ(loaded, cut >= indexEnd) << cut;
    if (!loaded) continue;
    EXPECT_EQ(TextOf(master.GetText(1)), cut >= textEnd ? u"hello" : u"<null>") << cut;
    EXPECT_EQ(master.GetBinary(2, nullptr, 0), cut == plain.size() ? 6 : 0) << cut;
  }
}

struct EntryCase {
  const char* name;
  std::uint32_t kind;
  std::uint32_t offset;  // from the start of the pack; the data starts at 28
  std::uint32_t size;
  std::vector<std::uint8_t> data;
  bool served;  // whether id 42 is indexed
};

class DamagedEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(DamagedEntry, IsDroppedOrServedInsideThePack) {
  const EntryCase& c = GetParam();
  ResourceMaster master;
  ASSERT_TRUE(LoadPlain(master, OneEntryPack(c.kind, c.offset, c.size, c.data)))
      << "the pack itself is sound";
  const int size = master.GetBinary(42, nullptr, 0);
  EXPECT_EQ(size != 0 || master.GetText(42) != nullptr, c.served);
  std::vector<std::uint8_t> out(64);
  EXPECT_LE(master.GetBinary(42, out.data(), 64), size);
  if (c.served) {
    EXPECT_LE(std::size_t{c.offset} + static_cast<std::size_t>(size), 28 + c.data.size())
        << "a served entry lies inside the pack";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntry,
    testing::Values(
        EntryCase{"binary_inside", kKindBinary, 28, 4, Bytes({1, 2, 3, 4}), true},
        EntryCase{"binary_size_past_end", kKindBinary, 28, 5, Bytes({1, 2, 3, 4}), false},
        EntryCase{"binary_offset_past_end", kKindBinary, 33, 0, Bytes({1, 2, 3, 4}), false},
        EntryCase{"binary_offset_wraps", kKindBinary, 0xFFFFFFF0, 0x20, Bytes({1, 2}), false},
        EntryCase{"binary_empty_at_end", kKindBinary, 32, 0, Bytes({1, 2, 3, 4}), false},
        EntryCase{"text_inside", kKindText, 28, 4, Bytes({'a', 0, 0, 0}), true},
        EntryCase{"text_loose_size", kKindText, 28, 0xFFFF, Bytes({'a', 0, 0, 0}), true},
        EntryCase{"text_without_nul", kKindText, 28, 4, Bytes({'a', 0, 'b', 0}), false},
        EntryCase{"text_half_nul_at_end", kKindText, 28, 4, Bytes({'a', 0, 0}), false},
        EntryCase{"text_offset_outside", kKindText, 4096, 2, Bytes({0, 0}), false},
        EntryCase{"text_odd_offset", kKindText, 29, 2, Bytes({0, 'a', 0, 0, 0}), true},
        EntryCase{"text_odd_offset_without_nul", kKindText, 29, 2, Bytes({0, 'a', 0, 'b', 0}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceMaster, LooseTextSizeStillServesTheText) {
  ResourceMaster master;
  ASSERT_TRUE(
      LoadPlain(master, OneEntryPack(kKindText, 28, 0x7FFFFFFF, Bytes({'o', 0, 'k', 0, 0, 0}))));
  EXPECT_EQ(TextOf(master.GetText(42)), u"ok");
  EXPECT_EQ(master.GetBinary(42, nullptr, 0), 6) << "the byte count stops at the pack's end";
}

// The format sets no alignment: another writer may put a text at an odd offset. It is served
// whole (its NUL found at its own parity, not at a NUL byte pair that straddles), aligned for
// char16_t, and its bytes come from the pack.
TEST(ResourceMaster, TextsAtOddOffsetsAreServedAligned) {
  // From 28: a pad byte, then at 29 "\u4E00k" (00 4E, 6B 00) and its NUL (00 00). The zero
  // bytes at 32 and 33 are a NUL pair of the other parity, which must not end the text.
  const std::vector<std::uint8_t> data = Bytes({0xEE, 0x00, 0x4E, 0x6B, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00});
  ResourceMaster master;
  ASSERT_TRUE(LoadPlain(master, OneEntryPack(kKindText, 29, 6, data)));
  const char16_t* text = master.GetText(42);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t), 0u);
  EXPECT_EQ(TextOf(text), u"\u4E00k");
  std::uint8_t bytes[6] = {};
  ASSERT_EQ(master.GetBinary(42, bytes, 6), 6);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), std::vector<std::uint8_t>(data.begin() + 1, data.begin() + 7));
}

TEST(ResourceMaster, DroppedEntryLeavesAnEarlierOneOfTheSameId) {
  std::vector<std::uint8_t> plain =
      BuildPlainPack({CPackEntry::Text(9, u"good"), CPackEntry::Text(9, u"later")});
  PutU32(plain, kPackHeaderSize + kPackEntrySize + 8, 0x10000);  // later entry's offset
  ResourceMaster master;
  ASSERT_TRUE(LoadPlain(master, plain));
  EXPECT_EQ(TextOf(master.GetText(9)), u"good");
}
