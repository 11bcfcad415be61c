// The readers of H.264 over one HTTP GET: the "--myboundary" multipart reader and the bare-stream
// reader with the time text, fed in chunks of several sizes.
#include "tunnel/HttpH264Readers.h"

#include "fakecamera/FakeCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using httph264::CH264StreamReader;
using httph264::CMultipartH264Reader;
using httph264::CPartReader;
using httph264::StreamPart;

// The PC clock every reader here is built with, fixed so that times come out exact. The first part
// or frame with a readable camera time becomes the anchor and gets this second with 0 ms; later
// ones get it plus the camera time passed since the anchor. An expected time is therefore kPcNow
// plus an offset worked out from the camera values alone.
constexpr std::int64_t kPcNow = 1800000000;

// Plays the network: appends the bytes piece by piece and drains the reader after each one, so a
// part is returned as soon as its last byte is in. Nothing tells the reader that the stream is
// over, so a part or frame whose end never arrived is missing from the result. The chunk must be
// above zero or the loop would not advance.
std::vector<StreamPart> Feed(CPartReader& reader, const std::string& bytes, std::size_t chunk) {
  std::vector<StreamPart> parts;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    reader.Append(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), n);
    StreamPart part;
    while (reader.Next(part)) parts.push_back(part);
  }
  return parts;
}

std::string Body(const StreamPart& part) { return std::string(part.data.begin(), part.data.end()); }

std::string Part(const std::string& body, unsigned long counter = 1000, const std::string& camTim = "2026-12-28 Mon 10:11:12") {
  return fakecamera::MyBoundaryPart(fakecamera::MyBoundaryLines(body, camTim, counter), body);
}

// One byte puts a cut at every position, 7 puts cuts at shifting places inside headers and start
// codes, and 1 << 20 is larger than the streams fed with it, so everything comes in a single
// Append.
const std::size_t kChunks[] = {1, 7, 1024, 1 << 20};

TEST(MultipartReader, BodiesArriveWholeAtEveryCutAndBytesBeforeTheFirstBoundaryAreDropped) {
  // The length 6 is needed because the literal starts with NUL bytes, which would otherwise end
  // the string at once.
  const std::string a = std::string("\0\0\0\1\x67\x42", 6) + std::string(3000, 'a');
  const std::string b(17, 'b');
  // The junk ends in "--my", directly before the real "--myboundary". A search that gives up on
  // this false start must not swallow the dashes of the true one.
  const std::string stream = "junk before the stream -- --my" + Part(a) + Part(b) + Part(a);
  for (std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    CMultipartH264Reader reader([] { return kPcNow; });
    const auto parts = Feed(reader, stream, chunk);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Body(parts[0]), a);
    EXPECT_EQ(Body(parts[1]), b);
    EXPECT_EQ(Body(parts[2]), a);
    EXPECT_EQ(reader.ErrorCode(), 0);
  }
}

// The first Append ends in "--myb" and the second begins with "oundary", so the reader may drop
// the junk only up to a tail that could still become a boundary.
TEST(MultipartReader, BoundarySplitAcrossTwoReadsOf1024BytesIsFound) {
  const std::string body = "body";
  const std::string junk(1024 - 5, 'j');  // the boundary starts 5 bytes before the first read's end
  CMultipartH264Reader reader([] { return kPcNow; });
  const auto parts = Feed(reader, junk + Part(body), 1024);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(Body(parts[0]), body);
}

TEST(MultipartReader, PartsWithoutTheirHeadersAreSkippedWithTheirBodies) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  // 28 characters long, which is the DataLen of the last three cases. It opens like a boundary, so
  // the search for the next part runs into a false match inside the skipped body.
  const std::string body = "--my not a boundary, skipped";
  const Case cases[] = {
      {"no_datalen", {"CamTim: 2026-12-28 Mon 10:11:12", "TimStamp: 5"}},
      {"datalen_zero", {"DataLen: 0", "CamTim: 2026-12-28 Mon 10:11:12", "TimStamp: 5"}},
      {"no_camtim", {"DataLen: 28", "TimStamp: 5"}},
      {"no_timstamp", {"DataLen: 28", "CamTim: 2026-12-28 Mon 10:11:12"}},
      {"empty_camtim", {"DataLen: 28", "CamTim: ", "TimStamp: 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMultipartH264Reader reader([] { return kPcNow; });
    const auto parts = Feed(reader, fakecamera::MyBoundaryPart(c.lines, body) + Part("next"), 5);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Body(parts[0]), "next");
  }
}

// An unreadable camera time costs a part its time, not its body: both parts still arrive, and the
// second carries the plain PC time with 0 ms in place of the 500 ms between the counters.
TEST(MultipartReader, CameraTimeForms) {
  struct Case {
    const char* name;
    std::string camTim;
    bool parses;
  };
  const Case cases[] = {
      {"weekday_word", "2026-12-28 Mon 10:11:12", true},
      {"slashes", "2026/12/28 10:11:12", false},
      {"overlong_word", "2026-12-28 " + std::string(300, 'W') + " 10:11:12", false},
      {"word_of_31", "2026-12-28 " + std::string(31, 'W') + " 10:11:12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CMultipartH264Reader::ParseCameraTime(c.camTim), c.parses);
    // Only the 300-letter word is this long (320 characters in all), so it is tried on the parser
    // alone. The 31-letter one has 51 characters and goes through the reader too.
    if (c.camTim.size() > 100) continue;  // beyond the header window
    CMultipartH264Reader reader([] { return kPcNow; });
    // Counter 1500 after an anchor of 1000 gives +500 ms when the camera time parses.
    const auto parts = Feed(reader, Part("a", 1000, c.camTim) + Part("b", 1500, c.camTim), 3);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].seconds, kPcNow);
    EXPECT_EQ(parts[1].milliseconds, c.parses ? 500 : 0);
  }
}

TEST(MultipartReader, OverlongCamTimWordInTheHeaderWindowIsRefusedInsideItsBuffer) {
  // The whole CamTim line fits the header window; its word is beyond the parser's width.
  const std::string camTim = "2026-12-28 " + std::string(60, 'W') + " 10:11:12";
  CMultipartH264Reader reader([] { return kPcNow; });
  const auto parts = Feed(reader, fakecamera::MyBoundaryPart({"DataLen: 1", "CamTim: " + camTim, "TimStamp: 9"}, "x"), 1);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].seconds, kPcNow);
  EXPECT_EQ(parts[0].milliseconds, 0);
}

TEST(MultipartReader, CounterWrapKeepsTheTimeLineGoing) {
  struct Step {
    unsigned long counter;
    // Offset from kPcNow, with the milliseconds below it as the remainder under 1,000.
    std::int64_t seconds;
    int milliseconds;
  };
  // 4294967000 then 200 (a wrap: +496 ms) then 1200 (+1,496 ms).
  const Step steps[] = {{4294967000ul, 0, 0}, {200, 0, 496}, {1200, 1, 496}, {1300, 1, 596}};
  std::string stream;
  // The camera time text is the same in all parts, so only the counter moves the time. Across the
  // 32-bit wrap, 296 ticks lead from 4294967000 to 4294967296 and 200 more follow, which makes
  // 496.
  for (const Step& s : steps) stream += Part("x", s.counter);
  CMultipartH264Reader reader([] { return kPcNow; });
  const auto parts = Feed(reader, stream, 64);
  ASSERT_EQ(parts.size(), std::size(steps));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].seconds, kPcNow + steps[i].seconds);
    EXPECT_EQ(parts[i].milliseconds, steps[i].milliseconds);
  }
}

// The three lengths are a negative one, 16 MiB plus one byte, and a number too large for 64 bits.
// The failure is final: the well-formed part behind the bad one is not delivered either.
TEST(MultipartReader, HostileLengthsFailTheStreamWithNothingAllocated) {
  for (const char* length : {"-1", "16777217", "99999999999999999999"}) {
    SCOPED_TRACE(length);
    CMultipartH264Reader reader([] { return kPcNow; });
    const auto parts = Feed(reader,
                            fakecamera::MyBoundaryPart({std::string("DataLen: ") + length,
                                                        "CamTim: 2026-12-28 Mon 10:11:12", "TimStamp: 1"},
                                                       "abc") +
                                Part("after"),
                            1024);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(reader.ErrorType(), 3);
    EXPECT_EQ(reader.ErrorCode(), -2);
    // The reader holds less than 1 KiB although the header announced far more, so the announced
    // length did not size its buffer.
    EXPECT_LT(reader.Held(), 1024u);
  }
}

// --- the bare stream ----------------------------------------------------------------------------

const std::string kCode("\0\0\0\1", 4);
// An SEI NAL unit (0x66 & 0x1F is 6) with payload type 5, user data led by a 16-byte identifier.
// The size byte is 16 for the identifier, 12 for "timestamp = " and 17 for the digits
// yyyyMMddHHmmssfff, 45 together. Another text length would make that byte wrong. The whole unit
// takes 53 bytes.
std::string Sei(const std::string& time17) {
  return kCode + "\x66\x05" + std::string(1, char(16 + 12 + 17)) + "KestraTimeText16timestamp = " + time17 + "\x80";
}
// The low five bits of the byte after the start code give the NAL type: 7 here, 8 for the PPS, 5
// for the IDR slice and 1 for the plain slice. None of these units has a zero byte after its start
// code, so no false start code can appear inside.
const std::string kSps = kCode + "\x67\x42\xC0\x1E\xDA\x02\x80";
const std::string kPps = kCode + "\x68\xCE\x3C\x80";
std::string Idr(char fill) { return kCode + "\x65\x88" + std::string(40, fill); }
std::string Slice(char fill) { return kCode + "\x41\x9A" + std::string(30, fill); }

TEST(BareStreamReader, KeyFrameLayoutIsOneFrameAndTheNextSeiStartsTheNext) {
  const std::string key = kSps + kPps + Sei("20261228101112100") + Idr('i');
  const std::string p1 = Sei("20261228101112140") + Slice('p');
  const std::string p2 = Sei("20261228101112180") + Slice('q');
  // The stream opens in the middle of something: 0x12 and two zeros run into the first start code.
  // The first frame must still begin with exactly the four bytes of kCode, without the extra
  // zeros.
  const std::string stream = std::string("\x12\x00\x00", 3) + key + p1 + p2 + kSps;  // the last SPS ends p2
  for (std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    CH264StreamReader reader([] { return kPcNow; });
    const auto parts = Feed(reader, stream, chunk);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Body(parts[0]), key);
    EXPECT_EQ(Body(parts[1]), p1);
    EXPECT_EQ(Body(parts[2]), p2);
    // 180 less the anchor's 100; the key frame's SEI set the anchor.
    EXPECT_EQ(parts[2].milliseconds, 80);
  }
}

// An SPS opens a key frame, so a second one before any SEI means that the first start leads to no
// frame.
TEST(BareStreamReader, SecondSpsBeforeTheSeiFailsTheFrameSearch) {
  const std::string broken = kSps + kPps + kSps + Sei("20261228101112100") + Idr('i');
  CH264StreamReader::FrameScan scan;
  std::size_t length = 0;
  EXPECT_EQ(CH264StreamReader::FindFrameEnd(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), scan,
                                            &length),
            CH264StreamReader::End::kBroken);
  // The reader drops the broken start and goes on with the frames that follow.
  const std::string good = Sei("20261228101112140") + Slice('p');
  CH264StreamReader reader([] { return kPcNow; });
  const auto parts = Feed(reader, broken + good + good, 9);
  ASSERT_FALSE(parts.empty());
  // Only the last part is pinned, and how many come from the remains of the broken start is left
  // open. The second good frame merely ends the first, as nothing follows to end it.
  EXPECT_EQ(Body(parts.back()), good);
}

TEST(BareStreamReader, MillisecondWrap) {
  struct Step {
    const char* time;
    std::int64_t seconds;
    int milliseconds;
  };
  // All offsets count from the anchor at 23:59:59.500. For the third step the clock is 1 s on and
  // the milliseconds are 200 - 500 = -300, which becomes 0 s and 700 ms. The date changes there as
  // well, so the difference must span midnight.
  const Step steps[] = {
      {"20261228235959500", 0, 0},    // the anchor
      {"20261228235959900", 0, 400},
      {"20261229000000200", 0, 700},  // lower milliseconds: wrapped by 1,000, one second back
      {"20261229000001600", 2, 100},
  };
  std::string stream;
  for (const Step& s : steps) stream += Sei(s.time) + Slice('s');
  stream += Sei("20261229000002000");  // ends the last frame
  CH264StreamReader reader([] { return kPcNow; });
  const auto parts = Feed(reader, stream, 13);
  ASSERT_EQ(parts.size(), std::size(steps));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].seconds, kPcNow + steps[i].seconds);
    EXPECT_EQ(parts[i].milliseconds, steps[i].milliseconds);
  }
}

TEST(BareStreamReader, FrameWithoutReadableTimeTextIsDroppedAndTheStreamGoesOn) {
  struct Case {
    const char* name;
    std::string frame;
  };
  // The first text holds the identifier alone. The second stops after four digits, where the next
  // start code follows, so reading on for 17 would run into the next frame. The third has the
  // right length but a letter among the digits.
  const Case cases[] = {
      {"no_text", kCode + "\x66\x05\x10" + "KestraTimeText16\x80" + Slice('n')},
      {"text_cut_at_frame_end", kCode + "\x66\x05\x10" + "KestraTimeText16timestamp = 2026"},
      {"not_digits", Sei("2026122810111x100") + Slice('n')},
  };
  const std::string good = Sei("20261228101112140") + Slice('g');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CH264StreamReader reader([] { return kPcNow; });
    const auto parts = Feed(reader, c.frame + good + good, 11);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Body(parts[0]), good);
  }
}

TEST(BareStreamReader, StartCodeSearchGoesOnWhereItStopped) {
  // A large frame fed in small pieces is found once, with the same result as in one piece.
  const std::string big = Sei("20261228101112100") + kCode + "\x41" + std::string(300000, '\x5A');
  const std::string stream = big + Sei("20261228101112140");
  // 1000 bytes at a time makes 301 appends for this stream. Starting the search anew on each would
  // read about 45 million bytes for a stream of 300,111. The larger chunk delivers it all at once
  // as the reference.
  for (std::size_t chunk : {std::size_t(1000), std::size_t(1) << 20}) {
    CH264StreamReader reader([] { return kPcNow; });
    const auto parts = Feed(reader, stream, chunk);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Body(parts[0]), big);
  }
}

}  // namespace

#include "HttpH264Fuzz.h"
#include "fuzzreplay/FuzzReplay.h"

namespace {

std::filesystem::path Corpus(const char* name) {
  return std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/tunnel/fuzz/corpus" / name;
}

// The fuzz targets' corpora, and bounded deterministic mutations of each, through their entries.
TEST(HttpH264Fuzz, SeedsReplay) {
  const auto multipart = fuzzreplay::ReadCorpus(Corpus("multipart_h264"));
  // Without this minimum, a missing or emptied corpus would let the replay pass with nothing
  // replayed.
  ASSERT_GE(multipart.size(), 5u);
  fuzzreplay::ReplayWithMutations(multipart, 120, 2000, FuzzMultipartH264);
  const auto bare = fuzzreplay::ReadCorpus(Corpus("http_h264_stream"));
  ASSERT_GE(bare.size(), 5u);
  fuzzreplay::ReplayWithMutations(bare, 121, 2000, FuzzH264Stream);
}

// Every prefix of a recorded stream of each kind ends with the parts it holds, read inside it.
TEST(HttpH264Fuzz, EveryPrefixGivesThePartsItHolds) {
  std::string multipart;
  std::vector<std::size_t> partEnds;
  for (int i = 0; i < 4; ++i) {
    multipart += Part(std::string(50 + i * 30, char('a' + i)), 1000 + i * 40);
    partEnds.push_back(multipart.size() - 2);  // the body's end, before its CR LF
  }
  for (std::size_t n = 0; n <= multipart.size(); ++n) {
    CMultipartH264Reader reader([] { return kPcNow; });
    // A copy of exactly n bytes, so that a read past the prefix leaves the allocation, where an
    // address sanitizer can see it, instead of landing in the rest of the stream. At n = 0 the
    // reader gets a length of zero.
    const std::vector<std::uint8_t> prefix(multipart.begin(), multipart.begin() + static_cast<std::ptrdiff_t>(n));
    reader.Append(prefix.data(), prefix.size());
    StreamPart part;
    std::size_t count = 0;
    while (reader.Next(part)) ++count;
    const auto held = static_cast<std::size_t>(std::count_if(partEnds.begin(), partEnds.end(), [&](std::size_t e) { return e <= n; }));
    // A part counts from the last byte of its body on; the reader may not wait for the line end or
    // the boundary behind it.
    ASSERT_EQ(count, held) << n;
  }
  std::string bare;
  std::vector<std::size_t> frameEnds;
  for (int i = 0; i < 4; ++i) {
    // The index is the 17th digit, which gives milliseconds 100 to 103; it has to stay a single
    // digit.
    bare += Sei("2026122810111210" + std::to_string(i)) + Slice(char('a' + i));
    frameEnds.push_back(bare.size());
  }
  for (std::size_t n = 0; n <= bare.size(); ++n) {
    CH264StreamReader reader([] { return kPcNow; });
    const std::vector<std::uint8_t> prefix(bare.begin(), bare.begin() + static_cast<std::ptrdiff_t>(n));
    reader.Append(prefix.data(), prefix.size());
    StreamPart part;
    std::size_t count = 0;
    while (reader.Next(part)) ++count;
    // A frame ends where the next frame's marker is held whole (its start code and NAL header).
    const auto held = static_cast<std::size_t>(
        std::count_if(frameEnds.begin(), frameEnds.end(), [&](std::size_t e) { return e + 5 <= n; }));
    // Each frame has 89 bytes, 53 of SEI and 36 of slice, so the first is due at n = 94. The
    // fourth has no successor to end it, and the full stream therefore gives three.
    ASSERT_EQ(count, held) << n;
  }
}

}  // namespace
