// ParseSdp, SplitSdpFields and GetMpeg4VolSize: control URLs, media lines, rtpmap and fmtp,
// field limits, descriptions longer than the raw copy, and VOL sizes of ffmpeg's MPEG-4
// streams against ffprobe.
#include "rtsp/Sdp.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using media_test::RunOrFail;

SdpSessionPtr Parse(const std::string& text, const char* url = "rtsp://cam/live") {
  return SdpSessionPtr(ParseSdp(text.data(), url, static_cast<int>(text.size())));
}

// Follows the next links from firstMedia, so the order is that of the list and the last element
// can be compared with lastMedia.
std::vector<const SdpMedia*> Media(const SdpSession& session) {
  std::vector<const SdpMedia*> all;
  for (const SdpMedia* m = session.firstMedia; m != nullptr; m = m->next) all.push_back(m);
  return all;
}

std::string Hex(const std::vector<std::uint8_t>& bytes, bool upper) {
  std::string out;
  // Two digits and the terminating null that snprintf writes.
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", b);
    out += digits;
  }
  return out;
}

// Writes bit fields most significant bit first.
class BitWriter {
 public:
  // Appends the low bits of value; higher ones are ignored. A new zero byte is added when the last
  // one is full, and just the ones are set: after Put(0, 1), Put(1, 1) sets 0x40. The shift limits
  // bits to 32. Returning the writer lets fields be chained in stream order.
  BitWriter& Put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (m_used % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1u) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> (m_used % 8));
      ++m_used;
    }
    return *this;
  }
  // Unused low bits of the last byte are zero.
  std::vector<std::uint8_t> Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  // Bits written so far; its remainder by 8 is the next free position, counted from the top bit of
  // the last byte.
  std::size_t m_used = 0;
};

// The order of the members matters: the case named everything in BitLayouts fills them by
// position, and the designated initializers have to follow it. vbv has an effect just when control
// is set.
struct VolShape {
  bool layerId = false, extendedPar = false, control = false, vbv = false, fixedRate = false;
  unsigned shape = 0, resolution = 25, width = 0, height = 0;
};

// 00 00 01 B0 (a profile byte), then a VOL of the shape, padded with a few zero bytes.
std::vector<std::uint8_t> MakeConfig(const VolShape& s) {
  BitWriter w;
  // The second start code, 00 00 01 20, opens the VOL. What follows is not byte aligned, so an
  // optional field skipped at the wrong width shifts all later ones.
  w.Put(0x000001B0, 32).Put(0xF5, 8).Put(0x00000120, 32);
  w.Put(0, 1).Put(1, 8).Put(s.layerId, 1);
  if (s.layerId) w.Put(0x55, 7);
  // The value 15 announces an extended aspect ratio, and 16 more bits follow it.
  w.Put(s.extendedPar ? 15 : 1, 4);
  if (s.extendedPar) w.Put(0xFFFF, 16);
  w.Put(s.control, 1);
  if (s.control) {
    // Three bits come before the flag that announces the buffer parameters. Those take 79 bits,
    // more than one Put can write, so they are written singly as ones.
    w.Put(7, 3).Put(s.vbv, 1);
    if (s.vbv)
      for (int i = 0; i < 79; ++i) w.Put(1, 1);
  }
  w.Put(s.shape, 2).Put(1, 1).Put(s.resolution, 16).Put(1, 1).Put(s.fixedRate, 1);
  if (s.fixedRate) {
    // Finds the width of the fixed time increment: the fewest bits that hold resolution - 1, at
    // least 1 and at most 16. For 25 that is 24, five bits; for 30000 it is 29999, 15 bits; for 1
    // the value is 0 and one bit is still written.
    unsigned n = 1;
    while (n < 16 && ((s.resolution - 1) >> n) != 0) ++n;
    w.Put((1u << n) - 1, n);  // ones: a misread width would show
  }
  // Width and height have 13 bits each, so 8191 is the largest size, and single marker bits stand
  // around them. The closing 32 zero bits are the padding that the loop over cuts in BitLayouts
  // counts on.
  w.Put(1, 1).Put(s.width, 13).Put(1, 1).Put(s.height, 13).Put(1, 1).Put(0, 32);
  return w.Bytes();
}

TEST(Sdp, ControlUrls) {
  const struct {
    const char* name;
    const char* url;
    const char* sessionControl;  // null: no session-level control line
    const char* mediaControl;    // null: no media-level control line
    const char* base;
    const char* media;
  } cases[] = {
      {"star_session_relative_track", "rtsp://cam/live", "*", "trackID=1", "rtsp://cam/live",
       "rtsp://cam/live/trackID=1"},
      {"absolute_media_control", "rtsp://cam/live", "*", "rtsp://other:8554/x/track2", "rtsp://cam/live",
       "rtsp://other:8554/x/track2"},
      {"url_with_slash_one_slash", "rtsp://cam/live/", nullptr, "trackID=1", "rtsp://cam/live",
       "rtsp://cam/live/trackID=1"},
      {"absolute_session_control", "rtsp://cam/live", "rtsp://cam:554/live/", "*", "rtsp://cam:554/live",
       "rtsp://cam/live"},
      {"relative_session_control", "rtsp://cam/live", "agg", "track/", "rtsp://cam/live/agg",
       "rtsp://cam/live/track"},
      {"no_controls", "rtsp://cam/live", nullptr, nullptr, "rtsp://cam/live", "rtsp://cam/live"},
      {"path_only_request_url", "/live", "*", "trackID=3", "/live", "/live/trackID=3"},
  };
  for (const auto& c : cases) {
    std::string text = "v=0\r\ns=x\r\n";
    if (c.sessionControl) text += std::string("a=control:") + c.sessionControl + "\r\n";
    text += "m=video 0 RTP/AVP 96\r\n";
    if (c.mediaControl) text += std::string("a=control:") + c.mediaControl + "\r\n";
    const SdpSessionPtr s = Parse(text, c.url);
    ASSERT_TRUE(s) << c.name;
    EXPECT_STREQ(s->baseUrl, c.base) << c.name;
    ASSERT_EQ(s->mediaCount, 1) << c.name;
    EXPECT_STREQ(s->firstMedia->controlUrl, c.media) << c.name;
    // control keeps the text as written: track/ retains the slash that controlUrl loses, and a
    // missing line leaves an empty string.
    EXPECT_STREQ(s->firstMedia->control, c.mediaControl ? c.mediaControl : "") << c.name;
  }
}

// Three media that differ in what they state: a dynamic type with several formats, one with a
// channel count, and one without any rtpmap.
TEST(Sdp, MediaLinesRtpmapAndConnection) {
  const std::string text =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\nc=IN IP4 239.1.2.3/127\r\n"
      "m=video 5004 RTP/AVP 96 97 98\r\nc=IN IP4 1.1.1.1/9\r\na=rtpmap:96 H264/90000\r\n"
      "a=control:trackID=1\r\n"
      "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000/1\r\n"
      "m=audio 0 RTP/AVP 200\r\n";
  const SdpSessionPtr s = Parse(text);
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->connectionAddress, "239.1.2.3");
  EXPECT_EQ(s->ttl, 127);  // the media-level connection line is ignored
  const auto media = Media(*s);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(s->lastMedia, media[2]);
  EXPECT_STREQ(media[0]->mediaType, "video");
  EXPECT_EQ(media[0]->port, 5004);
  EXPECT_STREQ(media[0]->protocol, "RTP/AVP");
  EXPECT_EQ(media[0]->payloadType, 96);  // the first format only
  EXPECT_STREQ(media[0]->encodingName, "H264");
  EXPECT_EQ(media[0]->clockRate, 90000);
  // The rtpmap names no channel count, and the field then stays 0 instead of defaulting to 1.
  EXPECT_EQ(media[0]->channels, 0);
  // lineOffset is the byte position of the m= line in the text passed in, not a line number.
  EXPECT_EQ(media[0]->lineOffset, static_cast<int>(text.find("m=video")));
  EXPECT_EQ(media[1]->payloadType, 0);
  EXPECT_STREQ(media[1]->encodingName, "PCMU");
  EXPECT_EQ(media[1]->clockRate, 8000);
  EXPECT_EQ(media[1]->channels, 1);
  EXPECT_EQ(media[1]->lineOffset, static_cast<int>(text.find("m=audio 0 RTP/AVP 0")));
  // 200 does not fit a signed byte: 200 - 256 = -56.
  EXPECT_EQ(media[2]->payloadType, -56);  // a signed byte, as the session compares it
  // Without an rtpmap line the clock rate stays 0, so a user of the medium has to be ready for it.
  EXPECT_EQ(media[2]->clockRate, 0);
  EXPECT_STREQ(s->rawSdp, text.c_str());
  EXPECT_EQ(s->rawLength, static_cast<int>(text.size()));
}

// Parses one description with both line endings and holds the results against the same values. A
// carriage return left on a value would show in the strings, such as the control URL, and in the
// last word of the fmtp line.
TEST(Sdp, CrLfAndLfParseAlike) {
  const std::string lf =
      "v=0\nc=IN IP4 224.0.1.2/16\na=control:*\nm=audio 7000 RTP/AVP 97\na=rtpmap:97 mpeg4-generic/16000/1\n"
      "a=fmtp:97 streamtype=5;mode=AAC-hbr;config=1408;sizelength=13;indexlength=3;indexdeltalength=3\n"
      "a=control:trackID=2\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const SdpSessionPtr a = Parse(lf), b = Parse(crlf);
  ASSERT_TRUE(a && b);
  for (const SdpSession* s : {a.get(), b.get()}) {
    EXPECT_STREQ(s->connectionAddress, "224.0.1.2");
    EXPECT_EQ(s->ttl, 16);
    ASSERT_EQ(s->mediaCount, 1);
    const SdpMedia& m = *s->firstMedia;
    EXPECT_STREQ(m.controlUrl, "rtsp://cam/live/trackID=2");
    EXPECT_STREQ(m.encodingName, "mpeg4-generic");
    EXPECT_EQ(m.clockRate, 16000);
    EXPECT_EQ(m.channels, 1);
    // The encoding name decides which of the two format objects is made, so the other one has to
    // be null.
    ASSERT_TRUE(m.audioFormat);
    EXPECT_FALSE(m.videoFormat);
    EXPECT_EQ(m.audioFormat->sizeLength, 13);
    EXPECT_EQ(m.audioFormat->indexLength, 3);
    EXPECT_EQ(m.audioFormat->indexDeltaLength, 3);
    EXPECT_STREQ(m.audioFormat->config, "1408");
  }
}

// Here a blank follows each semicolon and the parameter names are in mixed case; both must give
// the same fields as the compact form.
TEST(Sdp, AacParametersAsSeparateWords) {
  const SdpSessionPtr s = Parse(
      "v=0\nm=audio 0 RTP/AVP 97\na=rtpmap:97 mpeg4-generic/44100/2\n"
      "a=fmtp:97 SizeLength=13; IndexLength=3; IndexDeltaLength=2; config=1210ABCDEF0123456789\n");
  ASSERT_TRUE(s && s->firstMedia && s->firstMedia->audioFormat);
  const SdpMpeg4AudioFormat& f = *s->firstMedia->audioFormat;
  EXPECT_EQ(f.sizeLength, 13);
  EXPECT_EQ(f.indexLength, 3);
  EXPECT_EQ(f.indexDeltaLength, 2);
  // 15 of the 20 digits remain. The cut is silent, so a longer config cannot be recovered from
  // this field.
  EXPECT_STREQ(f.config, "1210abcdef01234");  // lower case, cut to the field
}

// Unlike the fmtp parameter names, encoding names are compared with their case. mpeg4-generic and
// MP4V-ES yield a format in the other tests; the same names in the opposite case yield none, even
// with a usable fmtp line.
TEST(Sdp, EncodingNamesAreExact) {
  const SdpSessionPtr s = Parse(
      "v=0\nm=audio 0 RTP/AVP 97\na=rtpmap:97 MPEG4-GENERIC/16000/1\n"
      "a=fmtp:97 sizelength=13;indexlength=3;config=1408\n"
      "m=video 0 RTP/AVP 96\na=rtpmap:96 mp4v-es/90000\na=fmtp:96 config=000001B0\n"
      "a=fmtp:95 config=000001B0\n");
  ASSERT_TRUE(s);
  const auto media = Media(*s);
  ASSERT_EQ(media.size(), 2u);
  EXPECT_FALSE(media[0]->audioFormat);
  EXPECT_FALSE(media[0]->videoFormat);
  EXPECT_FALSE(media[1]->videoFormat);
}

TEST(Sdp, FmtpBeforeRtpmapAndAtSessionLevel) {
  // fmtp before any medium is dropped; fmtp before the rtpmap of its medium finds no encoding.
  const SdpSessionPtr s = Parse(
      "v=0\na=fmtp:97 sizelength=13\nm=audio 0 RTP/AVP 97\na=fmtp:97 sizelength=13\n"
      "a=rtpmap:97 mpeg4-generic/16000\n");
  ASSERT_TRUE(s && s->firstMedia);
  // The later rtpmap does not go back to an fmtp line already passed, so the order of the two
  // lines decides whether a format exists.
  EXPECT_FALSE(s->firstMedia->audioFormat);
  EXPECT_STREQ(s->firstMedia->encodingName, "mpeg4-generic");
}

TEST(Sdp, RtpmapOfAnotherPayloadIsReportedAndTaken) {
  ::testing::internal::CaptureStdout();
  const SdpSessionPtr s = Parse("v=0\nm=video 0 RTP/AVP 96\na=rtpmap:97 H264/90000\n");
  // The comparison is exact, so further output from ParseSdp would fail it. Fetching the text also
  // ends the capture, which has to happen before an assertion can leave the test.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sdp err\n");
  ASSERT_TRUE(s && s->firstMedia);
  EXPECT_STREQ(s->firstMedia->encodingName, "H264");
  EXPECT_EQ(s->firstMedia->clockRate, 90000);
}

// Each value is longer than its field and must be cut without disturbing the lines after it. The
// address, media type, protocol and encoding name keep 15 characters: videovideovideovideo has 20
// and loses the last five.
TEST(Sdp, LongValuesAreCut) {
  const std::string longControl(3000, 'c');
  const std::string text = "v=0\r\nc=IN IP4 255.255.255.255.255.255/4\r\na=control:" + longControl +
                           "\r\nm=videovideovideovideo 1 RTP/AVP/TCP/UDP/X 96\r\n"
                           "a=rtpmap:96 AVERYLONGENCODINGNAMEINDEED/90000/2\r\na=control:" +
                           std::string(1013, 't') + "\r\n";
  const SdpSessionPtr s = Parse(text, "rtsp://cam/live");
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->connectionAddress, std::string("255.255.255.255.255.255").substr(0, 15).c_str());
  // The 3,000-character line is read as 1,023 characters; its rest is no line of any type.
  EXPECT_EQ(std::string(s->sessionControl), std::string(1023 - 10, 'c'));
  // The base would be 16 + 1013 = 1029 characters long, so joining cuts it a second time, to 1023.
  EXPECT_EQ(std::string(s->baseUrl), ("rtsp://cam/live/" + std::string(1013, 'c')).substr(0, 1023));
  ASSERT_EQ(s->mediaCount, 1);
  const SdpMedia& m = *s->firstMedia;
  EXPECT_STREQ(m.mediaType, "videovideovideo");
  EXPECT_STREQ(m.protocol, "RTP/AVP/TCP/UDP");
  EXPECT_STREQ(m.encodingName, "AVERYLONGENCODI");
  EXPECT_EQ(m.clockRate, 90000);
  EXPECT_EQ(m.channels, 2);
  // The prefix a=control: has 10 characters, and with 1013 more the line is exactly 1023 long: the
  // longest one that is read whole.
  EXPECT_EQ(std::string(m.control), std::string(1013, 't'));
  EXPECT_EQ(std::strlen(m.controlUrl), kSdpUrlSize - 1);
}

TEST(Sdp, DescriptionLongerThanTheRawCopyIsParsedWhole) {
  std::string text = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
  while (text.size() < 6000) text += "a=x-filler:" + std::string(200, 'f') + "\r\n";
  text += "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=2\r\n";
  const SdpSessionPtr s = Parse(text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rawLength, static_cast<int>(kSdpRawSize));
  // As a string the raw copy has the full kSdpRawSize characters, so the terminating null needs a
  // byte beyond them.
  EXPECT_EQ(std::string(s->rawSdp), text.substr(0, kSdpRawSize));
  ASSERT_EQ(s->mediaCount, 2);
  EXPECT_STREQ(s->lastMedia->encodingName, "PCMU");
  EXPECT_STREQ(s->lastMedia->controlUrl, "rtsp://cam/live/trackID=2");
  // The offset refers to the whole text. Here it lies beyond the raw copy, so it must not be used
  // as an index into rawSdp without a check against rawLength.
  EXPECT_GT(s->lastMedia->lineOffset, 6000);
}

// A null text, an empty one and a negative length each give a valid session without media instead
// of a null pointer, so callers need to look at mediaCount.
TEST(Sdp, EmptyAndNullTexts) {
  for (const SdpSessionPtr& s : {SdpSessionPtr(ParseSdp(nullptr, nullptr, 10)), SdpSessionPtr(ParseSdp("", "", 0)),
                                 SdpSessionPtr(ParseSdp("v=0", "u", -5))}) {
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mediaCount, 0);
    EXPECT_EQ(s->rawLength, 0);
  }
  // Null is accepted and does nothing.
  FreeSdp(nullptr);
}

// At most max words are made, and the last one takes the rest of the line with its delimiters,
// which keeps the colons of a URL together. Quoted delimiters do not split and the quotes stay in
// the word. A line end stops the split, and a trailing delimiter adds no empty word.
TEST(Sdp, SplitSdpFields) {
  const struct {
    const char* text;
    char delimiter;
    int max;
    std::vector<std::string> words;
  } cases[] = {
      {"video 0 RTP/AVP 96", ' ', 16, {"video", "0", "RTP/AVP", "96"}},
      {"rtpmap:96 H264/90000", ':', 2, {"rtpmap", "96 H264/90000"}},
      {"control:rtsp://cam:554/x", ':', 2, {"control", "rtsp://cam:554/x"}},
      {"a   b\t c", ' ', 8, {"a", "b\t", "c"}},  // blanks after a delimiter only
      {"\"x y\" z", ' ', 8, {"\"x y\"", "z"}},
      {"a b c d e", ' ', 3, {"a", "b", "c d e"}},
      {"a b\r\nc d", ' ', 8, {"a", "b"}},
      {"a b\nc", ' ', 8, {"a", "b"}},
      {"a ", ' ', 8, {"a"}},
      {"", ' ', 8, {}},
      {"abc", ' ', 0, {}},
  };
  for (const auto& c : cases) {
    // The views point into the text of the case and own nothing, so they are turned into strings
    // before the comparison.
    std::vector<std::string_view> words;
    const int n = SplitSdpFields(c.text, std::strlen(c.text), c.delimiter, c.max, words);
    EXPECT_EQ(n, static_cast<int>(c.words.size())) << c.text;
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.text;
  }
}

// Each optional field appears alone and then all of them together, so a wrong skip width can be
// traced to one field. A shape other than 0 is refused, as the layout after it differs.
TEST(Mpeg4VolSize, BitLayouts) {
  const struct {
    const char* name;
    VolShape shape;
    bool ok;
  } cases[] = {
      {"plain", {.width = 352, .height = 288}, true},
      {"layer_identifier", {.layerId = true, .width = 177, .height = 145}, true},
      {"extended_par", {.extendedPar = true, .width = 1282, .height = 722}, true},
      {"control_without_vbv", {.control = true, .width = 640, .height = 480}, true},
      {"control_with_vbv", {.control = true, .vbv = true, .width = 8191, .height = 1}, true},
      {"fixed_rate_25", {.fixedRate = true, .width = 320, .height = 240}, true},
      {"fixed_rate_30000", {.fixedRate = true, .resolution = 30000, .width = 720, .height = 576}, true},
      {"fixed_rate_1", {.fixedRate = true, .resolution = 1, .width = 16, .height = 16}, true},
      {"everything", {true, true, true, true, true, 0, 65535, 1920, 1080}, true},
      {"binary_shape", {.shape = 1, .width = 352, .height = 288}, false},
  };
  for (const auto& c : cases) {
    const auto config = MakeConfig(c.shape);
    // -1 cannot come from a 13-bit field, so a result that was not written is noticed.
    int width = -1, height = -1;
    EXPECT_EQ(GetMpeg4VolSize(config.data(), config.size(), width, height), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(width, int(c.shape.width)) << c.name;
      EXPECT_EQ(height, int(c.shape.height)) << c.name;
    }
    // Every cut inside the VOL fails without reading past the bytes (the 64-bit minimum
    // included); the whole VOL with its padding succeeds.
    for (std::size_t n = 0; n + 4 < config.size(); ++n) {
      const std::vector<std::uint8_t> cut(config.begin(), config.begin() + static_cast<std::ptrdiff_t>(n));
      int w = 0, h = 0;
      // A cut that still parses has to give the full size, not one made from missing bits; for a
      // refused shape no cut may succeed.
      if (GetMpeg4VolSize(cut.data(), cut.size(), w, h)) {
        EXPECT_TRUE(c.ok) << c.name;
        EXPECT_EQ(w, int(c.shape.width)) << c.name << " cut " << n;
      }
    }
  }
}

TEST(Mpeg4VolSize, NoVol) {
  // The cases are no bytes, a bare prefix, other start codes alone, no start code at all, and
  // 0x30, the first value past the VOL range of 0x20 to 0x2F.
  const std::vector<std::uint8_t> cases[] = {
      {},
      {0, 0, 1},
      {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      std::vector<std::uint8_t>(100, 0xFF),
      {0, 0, 1, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
      {0, 0, 1, 0x20, 1, 2, 3, 4},  // a VOL start with fewer than 64 bits after it
  };
  for (const auto& bytes : cases) {
    // Arbitrary nonzero values: a failed call must leave both outputs as they were, so a caller
    // can set defaults beforehand.
    int width = 7, height = 9;
    EXPECT_FALSE(GetMpeg4VolSize(bytes.data(), bytes.size(), width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
  }
  int w = 0, h = 0;
  // The null pointer has to be checked apart from the size, which says 10 here.
  EXPECT_FALSE(GetMpeg4VolSize(nullptr, 10, w, h));
}

// After the VOL start code just the two bytes 00 84 follow, too few for a size. The format object
// exists all the same, so a caller has to test for width and height 0 and not just for null.
TEST(Mpeg4VolSize, UnparsableConfigLeavesZeroSize) {
  const SdpSessionPtr s = Parse(
      "v=0\nm=video 0 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n"
      "a=fmtp:96 profile-level-id=1;config=000001B0F5000001200084\n");
  ASSERT_TRUE(s && s->firstMedia && s->firstMedia->videoFormat);
  EXPECT_EQ(s->firstMedia->videoFormat->width, 0);
  EXPECT_EQ(s->firstMedia->videoFormat->height, 0);
}

// The headers before the first VOP of a stream made by ffmpeg, as an SDP config in upper and
// lower case, give the size that ffprobe reads from the stream.
TEST(Mpeg4VolSize, FfmpegStreamsAtOddSizes) {
  media_test::TempDir dir;
  // None of the sizes is a multiple of 16, so a size rounded to whole macroblocks would fail. The
  // extra options vary the header fields before the size, such as time resolution and aspect
  // ratio.
  const struct {
    const char* size;
    const char* extra;
  } cases[] = {
      {"178x146", ""},
      {"322x242", "-r 30000/1001"},
      {"1282x722", "-aspect 16:9"},
      {"66x34", "-vtag xvid -bf 1"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File(std::string(c.size) + ".m4v");
    // Needs ffmpeg, and ffprobe below, on the path. One frame is enough, as just the headers
    // before it are used.
    RunOrFail(std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=") + c.size +
              ":r=25 -frames:v 1 -c:v mpeg4 " + c.extra + " -f m4v '" + file + "'");
    const std::string probed = RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'");
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d", &width, &height), 2) << probed;
    const std::vector<std::uint8_t> stream = media_test::ReadFile(file);
    std::size_t vop = 0;
    // Stops at the start code 00 00 01 B6 of the first picture. Writing the bound as vop + 3
    // avoids an unsigned underflow on a short file, and the assertion after the loop tells a hit
    // from running out of bytes.
    for (; vop + 3 < stream.size(); ++vop)
      if (stream[vop] == 0 && stream[vop + 1] == 0 && stream[vop + 2] == 1 && stream[vop + 3] == 0xB6) break;
    ASSERT_LT(vop + 3, stream.size()) << c.size;
    const std::vector<std::uint8_t> headers(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(vop));
    // The config is hexadecimal text, and senders differ in its case, so both have to decode to
    // the same bytes.
    for (const bool upper : {false, true}) {
      const SdpSessionPtr s = Parse("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
                                    "a=fmtp:96 profile-level-id=1;config=" +
                                    Hex(headers, upper) + "\r\n");
      ASSERT_TRUE(s && s->firstMedia && s->firstMedia->videoFormat) << c.size;
      EXPECT_EQ(s->firstMedia->videoFormat->width, width) << c.size;
      EXPECT_EQ(s->firstMedia->videoFormat->height, height) << c.size;
    }
  }
}

}  // namespace
