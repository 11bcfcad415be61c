// The audio framings: x-wva-100 records, AAC units and Teli audio units, each fed whole, in
// every prefix and cut at every byte into two reads.
#include "audio/HttpAudioFramings.h"
#include "fakecamera/FakeCamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Blocks = std::vector<std::string>;

// A view into the string, not a copy: it is good only while the string lives and is unchanged.
const std::uint8_t* U(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The bytes run through seven successive characters from fill, so 'a' gives "abcdefgabc...". A
// lost, doubled or shifted byte then shows up when blocks are compared.
std::string Audio(char fill, std::size_t n = 80) {
  std::string a;
  for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<char>(fill + i % 7));
  return a;
}

// The size line is hexadecimal: 0x56 is 86, made of 2 leading bytes, a 4-byte big-endian sequence
// and 80 bytes of audio. It is fixed, so the audio must be 80 bytes long. With the size line and
// the closing CRLF a chunk is 4 + 86 + 2 = 92 bytes, the number the cut test counts with.
std::string WvaChunk(std::uint32_t sequence, const std::string& audio) {
  std::string c = "56\r\n";
  c += '\x02';
  c += '\0';
  for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>(sequence >> shift);
  return c + audio + "\r\n";
}

// One reader takes all the reads in turn, so what it holds back from one read is there for the
// next. Each block is copied inside the callback, because the pointer is not relied on afterwards.
template <class Reader>
Blocks Feed(Reader& reader, const std::vector<std::string>& reads) {
  Blocks out;
  for (const std::string& r : reads)
    reader.Read(U(r), r.size(), [&](const std::uint8_t* d, std::size_t n) { out.emplace_back(reinterpret_cast<const char*>(d), n); });
  return out;
}

TEST(Wva100, ThreeChunksGiveThreeBlocks) {
  const std::string stream = WvaChunk(0, Audio('a')) + WvaChunk(1, Audio('b')) + WvaChunk(2, Audio('c'));
  audio::CWva100Reader reader;
  EXPECT_EQ(Feed(reader, {stream}), (Blocks{Audio('a'), Audio('b'), Audio('c')}));
}

TEST(Wva100, TailAtTheStartOfAReadIsLostSessionRecordIgnored) {
  const std::string chunk = WvaChunk(5, Audio('q'));
  // The explicit length of 11 keeps the zero bytes, at which a plain literal would end: 3 for the
  // size line, 6 of record and 2 for the CRLF.
  const std::string session = std::string("6\r\n\x09\0\0\0\0\x07\r\n", 11);
  audio::CWva100Reader reader;
  EXPECT_EQ(Feed(reader, {chunk.substr(30) + session + WvaChunk(6, Audio('r'))}), (Blocks{Audio('r')}));
}

TEST(Wva100, ChunkCutAtEveryByteIsCompletedFromTheNextRead) {
  const std::string stream = WvaChunk(0, Audio('a')) + WvaChunk(1, Audio('b')) + WvaChunk(2, Audio('c'));
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    audio::CWva100Reader reader;
    // A cut inside the marker itself leaves no marker to find: that chunk's tail starts the next
    // read and is lost; every other cut chunk is completed.
    Blocks expected;
    // Chunk k starts at byte 92 * k. It survives if it lies wholly in the second read, or if more
    // than 3 of its bytes, thus the whole "56" line, are in the first. With cut 93 only one byte
    // of chunk 1 is in the first read, so 'a' and 'c' are expected and 'b' is lost.
    for (std::size_t k = 0; k < 3; ++k)
      if (cut <= 92 * k || cut - 92 * k > 3) expected.push_back(Audio(static_cast<char>('a' + k)));
    EXPECT_EQ(Feed(reader, {stream.substr(0, cut), stream.substr(cut)}), expected);
    // Every prefix alone: only whole records, nothing twice.
    audio::CWva100Reader prefix;
    const Blocks some = Feed(prefix, {stream.substr(0, cut)});
    // A block is given as soon as its audio is complete, without waiting for the closing CRLF.
    // Chunk k is therefore out after 92 * k + 90 bytes: a cut of 89 gives 91 / 92 = 0 blocks, 90
    // gives 1 and 182 gives 2.
    EXPECT_EQ(some.size(), (cut + 2) / 92);
  }
}

// The first two bytes give the length of the AU-header in bits, 16. The next two hold the size in
// their upper 13 bits, with the low 3 left zero: 40 becomes 0x0140 and 300 becomes 0x0960. Sizes
// above 8191 do not fit.
std::string AacUnit(std::size_t auSize, char fill) {
  std::string u = {0x00, 0x10, static_cast<char>((auSize << 3) >> 8), static_cast<char>((auSize << 3) & 0xF8)};
  return u + Audio(fill, auSize);
}

TEST(Aac, HeaderGivesUnitLength) {
  const std::uint8_t header[] = {0x00, 0x10, 0x01, 0x40};
  // 0x0140 shifted right by 3 is 40, and the 4 header bytes are counted in, which gives 44.
  EXPECT_EQ(audio::CAacUnitCutter::UnitLength(header), 44u);
}

TEST(Aac, HalfUnitIsCompletedBeforeTheNextReadIsCut) {
  const std::string a = AacUnit(40, 'a'), b = AacUnit(100, 'b'), c = AacUnit(7, 'c');
  const std::string stream = a + b + c;
  audio::CAacUnitCutter cutter;
  // The units are 44, 104 and 11 bytes long. The first read ends 52 bytes into b, so only a comes
  // out; the second brings the other 52 bytes of b and all of c.
  Blocks got = Feed(cutter, {stream.substr(0, a.size() + b.size() / 2)});
  EXPECT_EQ(got, (Blocks{a}));
  got = Feed(cutter, {stream.substr(a.size() + b.size() / 2)});
  EXPECT_EQ(got, (Blocks{b, c}));
}

TEST(Aac, CutAtEveryByteAndInEveryPrefix) {
  // The empty unit is only its 4 header bytes, yet it is expected as a block of its own. The size
  // of 300 needs both size bytes, so a cut between them matters.
  const std::string stream = AacUnit(40, 'a') + AacUnit(0, 'z') + AacUnit(300, 'b') + AacUnit(1, 'c');
  const Blocks whole = {AacUnit(40, 'a'), AacUnit(0, 'z'), AacUnit(300, 'b'), AacUnit(1, 'c')};
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    audio::CAacUnitCutter cutter;
    EXPECT_EQ(Feed(cutter, {stream.substr(0, cut), stream.substr(cut)}), whole);
    audio::CAacUnitCutter prefix;
    const Blocks some = Feed(prefix, {stream.substr(0, cut)});
    // Checked first, so that the loop cannot index past the expected units.
    ASSERT_LE(some.size(), whole.size());
    for (std::size_t i = 0; i < some.size(); ++i) EXPECT_EQ(some[i], whole[i]);
  }
  // One byte per read: the AU-header itself cut (1 to 3 bytes held).
  std::vector<std::string> bytes;
  for (char ch : stream) bytes.emplace_back(1, ch);
  audio::CAacUnitCutter cutter;
  EXPECT_EQ(Feed(cutter, bytes), whole);
}

TEST(TeliAudio, WriterHeaderAndChattingPacket) {
  const auto header = audio::TeliAudioUnitHeader(1280);
  const std::uint8_t expected[] = {0x33, 0x32, 0x39, 0x37, 0x14, 0x05, 0x01, 0x58, 0x00, 0x80,
                                   0x00, 0x00, 0x01, 0x0A, 0x00, 0xFE, 0x00, 0x80, 0x20, 0x00};
  // The written header is compared byte for byte here and read back below, so the writer and the
  // reader must agree on 1280.
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), std::vector<std::uint8_t>(expected, expected + 20));
  EXPECT_EQ(TeliUnitHeader::PayloadLength(audio::kTeliChattingPacket.data()), 3u);
  EXPECT_EQ(audio::kTeliChattingPacket[5], 0x0B);
  // Past the 20 header bytes, so this is the second of the packet's 3 payload bytes.
  EXPECT_EQ(audio::kTeliChattingPacket[21], 'A');
  EXPECT_EQ(TeliUnitHeader::PayloadLength(header.data()), 1280u);
}

// Feeds the stream in reads of the given sizes into one buffer as ReadUnit does.
struct TeliOutcome {
  Blocks units;
  audio::CTeliAudioUnitReader::Result last;
};
TeliOutcome FeedTeli(const std::string& stream, std::size_t step) {
  // Room for the whole stream at once, so a read fits even when nothing has been consumed yet.
  std::vector<std::uint8_t> buffer(stream.size() + 32);
  std::size_t held = 0, at = 0;
  audio::CTeliAudioUnitReader reader;
  TeliOutcome out{{}, audio::CTeliAudioUnitReader::Result::kNeedMore};
  for (;;) {
    std::unique_ptr<std::uint8_t[]> payload;
    int length = 0;
    // Take is asked before each read, the first time with an empty buffer. Nothing in this loop
    // lowers held, so Take must do so as it consumes bytes.
    out.last = reader.Take(buffer.data(), held, payload, length);
    using R = audio::CTeliAudioUnitReader::Result;
    if (out.last == R::kUnit) {
      out.units.emplace_back(reinterpret_cast<const char*>(payload.get()), std::size_t(length));
      // The buffer may already hold another whole unit, so Take is asked again before more bytes
      // are added.
      continue;
    }
    // Any result other than a unit or a wish for more ends the feed at once. When the stream is
    // used up, the last kNeedMore is the outcome.
    if (out.last != R::kNeedMore || at == stream.size()) return out;
    const std::size_t n = std::min(step, stream.size() - at);
    std::memcpy(buffer.data() + held, stream.data() + at, n);
    held += n;
    at += n;
  }
}

TEST(TeliAudio, PictureUnitBetweenAudioUnitsIsPassedOver) {
  using fakecamera::TeliUnit;
  const std::string stream = TeliUnit(5, Audio('a', 320)) + TeliUnit(4, Audio('p', 999)) + TeliUnit(5, "") +
                             TeliUnit(5, Audio('b', 1280));
  // The small steps split the unit headers, and 333 falls short of the first unit's end. The big
  // step puts all four units in the buffer at once. The type 4 unit and the empty type 5 unit give
  // no block in any of them.
  for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(20), std::size_t(333), stream.size()}) {
    SCOPED_TRACE(step);
    const TeliOutcome out = FeedTeli(stream, step);
    EXPECT_EQ(out.units, (Blocks{Audio('a', 320), Audio('b', 1280)}));
    EXPECT_EQ(out.last, audio::CTeliAudioUnitReader::Result::kNeedMore);
  }
}

TEST(TeliAudio, EndsOfTheStream) {
  using fakecamera::TeliUnit;
  using R = audio::CTeliAudioUnitReader::Result;
  // The off message is only 12 bytes, shorter than a unit header, and must still be recognised.
  // Seven bytes of other text are too few to judge, so the reader waits; a whole unit behind one
  // stray byte is refused.
  struct Case {
    const char* name;
    std::string stream;
    R last;
  } const cases[] = {
      {"audio_is_off", "Audio is off", R::kAudioOff},
      {"garbage_before_marker", "x" + TeliUnit(5, "abcdefgh"), R::kBroken},
      {"header_length_not_20", TeliUnit(5, "abcdefgh", 24), R::kBroken},
      {"short_garbage_waits", "garbage", R::kNeedMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeedTeli(c.stream, c.stream.size()).last, c.last);
  }
}

TEST(TeliAudio, EveryPrefixAndEveryCut) {
  using fakecamera::TeliUnit;
  const std::string stream = TeliUnit(5, Audio('a', 50)) + TeliUnit(1, "st") + TeliUnit(5, Audio('b', 30));
  const Blocks whole = {Audio('a', 50), Audio('b', 30)};
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const TeliOutcome prefix = FeedTeli(stream.substr(0, cut), cut);
    ASSERT_LE(prefix.units.size(), whole.size());
    for (std::size_t i = 0; i < prefix.units.size(); ++i) EXPECT_EQ(prefix.units[i], whole[i]);
    // A stream that just stops is no error to the reader, whether the cut falls inside a unit or
    // exactly between two.
    EXPECT_EQ(prefix.last, audio::CTeliAudioUnitReader::Result::kNeedMore);
    // Here cut is the size of each read, not a single split: 1 feeds byte by byte, and half the
    // stream or more gives two reads.
    EXPECT_EQ(FeedTeli(stream, cut).units, whole);
  }
}

TEST(TeliFrameUnitAppend, StoredTypesOnly) {
  using fakecamera::TeliUnit;
  const std::string audioUnit = TeliUnit(5, "0123456789"), picture = TeliUnit(4, "0123456789");
  const std::string more = "0123456789NEXT";
  // The second argument is a mask of the unit types whose payload is kept, here type 5 alone.
  TeliFrameUnit keeps(U(audioUnit), TeliUnitTypeBit(5));
  EXPECT_EQ(TeliFrameUnit::Append(4, &keeps, U(more)), 0u);
  // Append returns the count of bytes it did not need. The payload is 10 bytes: the first call
  // takes 4, this one is offered 10, takes 6 and leaves the 4 of "NEXT" for the next unit.
  EXPECT_EQ(TeliFrameUnit::Append(more.size() - 4, &keeps, U(more) + 4), 4u);
  int length = 0;
  std::unique_ptr<std::uint8_t[]> payload(TeliFrameUnit::TakePayload(length, &keeps));
  ASSERT_TRUE(payload);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(payload.get()), std::size_t(length)), "0123456789");
  // The default keeps pictures only; an audio reader passes pictures over.
  TeliFrameUnit passes(U(picture), TeliUnitTypeBit(5));
  // The payload of a type outside the mask is still counted off, 10 of the 14 bytes, so the next
  // unit is found. TakePayload then gives no data but does report the length of 10.
  EXPECT_EQ(TeliFrameUnit::Append(more.size(), &passes, U(more)), 4u);
  EXPECT_EQ(TeliFrameUnit::TakePayload(length, &passes), nullptr);
  EXPECT_EQ(length, 10);
  TeliFrameUnit picturesByDefault(U(picture));
  EXPECT_TRUE(picturesByDefault.IsStored());
  EXPECT_EQ(TeliFrameUnit::Append(0, &picturesByDefault, U(more)), 0u);
}

}  // namespace
