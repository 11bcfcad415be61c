/*
 * Drives CPacketReader over small hand-made recordings and compares what it delivers byte by byte.
 * The fixture writes a recording under a name that carries its times, and gives the reader a
 * function returning that path together with a view of m_buffer. After Open accepts a time within
 * the name's stretch, each Next leaves one payload at the start of the buffer, with configuration
 * in front where it is due, until it returns nothing. The buffer belongs to the fixture, so a
 * payload has to be looked at before the next call to Next.
 */
#include "Mpeg4ToMjpeg/PacketReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "recordfixture/PacketView.h"

namespace Mpeg4ToMjpeg {
namespace {

using recordfixture::CPacketRecording;
using recordfixture::CRecordingPacket;
using Bytes = std::vector<std::uint8_t>;

const std::string kName = "20090301120000_20090301120500.MP4";

class PacketReaderTest : public testing::Test {
 protected:
  std::string Write(const CPacketRecording& r, const std::string& name = kName) {
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
    r.WriteTo(path);
    return path;
  }
  void WriteBytes(const Bytes& bytes, const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Widens the name character by character, which is right for ASCII names only. The result is
  // dereferenced unchecked, so the name must carry both times.
  std::int64_t Start(const std::string& name = kName) {
    return RecordStretchFromPath(std::wstring(name.begin(), name.end()))->start;
  }
  // The reader keeps a view of m_buffer, not a copy. A later call with a larger size can move the
  // buffer and leave an earlier reader's view dangling, so finish with one reader before making
  // the next. The filler 0xEE makes untouched bytes recognisable.
  CPacketReader Reader(const std::string& path, std::size_t bufferSize = 4096) {
    m_buffer.assign(bufferSize, 0xEE);
    return CPacketReader([path](std::int64_t) { return std::vector<std::string>{path}; },
                         std::span<std::uint8_t>(m_buffer));
  }
  Bytes Got(const CPacket& p) const { return Bytes(m_buffer.begin(), m_buffer.begin() + p.size); }

  // Configurations of 3 and 2 bytes with distinct values, so their order shows in the output. The
  // size sums in the tests below count on the total of 5.
  static CPacketRecording Basic() {
    CPacketRecording r;
    r.firstConfig = {0xC1, 0xC2, 0xC3};
    r.secondConfig = {0xD1, 0xD2};
    return r;
  }

  Bytes m_buffer;
};

struct CSelectorCase {
  std::uint8_t kind, selector;
  Bytes expected;
};

// Selector 0 puts both configurations in front of the payload, 2 the first one, and 1, 3 and 5
// none. The packets are written in the order of the cases, so each Next answers the case of the
// same position.
TEST_F(PacketReaderTest, IntraFramesGetTheConfigurationTheirSelectorAsksFor) {
  const CSelectorCase cases[] = {
      {1, 0, {0xC1, 0xC2, 0xC3, 0xD1, 0xD2, 0xAA}},
      {1, 2, {0xC1, 0xC2, 0xC3, 0xAA}},
      {1, 1, {0xAA}},
      {1, 3, {0xAA}},
      {1, 5, {0xAA}},
      {2, 0, {0xAA}},  // only frames that start a group get it
  };
  CPacketRecording r = Basic();
  for (const auto& c : cases) r.packets.push_back(CRecordingPacket::Video(c.kind, {0xAA}, c.selector));
  const std::string path = Write(r);
  auto reader = Reader(path);
  ASSERT_TRUE(reader.Open(Start()));
  EXPECT_EQ(reader.PacketCount(), std::size(cases));
  EXPECT_EQ(reader.FirstConfig(), r.firstConfig);
  EXPECT_EQ(reader.SecondConfig(), r.secondConfig);
  for (const auto& c : cases) {
    const auto p = reader.Next(EPacketFilter::AnyType);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->header.videoKind, c.kind);
    EXPECT_EQ(Got(*p), c.expected) << int(c.kind) << "/" << int(c.selector);
  }
  EXPECT_FALSE(reader.Next(EPacketFilter::AnyType));
}

TEST_F(PacketReaderTest, SkipsInvalidPacketsAndFiltersIntraFrames) {
  CPacketRecording r = Basic();
  r.packets = {
      CRecordingPacket::Video(3, {0x01}, 1),  // kind 3: invalid
      CRecordingPacket::Video(1, {0x02}, 6),  // selector 6: invalid
      CRecordingPacket::Audio({0x03, 0x04}),
      CRecordingPacket::Video(2, {0x05}, 1),
      CRecordingPacket::Video(1, {0x06}, 1),
      CRecordingPacket::Video(4, {0x07}, 1),
      CRecordingPacket::Video(8, {0x08}, 1),
  };
  r.packets.push_back(CRecordingPacket::Video(1, {0x09}, 1));
  r.packets.back().type = 3;  // neither audio nor video
  // A value in the audio packet's header that must reach the caller unchanged; it is checked when
  // that packet is read.
  r.packets[2].carried[0] = 0x11223344;
  const std::string path = Write(r);

  auto all = Reader(path);
  ASSERT_TRUE(all.Open(Start()));
  std::vector<int> firstBytes;
  while (auto p = all.Next(EPacketFilter::AnyType)) {
    // Each payload begins with a byte of its own, so the list names the packets that came through:
    // 0x01, 0x02 and 0x09 are missing because they are invalid.
    firstBytes.push_back(m_buffer[0]);
    if (p->IsAudio()) {
      EXPECT_EQ(p->header.carried[0], 0x11223344u);
    }
  }
  EXPECT_EQ(firstBytes, (std::vector<int>{0x03, 0x05, 0x06, 0x07, 0x08}));

  auto intra = Reader(path);
  ASSERT_TRUE(intra.Open(Start()));
  // Three packets have kind 1, but 0x02 has a bad selector and 0x09 a bad type. That leaves 0x06
  // as the single intra frame.
  const auto p = intra.Next(EPacketFilter::IntraVideoOnly);
  ASSERT_TRUE(p);
  EXPECT_EQ(Got(*p), Bytes{0x06});
  EXPECT_FALSE(intra.Next(EPacketFilter::IntraVideoOnly));
}

TEST_F(PacketReaderTest, OversizedPayloadIsSkippedWithoutTouchingPastTheBuffer) {
  CPacketRecording r = Basic();
  r.packets = {
      CRecordingPacket::Video(2, Bytes(33, 0x11), 1),  // one more than the buffer
      CRecordingPacket::Video(1, Bytes(28, 0x22), 0),  // 5 of configuration: 33
      CRecordingPacket::Video(1, Bytes(27, 0x33), 0),  // 5 + 27 fits exactly
      CRecordingPacket::Audio(Bytes(32, 0x44)),
  };
  const std::string path = Write(r);
  // The reader is given only the first 32 bytes of a larger buffer.
  m_buffer.assign(64, 0xEE);
  // Built directly, as Reader() would hand over the whole buffer. The upper 32 bytes stay outside
  // the view and must still hold 0xEE at the end.
  CPacketReader narrow([path](std::int64_t) { return std::vector<std::string>{path}; },
                       std::span<std::uint8_t>(m_buffer.data(), 32));
  ASSERT_TRUE(narrow.Open(Start()));
  auto p = narrow.Next(EPacketFilter::AnyType);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size, 32u);
  // The first packet delivered is the third one stored: 5 bytes of configuration, then 27 of
  // payload, 32 in all. Index 5 is where the payload begins.
  EXPECT_EQ(m_buffer[5], 0x33);
  p = narrow.Next(EPacketFilter::AnyType);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->IsAudio());
  EXPECT_FALSE(narrow.Next(EPacketFilter::AnyType));
  // The payload of 33 bytes, and the one of 28 that the configuration brings to 33.
  EXPECT_EQ(narrow.OversizedCount(), 2u);
  for (std::size_t i = 32; i < m_buffer.size(); ++i) ASSERT_EQ(m_buffer[i], 0xEE) << i;
}

TEST_F(PacketReaderTest, PacketsEndAtTheCountOrWhereTheFileIsCutShort) {
  // Three packets of 2 bytes are stored, then the declared count or the second packet's length is
  // falsified. 2 + 24 + 2 makes the second packet swallow the third one's 24-byte header and
  // payload, ending exactly at the end of the file, so 2 packets are read. One byte more runs past
  // it and leaves just the first.
  struct CCase {
    const char* label;
    std::optional<std::uint32_t> count;
    std::optional<std::uint32_t> lengthOfSecond;
    bool index;
    std::size_t expected;
  } cases[] = {
      {"count_smaller", 2u, std::nullopt, true, 2},
      {"count_larger_index_read_as_packets", 50u, std::nullopt, true, 3},
      {"count_larger_no_index", 50u, std::nullopt, false, 3},
      {"length_past_end", std::nullopt, 0xFFFFFFF0u, false, 1},
      {"length_to_the_end", std::nullopt, 2u + 24 + 2, false, 2},
      {"length_past_end_by_one", std::nullopt, 2u + 24 + 2 + 1, false, 1},
  };
  for (const CCase& c : cases) {
    CPacketRecording r = Basic();
    for (std::uint8_t i = 0; i < 3; ++i) r.packets.push_back(CRecordingPacket::Video(2, {i, i}, 1));
    r.declaredCount = c.count;
    r.withIndex = c.index;
    if (c.lengthOfSecond) r.packets[1].declaredLength = c.lengthOfSecond;
    auto reader = Reader(Write(r));
    ASSERT_TRUE(reader.Open(Start())) << c.label;
    std::size_t n = 0;
    while (reader.Next(EPacketFilter::AnyType)) ++n;
    // Index entries read as packet headers have type 0 or garbage lengths: never taken.
    EXPECT_EQ(n, c.expected) << c.label;
  }
}

TEST_F(PacketReaderTest, RefusesConfigurationsThatDoNotFit) {
  // Open itself must refuse these, before any packet is read. In the last case 3000 + 1097 = 4097
  // bytes, one more than the buffer holds.
  struct CCase {
    const char* label;
    std::function<void(CPacketRecording&)> change;
    std::size_t buffer = 4096;
  } cases[] = {
      {"no_first_configuration", [](CPacketRecording& r) { r.firstConfig.clear(); }},
      {"first_past_end", [](CPacketRecording& r) { r.declaredFirstLength = 0xFFFFFFFF; }},
      {"header_length_past_end", [](CPacketRecording& r) { r.fixed.headerLength = 0xFFFFFF00; }},
      {"both_larger_than_buffer", [](CPacketRecording& r) { r.firstConfig.assign(3000, 1); r.secondConfig.assign(1097, 2); }},
  };
  for (auto& c : cases) {
    CPacketRecording r = Basic();
    r.packets.push_back(CRecordingPacket::Video(1, {1}, 0));
    c.change(r);
    auto reader = Reader(Write(r), c.buffer);
    EXPECT_FALSE(reader.Open(Start())) << c.label;
  }
}

TEST_F(PacketReaderTest, SelectsTheFileOnlyForAStartWithinItsStretch) {
  CPacketRecording r = Basic();
  r.packets.push_back(CRecordingPacket::Video(1, {1}, 0));
  const std::string path = Write(r);
  const std::int64_t start = Start();
  struct CCase {
    std::int64_t time;
    bool opens;
  } cases[] = {{start - 1, false}, {start, true}, {start + 300, true}, {start + 301, false}};
  // Both ends of the 300-second stretch are inside it; a second beyond either is not.
  for (const auto& c : cases) {
    auto reader = Reader(path);
    EXPECT_EQ(reader.Open(c.time), c.opens) << c.time - start;
  }
  // The contents are valid each time, so the refusal rests on the name: no times, a single one, or
  // an incomplete second one.
  for (const std::string name : {"record.MP4", "20090301120000.MP4", "20090301120000_2009.MP4"}) {
    auto reader = Reader(Write(r, name));
    EXPECT_FALSE(reader.Open(start)) << name;
  }
  // The start lies within this name's stretch, so here it is the absent file that makes Open fail.
  auto missing = Reader(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/20090301120000_20090301120001.x");
  EXPECT_FALSE(missing.Open(start));
}

TEST_F(PacketReaderTest, EveryCutOfARecordingReadsCleanly) {
  CPacketRecording r = Basic();
  r.packets = {CRecordingPacket::Video(1, Bytes(10, 1), 0), CRecordingPacket::Audio(Bytes(7, 2)),
               CRecordingPacket::Video(2, Bytes(9, 3), 1)};
  const Bytes full = r.Build();
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + kName;
  // Runs from an empty file up to and including the whole one. Open may fail or packets may be
  // lost on the way, but no cut may yield more than the 3 packets stored, and the whole file must
  // yield all of them.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    WriteBytes(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), path);
    auto reader = Reader(path, 64);
    std::size_t packets = 0;
    if (reader.Open(Start()))
      while (auto p = reader.Next(EPacketFilter::AnyType)) {
        ASSERT_LE(p->size, 64u);
        ++packets;
      }
    EXPECT_LE(packets, 3u);
    if (n == full.size()) {
      EXPECT_EQ(packets, 3u);
    }
  }
}

}  // namespace
}  // namespace Mpeg4ToMjpeg
