/*
 * Tests the H.264 helpers from the bottom up: start code search, access unit scans, the sprop text
 * built from a scan, the bit reader, and the SPS parser that takes that text back. Hand-made
 * buffers with known offsets come first, with a bit writer that produces synthetic SPS units. The
 * last part runs the whole chain over streams encoded by ffmpeg and compares sizes and key frames
 * with ffprobe, then feeds it cut and random data. Buffers are mostly passed through an exact-size
 * heap copy, so a read past the end is caught in a sanitizer build.
 */
#include "media/h264.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/base64.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order with nothing between them, so the offsets expected in the tests are
// sums of the part lengths.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A copy on the heap of exactly n bytes, so that AddressSanitizer sees any read past it.
struct Exact {
  // An empty input still gets a one-byte allocation while size stays 0. The copy is skipped then,
  // because an empty vector may hand over a null pointer, which memcpy must not be given even for
  // zero bytes.
  explicit Exact(const std::uint8_t* bytes, std::size_t n) : data(new std::uint8_t[n == 0 ? 1 : n]), size(n) {
    if (n != 0) std::memcpy(data.get(), bytes, n);
  }
  explicit Exact(const Bytes& b) : Exact(b.data(), b.size()) {}
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size;
};

const Bytes kSc4 = {0, 0, 0, 1};
const Bytes kSc3 = {0, 0, 1};

// ---------------------------------------------------------------------------------------
// Start codes

TEST(FindH264StartCode, Table) {
  // The offset and length columns count only where found is true. The rows near the end of a
  // buffer fix the rule that a start code is reported only with enough bytes behind its first
  // byte, the lone 00 00 01 being the exception.
  struct Case {
    const char* what;
    Bytes bytes;
    bool found;
    std::size_t offset;
    int length;
  } cases[] = {
      {"three-byte at 0", {0, 0, 1, 0x65, 0x88}, true, 0, 3},
      {"four-byte at 0", {0, 0, 0, 1, 0x65, 0x88}, true, 0, 4},
      {"three-byte after data", {0x12, 0x34, 0, 0, 1, 0x41, 0x9a, 0}, true, 2, 3},
      {"four-byte after data", {0xAB, 0, 0, 0, 1, 0x41, 0x9a}, true, 1, 4},
      {"extra leading zero gives the four-byte form one byte on", {0, 0, 0, 0, 1, 0x09, 0x10}, true, 1, 4},
      {"none", {1, 2, 3, 4, 5, 6, 7, 8}, false, 0, 0},
      {"00 00 02 is no start code", {0, 0, 2, 0x65, 0, 0}, false, 0, 0},
      {"start code in the last four bytes", {0x65, 0x11, 0, 0, 1, 0x41}, false, 0, 0},
      {"four-byte buffer never holds one", {0, 0, 1, 0x65}, false, 0, 0},
      {"four-byte buffer 00 00 00 01", {0, 0, 0, 1}, false, 0, 0},
      {"exactly 00 00 01", {0, 0, 1}, true, 0, 3},
      {"three other bytes", {0, 0, 0}, false, 0, 0},
      {"two bytes", {0, 0}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const Exact e(c.bytes);
    // 99 is a value no row expects, so it shows whether a failed search wrote to its out
    // parameters.
    std::size_t offset = 99;
    int length = 99;
    EXPECT_EQ(FindH264StartCode(e.data.get(), e.size, offset, length), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(offset, c.offset) << c.what;
      EXPECT_EQ(length, c.length) << c.what;
    } else {
      EXPECT_EQ(offset, 99u) << c.what << ": out values untouched";
      EXPECT_EQ(length, 99) << c.what;
    }
  }
  std::size_t offset = 0;
  int length = 0;
  EXPECT_FALSE(FindH264StartCode(nullptr, 10, offset, length));
}

// The word-at-a-time search against a byte-by-byte one over buffers dense with zeros, ones and
// every short length (each buffer in an allocation of its own size, for the address sanitizer).
TEST(FindH264StartCode, AgreesWithAByteByByteSearch) {
  // States the search rule in its plainest form. A position p is tried only while p + 4 is inside
  // the buffer, so 00 00 01 at offset 2 of a six-byte buffer is not found, and a four-byte buffer
  // is never searched at all. A buffer of exactly 00 00 01 is accepted separately.
  const auto reference = [](const Bytes& b, std::size_t& offset, int& length) {
    for (std::size_t p = 0; p + 4 < b.size(); ++p) {
      if (b[p] != 0 || b[p + 1] != 0) continue;
      if (b[p + 2] == 1) return offset = p, length = 3, true;
      // With 00 00 00 00 01 and two more bytes, p = 0 fails because its fourth byte is 0, and p =
      // 1 matches the four-byte form. The comma expression sets both results and yields true.
      if (b[p + 2] == 0 && b[p + 3] == 1) return offset = p, length = 4, true;
    }
    if (b.size() == 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) return offset = 0, length = 3, true;
    return false;
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes(random() % 40);
    for (auto& byte : bytes) {
      // Five in eight bytes are 0 and one in eight is 1, so roughly one position in twenty starts
      // a 00 00 01. Uniform bytes would hardly ever produce one.
      const unsigned pick = random() % 8;
      byte = pick < 5 ? 0 : pick == 5 ? 1 : static_cast<std::uint8_t>(random());
    }
    const Exact e(bytes);
    std::size_t offset = 0, expectedOffset = 0;
    int length = 0, expectedLength = 0;
    const bool found = FindH264StartCode(e.data.get(), e.size, offset, length);
    ASSERT_EQ(found, reference(bytes, expectedOffset, expectedLength)) << round;
    if (found) {
      ASSERT_EQ(offset, expectedOffset) << round;
      ASSERT_EQ(length, expectedLength) << round;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Access-unit scans

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0xC8};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
// The low five bits of the first byte are the NAL unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
// 0x65 is 5 (IDR slice) and 0x41 is 1 (non-IDR slice). None of these units contains a start code
// or ends in a zero byte; a trailing zero would turn a following kSc3 into the four-byte form and
// shift the expected offsets.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x21, 0xFF};
const Bytes kNonIdr = {0x41, 0x9A, 0x21, 0x6C};

TEST(ScanH264AccessUnit, AudSpsPpsIdr) {
  // 00 00 00 01 09 F0 00 00 00 01 67 ... 00 00 00 01 68 ... 00 00 00 01 65 ...
  const Bytes au = Cat({kSc4, {0x09, 0xF0}, kSc4, kSps, kSc4, kPps, kSc4, kIdr});
  // The unit is 38 bytes long, so the picture's start code lies at 38 - 6 - 4 = 28.
  const std::int32_t lastStartCode = static_cast<std::int32_t>(au.size() - kIdr.size() - 4);
  // Both scans must give the same result here because the picture is the last unit; they can
  // differ only in what follows the first slice.
  for (const bool head : {false, true}) {
    const Exact e(au);
    H264AccessUnitInfo info;
    const bool ok = head ? ScanH264AccessUnitHead(e.data.get(), e.size, info)
                         : ScanH264AccessUnit(e.data.get(), e.size, info);
    ASSERT_TRUE(ok) << head;
    // Three bits, for the delimiter, the SPS and the PPS; the SEI bit stays clear.
    EXPECT_EQ(info.flags, 0x0B) << head;
    EXPECT_EQ(info.audOffset, 4);
    EXPECT_EQ(info.audLength, 2);
    // Parameter set and delimiter offsets point at the NAL header byte behind the start code: 4 +
    // 2 + 4 = 10 for the SPS. The picture offset below points at the start code itself, so the two
    // kinds must not be mixed.
    EXPECT_EQ(info.spsOffset, 10);
    EXPECT_EQ(info.spsLength, static_cast<std::int32_t>(kSps.size()));
    EXPECT_EQ(info.ppsOffset, 10 + static_cast<std::int32_t>(kSps.size()) + 4);
    EXPECT_EQ(info.ppsLength, static_cast<std::int32_t>(kPps.size()));
    EXPECT_EQ(info.pictureOffset, lastStartCode);
    EXPECT_EQ(info.pictureCode, kH264IdrPicture);
    EXPECT_EQ(info.seiPayloadOffset, 0);
  }
}

// A non-IDR slice gets one of two codes, depending on whether a PPS came before it in the same
// buffer. The head scan stops at the first slice, so a PPS behind it leaves no flag, while the
// full scan sets the flag but keeps the picture code. With two slices the full scan ends on the
// later one, at offset 4 + 6 = 10.
TEST(ScanH264AccessUnit, PictureCodes) {
  struct Case {
    const char* what;
    Bytes au;
    bool full;  // full scan or head scan
    std::uint8_t code;
    std::int32_t pictureOffset;
    std::uint8_t flags;
  } cases[] = {
      {"non-IDR without a PPS", Cat({kSc3, kNonIdr}), true, kH264NonIdrWithoutPps, 0, 0},
      {"non-IDR after a PPS", Cat({kSc3, kPps, kSc3, kNonIdr}), true, kH264NonIdrPicture, 7, kH264PpsSeen},
      {"PPS after the slice does not count", Cat({kSc3, kNonIdr, kSc3, kPps}), false, kH264NonIdrWithoutPps, 0, 0},
      {"PPS after the slice, full scan", Cat({kSc3, kNonIdr, kSc3, kPps}), true, kH264NonIdrWithoutPps, 0,
       kH264PpsSeen},
      // Two slices: the full scan reports the second start code, the head scan the first.
      {"two slices, full", Cat({kSc4, kIdr, kSc3, kNonIdr}), true, kH264NonIdrWithoutPps, 10, 0},
      {"two slices, head", Cat({kSc4, kIdr, kSc3, kNonIdr}), false, kH264IdrPicture, 0, 0},
      {"IDR behind SEI", Cat({kSc4, {0x06, 0x05, 0x10, 0xAA}, kSc3, kIdr}), true, kH264IdrPicture, 8, kH264SeiSeen},
  };
  for (const auto& c : cases) {
    const Exact e(c.au);
    H264AccessUnitInfo info;
    const bool ok = c.full ? ScanH264AccessUnit(e.data.get(), e.size, info)
                           : ScanH264AccessUnitHead(e.data.get(), e.size, info);
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(info.pictureCode, c.code) << c.what;
    EXPECT_EQ(info.pictureOffset, c.pictureOffset) << c.what;
    EXPECT_EQ(info.flags, c.flags) << c.what;
  }
}

TEST(ScanH264AccessUnit, RefusesBuffersWithoutLeadingStartCode) {
  const Bytes cases[] = {
      Cat({{0x00}, kSc4, kIdr}),  // a leading zero byte before 00 00 00 01
      Cat({{0xFF}, kSc3, kIdr}),
      kIdr,
      {0, 0, 1},     // start code without a NAL header
      {0, 0, 0, 1},  // likewise
      {},
  };
  for (const auto& bytes : cases) {
    const Exact e(bytes);
    H264AccessUnitInfo info;
    // Stale values are put in first, to show that a refused buffer also clears the result instead
    // of leaving fields of an earlier frame.
    info.flags = 0xFF;
    info.spsOffset = 7;
    EXPECT_FALSE(ScanH264AccessUnit(e.data.get(), e.size, info));
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.spsOffset, 0) << "result cleared";
    EXPECT_FALSE(ScanH264AccessUnitHead(e.data.get(), e.size, info));
  }
  H264AccessUnitInfo info;
  EXPECT_FALSE(ScanH264AccessUnit(nullptr, 100, info));
}

// A false result means only that no picture was found; the fields of the other units are still
// valid and may be used.
TEST(ScanH264AccessUnit, NoPictureFillsTheOtherFields) {
  const Bytes au = Cat({kSc4, kSps, kSc4, kPps, kSc4, {0x06, 0x05, 0x03, 1, 2, 3, 0x80}});
  const Exact e(au);
  H264AccessUnitInfo info;
  EXPECT_FALSE(ScanH264AccessUnit(e.data.get(), e.size, info));
  EXPECT_EQ(info.flags, kH264SpsSeen | kH264PpsSeen | kH264SeiSeen);
  EXPECT_EQ(info.spsOffset, 4);
  EXPECT_EQ(info.pictureCode, kH264NoPicture);
  EXPECT_EQ(info.seiPayloadSize, 3);
  // The SEI header is at 26, its payload type at 27 and its size at 28, so the payload starts at
  // 29 in a buffer of 33 bytes.
  EXPECT_EQ(info.seiPayloadOffset, static_cast<std::int32_t>(au.size()) - 4);
}

// The SEI payload size byte lies two bytes behind the NAL header; a frame that ends before
// it gives size 0 and no read outside the frame.
TEST(ScanH264AccessUnit, SeiCutShortIsReadInsideTheBuffer) {
  // The payload offset is the header offset plus 3, whether or not those bytes exist. In the first
  // row the header is at 12 and the buffer ends at 14, so offset 15 lies outside it. In the second
  // row the size 0x2A is reported as read although no payload follows. Code that uses the two
  // fields must compare them with the frame size itself.
  struct Case {
    Bytes au;
    std::int32_t offset;
    std::int32_t size;
  } cases[] = {
      {Cat({kSc3, kIdr, kSc3, {0x06, 0x05}}), 15, 0},
      {Cat({kSc3, kIdr, kSc3, {0x06, 0x05, 0x2A}}), 15, 0x2A},
      {Cat({kSc3, kIdr, kSc4, {0x06, 0x05}}), 16, 0},
  };
  for (const auto& c : cases) {
    const Exact e(c.au);
    H264AccessUnitInfo info;
    EXPECT_TRUE(ScanH264AccessUnit(e.data.get(), e.size, info));
    EXPECT_EQ(info.flags, kH264SeiSeen);
    EXPECT_EQ(info.seiPayloadOffset, c.offset);
    EXPECT_EQ(info.seiPayloadSize, c.size);
  }
  // SEI as the only unit, payload size byte outside the buffer.
  const Bytes sei = {0, 0, 1, 0x06, 0x05};
  const Exact e(sei);
  H264AccessUnitInfo info;
  EXPECT_FALSE(ScanH264AccessUnit(e.data.get(), e.size, info));
  EXPECT_EQ(info.flags, kH264SeiSeen);
  EXPECT_EQ(info.seiPayloadOffset, 6);
  EXPECT_EQ(info.seiPayloadSize, 0);
}

// A NAL header byte of 0 followed by 00 00 01 at the very end: the start code found there
// has no header inside the buffer, so the scan stops instead of reading past the end.
TEST(ScanH264AccessUnit, StartCodeEndingTheBufferIsNotFollowed) {
  // The zero header byte is itself the first of the three closing bytes, and a buffer of just 00
  // 00 01 is one that FindH264StartCode accepts.
  const Bytes bytes = Cat({kSc3, kIdr, kSc3, {0x00, 0x00, 0x01}});
  const Exact e(bytes);
  H264AccessUnitInfo info;
  EXPECT_TRUE(ScanH264AccessUnit(e.data.get(), e.size, info));
  // The IDR found earlier stays the result when the scan stops.
  EXPECT_EQ(info.pictureOffset, 0);
  const Bytes tail = {0, 0, 1, 0x00, 0x00, 0x01};
  const Exact t(tail);
  EXPECT_FALSE(ScanH264AccessUnit(t.data.get(), t.size, info));
}

// ---------------------------------------------------------------------------------------
// sprop-parameter-sets

TEST(BuildSpropParameterSets, Base64OfBothUnits) {
  std::string text;
  BuildSpropParameterSets(kSps.data(), kSps.size(), kPps.data(), kPps.size(), text);
  EXPECT_EQ(text, "Z0LAHtkAoEf+yA==,aM48gA==");

  // Text that is already there is kept, so the first parameter sets win and a caller must clear
  // the string to get new ones.
  std::string filled = "keep";
  BuildSpropParameterSets(kSps.data(), kSps.size(), kPps.data(), kPps.size(), filled);
  EXPECT_EQ(filled, "keep");

  // Both units are needed: with either pointer null the text stays empty, without even a comma.
  std::string none;
  BuildSpropParameterSets(nullptr, 0, kPps.data(), kPps.size(), none);
  EXPECT_EQ(none, "");
  BuildSpropParameterSets(kSps.data(), kSps.size(), nullptr, 0, none);
  EXPECT_EQ(none, "");

  BuildSpropParameterSets(kSps.data(), 0, kPps.data(), 0, none);
  EXPECT_EQ(none, ",") << "zero bytes give empty parts";
}

// The result and the text answer different questions. A unit with a picture but no PPS gives true
// and leaves the text empty, so a caller has to test the text too. An SPS that ends the buffer has
// no following start code to give it a length, which leaves the part before the comma empty.
TEST(BuildSpropFromAccessUnit, Cases) {
  const Bytes full = Cat({kSc4, {0x09, 0xF0}, kSc4, kSps, kSc4, kPps, kSc4, kIdr});
  const Bytes spsLast = Cat({kSc3, kPps, kSc3, kIdr, kSc3, kSps});  // SPS ends the buffer
  const Bytes noPps = Cat({kSc3, kSps, kSc3, kIdr});
  const Bytes noPicture = Cat({kSc3, kSps, kSc3, kPps, kSc3, {0x06, 0x05, 0x01, 0x00, 0x80}});
  struct Case {
    const char* what;
    const Bytes* au;
    std::string text;
    bool result;
    std::string expected;
  } cases[] = {
      {"SPS and PPS", &full, "", true, "Z0LAHtkAoEf+yA==,aM48gA=="},
      {"SPS is the last unit: empty SPS part", &spsLast, "", true, ",aM48gA=="},
      {"no PPS: true without a text", &noPps, "", true, ""},
      {"no picture", &noPicture, "", false, ""},
      {"text already filled", &full, "old", false, "old"},
  };
  // The loop variable is a non-const reference because the function writes into the text of the
  // row.
  for (auto& c : cases) {
    const Exact e(*c.au);
    EXPECT_EQ(BuildSpropFromAccessUnit(e.data.get(), e.size, c.text), c.result) << c.what;
    EXPECT_EQ(c.text, c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// Bit reader and SPS

// Writes bits most significant first, with Exp-Golomb codes.
class BitWriter {
 public:
  // Writes the low n bits of value, highest first; U(0xA, 4) gives 1 0 1 0. With value 0 it serves
  // as a run of n zeros.
  void U(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  // Writes value + 1 in binary behind as many zeros as it has bits after its leading 1. For 3 that
  // is 4, or 100, behind two zeros: 00100. The sum is taken in 64 bits so that the largest 32-bit
  // value does not wrap to 0.
  void UE(std::uint32_t value) {
    const std::uint64_t v = std::uint64_t{value} + 1;
    int bits = 0;
    while ((v >> bits) > 1) ++bits;
    U(0, bits);
    for (int i = bits; i >= 0; --i) Bit(static_cast<int>((v >> i) & 1));
  }
  // Maps signed values to unsigned codes in the order 0, 1, -1, 2, -2: a positive k becomes 2k - 1
  // and the others -2k, so 2 is written as 3 and -2 as 4.
  void SE(std::int32_t value) { UE(value > 0 ? 2u * static_cast<std::uint32_t>(value) - 1 : 2u * static_cast<std::uint32_t>(-value)); }
  // rbsp_stop_one_bit and alignment
  Bytes Finish() {
    // The stop bit is added even when the data already fills whole bytes; the result then gains a
    // byte 0x80.
    Bit(1);
    while (count_ % 8 != 0) Bit(0);
    return bytes_;
  }

 private:
  // Starts a new zero byte at each multiple of eight bits, so only the ones need to be set. Bit 0
  // of a byte is its highest, 0x80.
  void Bit(int b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  std::size_t count_ = 0;
};

// Each row gives one code and its two readings. Odd codes are positive, (code + 1) / 2, and even
// ones are -(code / 2): 7 reads as 4 and 254 as -127. The last row needs 31 leading zeros, the
// longest prefix a 32-bit value can have here.
TEST(H264BitReader, ExpGolombTable) {
  struct Case {
    std::uint32_t ue;
    std::int32_t se;
  } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {7, 4}, {254, -127}, {255, 128}, {65535, 32768},
               {0xFFFFFFFEu, -2147483647}};
  BitWriter w;
  for (const auto& c : cases) w.UE(c.ue);
  // The same codes are written a second time because the reader moves forward only; the first pass
  // reads them unsigned, the second signed.
  for (const auto& c : cases) w.UE(c.ue);
  w.U(0x5A, 8);
  const Bytes bytes = w.Finish();
  const Exact e(bytes);
  H264BitReader r(e.data.get(), e.size);
  for (const auto& c : cases) EXPECT_EQ(r.ReadUE(), c.ue);
  for (const auto& c : cases) EXPECT_EQ(r.ReadSE(), c.se) << c.ue;
  EXPECT_EQ(r.ReadBits(0), 0u);
  // Counts of zero and below must not move the position, or the 0x5A that follows would be read
  // shifted.
  EXPECT_EQ(r.ReadBits(-3), 0u);
  EXPECT_EQ(r.ReadBits(8), 0x5Au);
  EXPECT_EQ(r.ReadBit(), 1u);  // stop bit
  EXPECT_FALSE(r.Exhausted());
}

TEST(H264BitReader, StopsAtTheEnd) {
  const Bytes bytes = {0x00, 0x00, 0x00, 0x00, 0x01};  // 39 zero bits before the first 1
  // Lengths 0 to 4 hold only zeros, so the prefix runs into the end. At length 5 a 1 does follow,
  // but behind 39 zeros, more than a 32-bit code can have. Each case gives 0 and leaves the reader
  // exhausted, and later reads give 0 as well.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const Exact e(bytes.data(), n);
    H264BitReader r(e.data.get(), e.size);
    EXPECT_EQ(r.ReadUE(), 0u) << n;
    EXPECT_TRUE(r.Exhausted()) << n;
    EXPECT_EQ(r.ReadBits(32), 0u);
  }
  const Bytes one = {0xB5};
  const Exact e(one);
  H264BitReader r(e.data.get(), e.size);
  EXPECT_EQ(r.ReadBits(8), 0xB5u);
  // The ninth bit of a one-byte buffer reads as 0. Zero is also a valid value, so only Exhausted
  // tells the two apart.
  EXPECT_EQ(r.ReadBit(), 0u);
  EXPECT_TRUE(r.Exhausted());
  // A null pointer counts as an empty buffer, whatever size comes with it.
  H264BitReader empty(nullptr, 4);
  EXPECT_EQ(empty.ReadBits(4), 0u);
  EXPECT_TRUE(empty.Exhausted());
}

TEST(SkipScalingList, ConsumesDeltasUntilNextIsZero) {
  // 16 entries: deltas 8 (next 16), then -16 (next 0: the rest is not coded).
  BitWriter w;
  w.SE(8);
  w.SE(-16);
  w.U(0x3, 2);
  const Bytes bytes = w.Finish();
  H264BitReader r(bytes.data(), bytes.size());
  SkipScalingList(r, 16);
  // The two marker bits come out right only if exactly two deltas were consumed: 8 + 8 = 16, then
  // 16 - 16 = 0 ends the coded part. One delta more or less would shift each later SPS field.
  EXPECT_EQ(r.ReadBits(2), 0x3u);

  // 64 entries, each coded, the modulo-256 wrap included (8 + 250 -> 2).
  BitWriter all;
  all.SE(250);
  // From 2 the running value alternates between 5 and 2 and never reaches 0, so all 64 deltas are
  // present in the stream and must be read.
  for (int i = 1; i < 64; ++i) all.SE(i % 2 ? 3 : -3);
  all.U(0x2, 2);
  const Bytes b2 = all.Finish();
  H264BitReader r2(b2.data(), b2.size());
  SkipScalingList(r2, 64);
  EXPECT_EQ(r2.ReadBits(2), 0x2u);
}

// What a test writes into a synthetic SPS; GetSpsWidth/Height are checked against size.
struct SpsFields {
  const char* what;
  int profile;
  int chroma = 1;
  bool scaling = false;
  int pocType = 0;
  int widthMbs = 20;
  // Counts rows of 16 lines when frameMbsOnly is 1, and rows of 32 lines when it is 0, since each
  // unit then covers a pair of fields.
  int heightMapUnits = 15;
  int frameMbsOnly = 1;
  int crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int width = 320;
  int height = 240;
};

// Writes the fields in the order in which the parser must read them. Most have no fixed width, so
// one field skipped or read too many moves everything behind it; the fixed values differ between
// neighbouring fields where possible, which makes such a shift visible.
Bytes WriteSps(const SpsFields& f) {
  BitWriter w;
  w.U(0x67, 8);
  w.U(static_cast<std::uint32_t>(f.profile), 8);
  w.U(0xA, 4);  // constraint_set0..3: 1 0 1 0
  w.U(0x0, 4);
  w.U(40, 8);
  w.UE(1);  // seq_parameter_set_id
  // Only these profiles carry the chroma, bit depth and scaling fields; for others the SPS goes
  // straight on to the frame number field.
  if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 144) {
    w.UE(static_cast<std::uint32_t>(f.chroma));
    if (f.chroma == 3) w.U(1, 1);
    w.UE(2);  // bit_depth_luma_minus8
    w.UE(1);
    w.U(1, 1);  // qpprime
    w.U(f.scaling ? 1 : 0, 1);
    if (f.scaling) {
      for (int i = 0; i < 8; ++i) {
        // The eight lists cover the three ways a list can appear: list 2 is absent, list 1 ends at
        // its first delta because 8 - 8 = 0, and the rest are coded in full.
        const bool present = i != 2;
        w.U(present ? 1 : 0, 1);
        if (!present) continue;
        const int size = i < 6 ? 16 : 64;
        if (i == 1) {
          w.SE(-8);  // next 0: use the default list
          continue;
        }
        // The first delta takes the value from 8 to 16; after that it moves between 16 and 17 and
        // never reaches 0, so all 16 or 64 deltas are really read.
        for (int j = 0; j < size; ++j) w.SE(j == 0 ? 8 : (j % 3) - 1);
      }
    }
  }
  w.UE(3);  // log2_max_frame_num_minus4
  w.UE(static_cast<std::uint32_t>(f.pocType));
  if (f.pocType == 0) w.UE(5);
  if (f.pocType == 1) {
    w.U(1, 1);
    w.SE(-3);
    w.SE(7);
    // The cycle count of 3 must match the three offsets written behind it, since the parser uses
    // it to know how many to skip. Type 2 has no fields of its own.
    w.UE(3);
    w.SE(1);
    w.SE(-2);
    w.SE(300);
  }
  w.UE(4);    // num_ref_frames
  w.U(0, 1);  // gaps
  w.UE(static_cast<std::uint32_t>(f.widthMbs - 1));
  w.UE(static_cast<std::uint32_t>(f.heightMapUnits - 1));
  w.U(static_cast<std::uint32_t>(f.frameMbsOnly), 1);
  if (!f.frameMbsOnly) w.U(1, 1);
  w.U(1, 1);  // direct_8x8
  // The four offsets are in the stream only if one of them is nonzero; otherwise a single 0 bit
  // stands for them all.
  const bool cropping = f.crop[0] || f.crop[1] || f.crop[2] || f.crop[3];
  w.U(cropping ? 1 : 0, 1);
  if (cropping)
    for (int c : f.crop) w.UE(static_cast<std::uint32_t>(c));
  // No VUI fields follow, only the stop bit. As this is the last flag the test checks, it reads as
  // 1 when the fields before it were consumed to the exact bit.
  w.U(1, 1);  // vui_parameters_present_flag
  return w.Finish();
}

TEST(ParseH264Sps, SyntheticTable) {
  const SpsFields cases[] = {
      // The 1920 x 1080 progressive SPS: 120 x 68 macroblocks, frame_crop_bottom_offset 4.
      {"1080p main", 77, 1, false, 0, 120, 68, 1, {0, 0, 0, 4}, 1920, 1080},
      {"baseline poc type 2", 66, 1, false, 2, 11, 9, 1, {0, 0, 0, 0}, 176, 144},
      {"poc type 1 cycle", 77, 1, false, 1, 40, 30, 1, {0, 0, 0, 0}, 640, 480},
      {"high, scaling lists", 100, 1, true, 0, 80, 45, 1, {0, 0, 0, 0}, 1280, 720},
      {"high 4:4:4 chroma 3, separate planes", 144, 3, true, 0, 22, 18, 1, {0, 0, 0, 0}, 352, 288},
      {"profile 110 interlaced field pairs", 110, 1, false, 0, 45, 18, 0, {0, 0, 0, 0}, 720, 576},
      {"profile 122 all crops", 122, 2, false, 0, 86, 48, 1, {1, 4, 1, 3}, 1366, 760},
      {"interlaced with crop", 77, 1, false, 0, 120, 34, 0, {0, 0, 0, 2}, 1920, 1080},
  };
  // Expected sizes come from macroblocks less cropping. For 1080p, 120 * 16 = 1920 and 68 * 16 - 4
  // * 2 = 1080. Interlaced units count twice, as do their crop steps: 34 * 32 - 2 * 4 = 1080. In
  // the all-crops row the width is 86 * 16 - (1 + 4) * 2 = 1366.
  for (const auto& c : cases) {
    const Bytes sps = WriteSps(c);
    // The PPS part is a fixed text; the parser has to stop at the comma and take only the SPS in
    // front of it.
    const std::string text = Base64Encode(sps.data(), sps.size()) + ",aM48gA==";
    const H264SpsInfo info = ParseH264Sps(text);
    EXPECT_EQ(info.profile_idc, c.profile) << c.what;
    EXPECT_EQ(info.constraint_set0_flag, 1) << c.what;
    EXPECT_EQ(info.constraint_set1_flag, 0) << c.what;
    EXPECT_EQ(info.constraint_set2_flag, 1) << c.what;
    EXPECT_EQ(info.level_idc, 40) << c.what;
    EXPECT_EQ(info.seq_parameter_set_id, 1) << c.what;
    // Among the profiles in this table, those from 100 up are exactly the ones for which WriteSps
    // writes the chroma fields.
    const bool high = c.profile >= 100;
    EXPECT_EQ(info.chroma_format_idc, high ? c.chroma : 0) << c.what << ": profile 77 skips the chroma fields";
    EXPECT_EQ(info.separate_colour_plane_flag, high && c.chroma == 3 ? 1 : 0) << c.what;
    EXPECT_EQ(info.bit_depth_luma_minus8, high ? 2 : 0) << c.what;
    EXPECT_EQ(info.bit_depth_chroma_minus8, high ? 1 : 0) << c.what;
    EXPECT_EQ(info.qpprime_y_zero_transform_bypass_flag, high ? 1 : 0) << c.what;
    EXPECT_EQ(info.seq_scaling_matrix_present_flag, c.scaling ? 1 : 0) << c.what;
    EXPECT_EQ(info.log2_max_frame_num_minus4, 3) << c.what;
    EXPECT_EQ(info.pic_order_cnt_type, c.pocType) << c.what;
    EXPECT_EQ(info.log2_max_pic_order_cnt_lsb_minus4, c.pocType == 0 ? 5 : 0) << c.what;
    EXPECT_EQ(info.delta_pic_order_always_zero_flag, c.pocType == 1 ? 1 : 0) << c.what;
    EXPECT_EQ(info.offset_for_non_ref_pic, c.pocType == 1 ? -3 : 0) << c.what;
    EXPECT_EQ(info.offset_for_top_to_bottom_field, c.pocType == 1 ? 7 : 0) << c.what;
    EXPECT_EQ(info.num_ref_frames_in_pic_order_cnt_cycle, c.pocType == 1 ? 3 : 0) << c.what;
    EXPECT_EQ(info.num_ref_frames, 4) << c.what;
    EXPECT_EQ(info.gaps_in_frame_num_value_allowed_flag, 0) << c.what;
    EXPECT_EQ(info.pic_width_in_mbs_minus1, c.widthMbs - 1) << c.what;
    EXPECT_EQ(info.pic_height_in_map_units_minus1, c.heightMapUnits - 1) << c.what;
    EXPECT_EQ(info.frame_mbs_only_flag, c.frameMbsOnly) << c.what;
    EXPECT_EQ(info.mb_adaptive_frame_field_flag, c.frameMbsOnly ? 0 : 1) << c.what;
    EXPECT_EQ(info.direct_8x8_inference_flag, 1) << c.what;
    EXPECT_EQ(info.frame_crop_left_offset, c.crop[0]) << c.what;
    EXPECT_EQ(info.frame_crop_right_offset, c.crop[1]) << c.what;
    EXPECT_EQ(info.frame_crop_top_offset, c.crop[2]) << c.what;
    EXPECT_EQ(info.frame_crop_bottom_offset, c.crop[3]) << c.what;
    EXPECT_EQ(info.vui_parameters_present_flag, 1) << c.what;
    EXPECT_EQ(GetSpsWidth(info), c.width) << c.what;
    EXPECT_EQ(GetSpsHeight(info), c.height) << c.what;
    EXPECT_EQ(info.sprop, text) << c.what;
    // The decoded buffer may be longer than the SPS, so only its first sps.size() bytes are
    // compared.
    ASSERT_GE(info.bytes.size(), sps.size()) << c.what;
    EXPECT_TRUE(std::equal(sps.begin(), sps.end(), info.bytes.begin())) << c.what;
  }
}

TEST(ParseH264Sps, EmptyTextAndReparse) {
  const H264SpsInfo empty = ParseH264Sps("");
  EXPECT_EQ(empty.profile_idc, 0);
  EXPECT_EQ(empty.pic_width_in_mbs_minus1, 0);
  EXPECT_EQ(empty.vui_parameters_present_flag, 0);
  EXPECT_TRUE(empty.bytes.empty());

  SpsFields small{"cif", 66};
  // Type 2 writes no picture order count length, so the field is 0 after the first parse. The 5
  // expected later can then come only from the second SPS.
  small.pocType = 2;
  small.widthMbs = 22;
  small.heightMapUnits = 18;
  const Bytes a = WriteSps(small);
  const Bytes b = WriteSps(SpsFields{"1080", 77, 1, false, 0, 120, 68, 1, {0, 0, 0, 4}});
  H264SpsInfo info = ParseH264Sps(Base64Encode(a.data(), a.size()));
  EXPECT_EQ(GetSpsWidth(info), 352);
  EXPECT_EQ(GetSpsHeight(info), 288);
  // The in-place overload reads its input from info.sprop, so replacing that text and parsing
  // again is how a struct is reused.
  info.sprop = Base64Encode(b.data(), b.size()) + ",aM48gA==";
  ParseH264Sps(info);
  EXPECT_EQ(info.profile_idc, 77);
  EXPECT_EQ(info.log2_max_pic_order_cnt_lsb_minus4, 5) << "fields come from the new text only";
  EXPECT_EQ(GetSpsWidth(info), 1920);
  EXPECT_EQ(GetSpsHeight(info), 1080);
  // With the text cleared, a parse must reset the fields and the decoded bytes instead of leaving
  // the 1080-line values standing.
  info.sprop.clear();
  ParseH264Sps(info);
  EXPECT_EQ(info.profile_idc, 0);
  EXPECT_TRUE(info.bytes.empty());
}

// Every truncation of a real SPS and garbage texts: fields stop at the end of the data, no
// read outside it, and the sizes stay non-negative.
TEST(ParseH264Sps, TruncatedAndGarbageTexts) {
  // Turns on most optional parts at once (chroma 3, scaling lists, order count type 1,
  // interlacing, all four crops), so that the prefixes end inside many different branches of the
  // parser.
  const Bytes sps = WriteSps(SpsFields{"high", 100, 3, true, 1, 120, 68, 0, {1, 2, 3, 4}});
  for (std::size_t n = 0; n <= sps.size(); ++n) {
    const H264SpsInfo info = ParseH264Sps(Base64Encode(sps.data(), n));
    EXPECT_GE(GetSpsWidth(info), 0);
    EXPECT_GE(GetSpsHeight(info), 0);
    // The profile is the second byte, behind the NAL header, so it is absent from prefixes of 0
    // and 1 byte.
    if (n < 2) {
      EXPECT_EQ(info.profile_idc, 0);
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    Bytes junk(1 + rng() % 40);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    const H264SpsInfo info = ParseH264Sps(Base64Encode(junk.data(), junk.size()));
    EXPECT_GE(GetSpsWidth(info), 0);
    EXPECT_GE(GetSpsHeight(info), 0);
  }
  // Adding 1 to 0x7FFFFFFF does not fit in a 32-bit int. The size functions must answer 0 for such
  // fields, not a negative or wrapped size.
  const H264SpsInfo huge = [] {
    H264SpsInfo s;
    s.pic_width_in_mbs_minus1 = 0x7FFFFFFF;
    s.pic_height_in_map_units_minus1 = 0x7FFFFFFF;
    return s;
  }();
  EXPECT_EQ(GetSpsWidth(huge), 0);
  EXPECT_EQ(GetSpsHeight(huge), 0);
}

// ---------------------------------------------------------------------------------------
// Streams made by ffmpeg (libx264, yuv420p, no B-frames), checked against ffprobe.

struct Nal {
  std::size_t startCode;  // offset of the start code
  std::size_t header;     // offset of the NAL header byte
  std::size_t end;        // offset of the next start code, or the end of the stream
};

// Splits an Annex-B stream at every 00 00 01 (with a zero in front, the four-byte form).
std::vector<Nal> SplitNals(const Bytes& s) {
  std::vector<Nal> nals;
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A zero in front belongs to the start code, not to the unit before it. For 00 00 00 01 at
      // offset 10 the match is at 11, the start code is recorded at 10 and the header at 14.
      const std::size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      if (!nals.empty()) nals.back().end = start;
      // The end is set to the stream's end for now, and moved back when the next start code is
      // found.
      nals.push_back({start, i + 3, s.size()});
      i += 2;
    }
  }
  return nals;
}

// Writes a test pattern through libx264 and returns the path. With -bf 0 there are no B-frames, so
// frames are shown in the order they are coded and ffprobe's list lines up with the access units.
// An existing file of that name is overwritten, which lets a loop reuse one name.
std::string MakeH264(const media_test::TempDir& dir, const std::string& name, const std::string& size,
                     const std::string& profile, int frames, const std::string& extra) {
  const std::string path = dir.File(name);
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                        std::to_string(frames) + " -c:v libx264 -profile:v " + profile +
                        " -pix_fmt yuv420p -bf 0 " + extra + " -f h264 " + path);
  return path;
}

TEST(H264Fixtures, SpsSizeEqualsFfprobe) {
  struct Case {
    const char* size;
    const char* profile;
    const char* extra;
    int frameMbsOnly;
  } cases[] = {
      {"176x144", "baseline", "", 1},
      {"352x288", "main", "", 1},
      {"640x480", "high", "", 1},
      {"1280x720", "high", "", 1},
      {"1440x1080", "main", "", 1},
      {"1920x1080", "high", "", 1},  // 1088 coded lines, cropped
      {"1366x768", "baseline", "", 1},  // width cropped too
      {"720x576", "high", "-flags +ildct+ilme -x264-params interlaced=1", 0},
      {"720x576", "main", "-flags +ildct+ilme -x264-params bff=1", 0},
  };
  media_test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = MakeH264(dir, "s.h264", c.size, c.profile, 1, c.extra);
    const std::string probe =
        media_test::RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x " + path);
    const Bytes stream = media_test::ReadFile(path);
    ASSERT_FALSE(stream.empty()) << c.size;

    std::string sprop;
    const Exact e(stream);
    // The stream holds a single frame, so the whole file can be passed as one access unit.
    ASSERT_TRUE(BuildSpropFromAccessUnit(e.data.get(), e.size, sprop)) << c.size;
    ASSERT_FALSE(sprop.empty()) << c.size;
    const H264SpsInfo sps = ParseH264Sps(sprop);
    std::ostringstream got;
    // The newline matches the end of ffprobe's output line, so both strings can be compared
    // directly.
    got << GetSpsWidth(sps) << "x" << GetSpsHeight(sps) << "\n";
    EXPECT_EQ(got.str(), probe) << c.size << " " << c.profile;
    // Also checks ffprobe against the requested size, so that an encoder that changed the size
    // would not go unnoticed.
    EXPECT_EQ(probe, std::string(c.size) + "\n");
    EXPECT_EQ(sps.frame_mbs_only_flag, c.frameMbsOnly) << c.size;
    EXPECT_EQ(sps.profile_idc, std::string(c.profile) == "baseline" ? 66 : std::string(c.profile) == "main" ? 77 : 100)
        << c.size;
  }
}

// Returns one entry per frame in ffprobe's order, 1 for a key frame and 0 for others; empty lines
// are dropped so they do not count as frames.
std::vector<int> ProbeKeyFrames(const std::string& path) {
  std::istringstream lines(media_test::RunOrFail("ffprobe -v error -show_entries frame=key_frame -of csv=p=0 " + path));
  std::vector<int> keys;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) keys.push_back(line[0] == '1');
  return keys;
}

// Several GOPs as cameras send them: each access unit behind an access unit delimiter, the
// parameter sets repeated before every IDR picture.
TEST(H264Fixtures, KeyFramesAgreeWithFfprobe) {
  struct Case {
    const char* profile;
    const char* extra;
  } cases[] = {
      {"baseline", "-g 7 -x264-params aud=1"},
      {"main", "-g 12 -x264-params aud=1:slices=3"},  // several slices per picture
      {"high", "-g 10 -sc_threshold 0 -x264-params aud=1"},
  };
  media_test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = MakeH264(dir, "k.h264", "320x240", c.profile, 40, c.extra);
    const std::vector<int> keys = ProbeKeyFrames(path);
    const Bytes stream = media_test::ReadFile(path);
    const std::vector<Nal> nals = SplitNals(stream);

    // Access units: from one delimiter's start code to the next.
    std::vector<std::pair<std::size_t, std::size_t>> units;
    for (const auto& n : nals) {
      // Type 9 is the access unit delimiter. It is the only unit that opens a new entry, so
      // several slices of one picture stay together.
      if ((stream[n.header] & 31) != 9) continue;
      if (!units.empty()) units.back().second = n.startCode;
      units.emplace_back(n.startCode, stream.size());
    }
    // Index i below stands for the same frame in both lists, which holds only if the counts agree.
    ASSERT_EQ(units.size(), keys.size()) << c.profile;
    // Makes sure later key frames are tested, not just the first: 40 frames with a GOP of 12 start
    // one at 0, 12, 24 and 36.
    ASSERT_GE(std::count(keys.begin(), keys.end(), 1), 4) << c.profile;

    std::string sprop;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const Exact au(stream.data() + units[i].first, units[i].second - units[i].first);
      H264AccessUnitInfo head;
      const bool sxKey = ScanH264AccessUnitHead(au.data.get(), au.size, head) && head.pictureCode == kH264IdrPicture;
      EXPECT_EQ(sxKey, keys[i] == 1) << c.profile << " unit " << i;
      EXPECT_TRUE(head.flags & kH264AudSeen);
      EXPECT_EQ(head.audOffset, 4) << "AUD behind a four-byte start code";
      // Called for each key frame, but only the first call fills the text; later ones find it
      // filled and leave it alone.
      if (keys[i]) BuildSpropFromAccessUnit(au.data.get(), au.size, sprop);

      // The same frame as the generic build receives it: cut to begin with 00 00 01 and its
      // picture NAL unit, the parameter sets travelling as the sprop text.
      ASSERT_GT(head.pictureOffset, 0);
      std::size_t picture = static_cast<std::size_t>(head.pictureOffset);
      // The third byte is 0 only in the four-byte form. Skipping one byte then makes both forms
      // begin with 00 00 01, so the unit header is at index 3 in the check below.
      if (au.data[picture + 2] == 0) ++picture;  // four-byte start code: keep 00 00 01
      const Exact cut(au.data.get() + picture, au.size - picture);
      H264AccessUnitInfo cutInfo;
      ASSERT_TRUE(ScanH264AccessUnitHead(cut.data.get(), cut.size, cutInfo));
      EXPECT_EQ(cutInfo.pictureOffset, 0);
      // Decides from the first four bytes alone, without a scan: type 5 directly behind the start
      // code. It must agree with both the scan and ffprobe.
      const bool genericKey = cut.size >= 4 && cut.data[0] == 0 && cut.data[1] == 0 && cut.data[2] == 1 &&
                              (cut.data[3] & 31) == 5;
      EXPECT_EQ(genericKey, keys[i] == 1) << c.profile << " unit " << i;
      EXPECT_EQ(cutInfo.pictureCode == kH264IdrPicture, keys[i] == 1);
      EXPECT_EQ(cutInfo.flags, 0) << "no parameter sets travel in a cut frame";
    }

    // The sprop text is the SPS and PPS of the stream, and sizes the pictures as ffprobe.
    std::string expected;
    // Builds the expected text independently of the scans, from the first SPS and the first PPS.
    // The loop ends at that PPS, so the sets repeated before later IDR pictures are not added.
    for (const auto& n : nals) {
      const int type = stream[n.header] & 31;
      if (type == 7) expected = Base64Encode(&stream[n.header], n.end - n.header) + expected;
      if (type == 8) expected += "," + Base64Encode(&stream[n.header], n.end - n.header);
      if (type == 8) break;
    }
    EXPECT_EQ(sprop, expected) << c.profile;
    const H264SpsInfo sps = ParseH264Sps(sprop);
    EXPECT_EQ(GetSpsWidth(sps), 320);
    EXPECT_EQ(GetSpsHeight(sps), 240);
  }
}

// Every prefix of a real access unit (SPS, PPS, SEI, IDR) and of the whole stream, and
// random data rich in start codes: the scans stay inside the buffer and report only
// offsets inside it.
TEST(H264Fixtures, TruncatedAndGarbageAccessUnits) {
  media_test::TempDir dir;
  const Bytes stream = media_test::ReadFile(MakeH264(dir, "t.h264", "64x48", "high", 3, "-x264-params aud=1"));
  ASSERT_GT(stream.size(), 100u);
  // Runs the full chain over one buffer: both scans, the sprop text, the SPS parser and the width.
  // Units that were not seen have offset and length 0 and pass the bounds trivially. The SEI
  // fields are left out because their offset may lie past the end of a cut frame.
  auto check = [](const std::uint8_t* bytes, std::size_t n) {
    const Exact e(bytes, n);
    for (const bool head : {false, true}) {
      H264AccessUnitInfo info;
      const bool ok = head ? ScanH264AccessUnitHead(e.data.get(), e.size, info)
                           : ScanH264AccessUnit(e.data.get(), e.size, info);
      const auto size = static_cast<std::int32_t>(n);
      EXPECT_LE(info.spsOffset + info.spsLength, size);
      EXPECT_LE(info.ppsOffset + info.ppsLength, size);
      EXPECT_LE(info.audOffset + info.audLength, size);
      if (ok) {
        // A reported picture has at least a three-byte start code and its header byte inside the
        // buffer.
        EXPECT_LT(info.pictureOffset + 3, size);
      }
      // The return value and the picture code must say the same thing, so a caller may test
      // either.
      EXPECT_EQ(ok, info.pictureCode != 0);
    }
    std::string sprop;
    BuildSpropFromAccessUnit(e.data.get(), e.size, sprop);
    const H264SpsInfo sps = ParseH264Sps(sprop);
    EXPECT_GE(GetSpsWidth(sps), 0);
  };
  for (std::size_t n = 0; n <= stream.size(); ++n) check(stream.data(), n);
  // Cutting from the front moves the first start code away from offset 0 or breaks it. The size
  // check above keeps the subtraction from wrapping.
  for (std::size_t n = 0; n < 40; ++n) check(stream.data() + n, stream.size() - n);

  std::mt19937 rng(11);
  for (int i = 0; i < 4000; ++i) {
    Bytes junk(rng() % 64);
    for (auto& b : junk) {
      const auto r = rng() % 8;
      b = r < 3 ? 0 : r == 3 ? 1 : static_cast<std::uint8_t>(rng());
    }
    // About half of the longer buffers are made to begin with 00 00 01, because the scans refuse
    // any buffer without a leading start code and would otherwise seldom get past that test.
    if (junk.size() >= 4 && rng() % 2) {
      junk[0] = junk[1] = 0;
      junk[2] = 1;
    }
    check(junk.data(), junk.size());
  }
}

}  // namespace
