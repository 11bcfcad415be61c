/*
 * Checks the path from SDP text to the stream settings that the conversion works with.
 * CSdpDescription::Parse splits the text into a session part and a list of media, and
 * TakeStreamParameters then chooses the video, picture size and audio from that list. The picture
 * size can come from the hexadecimal config parameter, through HexToBytes and VolPictureSize, or
 * from explicit width and height. A table of cases runs both steps together, while the single
 * tests look at the parsed fields, the header reader and the file reader.
 */
#include "SdpDescription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Mpeg4VolHeader.h"

namespace Mpeg4ToMjpeg {
namespace {

// Visual configuration (VOS, VO and VOL headers, 352 x 288) of
//   ffmpeg -f lavfi -i testsrc2=size=352x288:rate=10 -frames:v 1 -c:v mpeg4 -bf 0
//          -flags +bitexact -f m4v out.m4v
// up to its first GOV header.
constexpr char kConfig352x288[] =
    "000001B001000001B58913000001000000012000C48D8800550B04241443";

// The rtpmap and fmtp lines stay on payload type 96 whatever m says, so passing an m with another
// number makes a description whose lines disagree. The session's own control line comes before the
// m= line, and the track's comes after it.
std::string VideoSdp(const std::string& fmtp, const std::string& rtpmap = "MP4V-ES/90000",
                     const std::string& m = "video 0 RTP/AVP 96") {
  return "v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=rec\r\na=control:*\r\nm=" + m +
         "\r\na=rtpmap:96 " + rtpmap + "\r\na=fmtp:96 " + fmtp + "\r\na=control:track1\r\n";
}

TEST(SdpDescription, ParsesMediaRtpmapFmtpAndControl) {
  const auto d = CSdpDescription::Parse(
      VideoSdp(std::string("profile-level-id=1;CONFIG=") + kConfig352x288) +
      "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n");
  // A control line before the first m= line belongs to the session; later ones belong to the media
  // opened last.
  EXPECT_EQ(d.control, "*");
  ASSERT_EQ(d.media.size(), 2u);
  EXPECT_EQ(d.media[0].name, "video");
  EXPECT_EQ(d.media[0].transport, "RTP/AVP");
  EXPECT_EQ(d.media[0].payloadType, 96);
  EXPECT_EQ(d.media[0].encoding, "MP4V-ES");
  EXPECT_EQ(d.media[0].clockRate, 90000);
  EXPECT_EQ(d.media[0].control, "track1");
  // The text spells the name CONFIG, so finding it as "config" shows that the case was folded.
  ASSERT_NE(d.media[0].Param("config"), nullptr);  // names and values are lower-cased
  EXPECT_EQ(*d.media[0].Param("profile-level-id"), "1");
  // The audio part has no rtpmap line, so its clock rate has to follow from the payload type
  // alone.
  EXPECT_EQ(d.media[1].clockRate, 8000);  // static payload type 0
  EXPECT_EQ(d.media[1].control, "track2");
  EXPECT_FALSE(d.payloadTypeMismatch);
}

TEST(SdpDescription, RtpmapOfAnotherPayloadTypeIsTakenAllTheSame) {
  testing::internal::CaptureStdout();
  // Lines end in a bare line feed here and in CR LF in VideoSdp; the parser has to accept both.
  const auto d = CSdpDescription::Parse("m=video 0 RTP/AVP 96\na=rtpmap:97 MP4V-ES/90000\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sdp err\n");
  EXPECT_TRUE(d.payloadTypeMismatch);
  EXPECT_EQ(d.media.at(0).encoding, "MP4V-ES");
}

TEST(SdpDescription, VolHeaderGivesThePictureSize) {
  const auto bytes = HexToBytes(kConfig352x288);
  // An empty result must stop the test here, since the next line dereferences it.
  ASSERT_TRUE(bytes);
  const auto size = VolPictureSize(bytes->data(), bytes->size());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 352u);
  EXPECT_EQ(size->second, 288u);
  // Every cut of the header is refused without reading past it.
  for (std::size_t n = 0; n < bytes->size() - 1; ++n)
    EXPECT_FALSE(VolPictureSize(bytes->data(), n)) << n;
}

// One row of the table below, filled by position, so the field order must match the rows. The
// label becomes part of the test's name and must therefore be unique and made of letters, digits
// and underscores. A width and height of 0 with refused false means that no size was found; with
// refused true, a size was given but turned down.
struct CStreamCase {
  const char* label;
  std::string sdp;
  bool video;
  unsigned width, height;
  bool refused;
  EAudioKind audio;
};

class StreamParameters : public testing::TestWithParam<CStreamCase> {};

// Runs parsing and selection in one go, so a row fails whichever of the two steps goes wrong.
TEST_P(StreamParameters, TakesWhatTheConversionUses) {
  const CStreamCase& c = GetParam();
  const CStreamParameters p = TakeStreamParameters(CSdpDescription::Parse(c.sdp));
  EXPECT_EQ(p.video, c.video);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.sizeRefused, c.refused);
  EXPECT_EQ(p.audio, c.audio);
}

const std::string kCfg = std::string("config=") + kConfig352x288;

// Width and height override the size from config, and characters other than digits are dropped
// from them: 6x40 gives 640. A bad value refuses the whole size: 99999999999999999999 exceeds 64
// bits, and the valid width of 640 beside it is reported as 0 too. Broken hexadecimal, with a Z or
// an odd count of digits, keeps the video but yields no size and no refusal. The junk row passes
// its length because the text starts with a NUL, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamParameters,
    testing::Values(
        CStreamCase{"config", VideoSdp(kCfg), true, 352, 288, false, EAudioKind::None},
        CStreamCase{"width_height_override", VideoSdp(kCfg + "; width=640;height=480"), true, 640,
                    480, false, EAudioKind::None},
        CStreamCase{"non_digits_ignored", VideoSdp("width=6x40;height=\"480\""), true, 640, 480,
                    false, EAudioKind::None},
        CStreamCase{"lower_case_encoding", VideoSdp(kCfg, "mp4v-es/90000"), true, 352, 288,
                    false, EAudioKind::None},
        CStreamCase{"static_video_type", VideoSdp(kCfg, "MP4V-ES/90000", "video 0 RTP/AVP 26"),
                    false, 0, 0, false, EAudioKind::None},
        CStreamCase{"h264_video", VideoSdp(kCfg, "H264/90000"), false, 0, 0, false,
                    EAudioKind::None},
        CStreamCase{"other_transport", VideoSdp(kCfg, "MP4V-ES/90000", "video 0 RTP/SAVP 96"),
                    false, 0, 0, false, EAudioKind::None},
        CStreamCase{"absurd_width", VideoSdp("width=60000;height=480"), true, 0, 0, true,
                    EAudioKind::None},
        CStreamCase{"overflowing_height", VideoSdp("width=640;height=99999999999999999999"),
                    true, 0, 0, true, EAudioKind::None},
        CStreamCase{"bad_hex_config", VideoSdp("config=000001B0Z1"), true, 0, 0, false,
                    EAudioKind::None},
        CStreamCase{"odd_hex_config", VideoSdp("config=000001B"), true, 0, 0, false,
                    EAudioKind::None},
        CStreamCase{"pcmu", "m=audio 0 RTP/AVP 0\r\n", false, 0, 0, false, EAudioKind::Pcmu},
        CStreamCase{"aac",
                    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000/1\r\n"
                    "a=fmtp:97 streamtype=5; mode=AAC-hbr; config=1408; sizelength=13\r\n",
                    false, 0, 0, false, EAudioKind::Aac},
        CStreamCase{"pcma_is_no_audio", "m=audio 0 RTP/AVP 8\r\n", false, 0, 0, false,
                    EAudioKind::None},
        CStreamCase{"empty", "", false, 0, 0, false, EAudioKind::None},
        CStreamCase{"junk", std::string("\x00=\xff\n=\n\nm=\na=rtpmap:\na=fmtp:\nm=video\n", 35),
                    false, 0, 0, false, EAudioKind::None}),
    [](const testing::TestParamInfo<CStreamCase>& info) { return std::string(info.param.label); });

TEST(SdpDescription, AacConfigBytesAndMpeg4GenericParameters) {
  const auto d = CSdpDescription::Parse(
      "m=audio 0 RTP/AVP 97\na=rtpmap:97 mpeg4-generic/16000/1\n"
      "a=fmtp:97 config=1408;SizeLength=13;IndexLength=3;IndexDeltaLength=3\n");
  const auto p = TakeStreamParameters(d);
  ASSERT_TRUE(p.aacConfig);
  // The four digits 1408 become two bytes, 0x14 and 0x08.
  EXPECT_EQ((*p.aacConfig)[0], 0x14);
  EXPECT_EQ((*p.aacConfig)[1], 0x08);
  // Parameter names written in mixed case are looked up in lower case.
  EXPECT_EQ(*d.media.at(0).Param("sizelength"), "13");
  EXPECT_EQ(*d.media.at(0).Param("indexdeltalength"), "3");
}

TEST(SdpDescription, OnlyTheFirst4096BytesAreRead) {
  namespace fs = std::filesystem;
  // The test needs XDG_RUNTIME_DIR to be set to a folder it can write to.
  const fs::path path = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "long.sdp";
  // The line feeds leave ten bytes below the limit, exactly the length of "m=audio 0 ".
  std::string text(kSdpReadLimit - 10, '\n');
  text += "m=audio 0 RTP/AVP 0\n";  // cut after "m=audio 0 "
  {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary) << text;
  }
  const auto read = ReadSdpFile(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), kSdpReadLimit);
  const auto d = CSdpDescription::Parse(*read);
  ASSERT_EQ(d.media.size(), 1u);
  // The cut removed the payload type, so it stays at -1. Had the whole line been read, type 0
  // would have selected mu-law audio.
  EXPECT_EQ(d.media[0].payloadType, -1);
  EXPECT_EQ(TakeStreamParameters(d).audio, EAudioKind::None);
  EXPECT_FALSE(ReadSdpFile((path.parent_path() / "missing.sdp").string()));
  EXPECT_FALSE(ReadSdpFile(path.parent_path().string()));  // a folder cannot be read
}

}  // namespace
}  // namespace Mpeg4ToMjpeg
