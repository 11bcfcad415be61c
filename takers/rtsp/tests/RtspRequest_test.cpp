// The RTSP requests byte for byte (OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN and the Elmo
// TEARDOWN), the two Base64 forms, Basic authorization and the DESCRIBE query of the camera
// model's parameters.
#include "rtsp/RtspMulticastThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KestraLib::CAudioConfig;
using KestraLib::CMotionConfig;
using KestraLib::CNetworkConfig;

// The port 80 does not appear in the request URLs expected below.
const CNetworkConfig kNetwork(L"192.168.0.10", 80, L"admin", L"pass");
constexpr char kAuth[] = "Authorization: Basic YWRtaW46cGFzcw==\r\n";  // admin:pass

// Makes an object that is neither started nor connected, with the path and CSeq set by hand.
// SetModelParameters is not called here; a test that needs parameters calls it after setting the
// path.
std::unique_ptr<CRtspMulticastThread> MakeThread(const CMotionConfig& motion = CMotionConfig(L"H264", L"RTP"),
                                                 const CNetworkConfig& network = kNetwork) {
  auto thread = std::make_unique<CRtspMulticastThread>(network, motion, nullptr, CAudioConfig(), nullptr);
  thread->m_strObjectPath = "/live/ch1";
  thread->m_nCSeq = 1;
  return thread;
}

// Compares whole requests, header order and blanks included. The four objects have their own CSeq
// counters, so only the rows of the same object depend on each other.
TEST(RtspRequest, GoldenTable) {
  auto unicast = MakeThread();
  auto multicast = MakeThread();
  multicast->SetModelParameters({{L"multicast", L"TRUE"}}, 3);
  // The multicast rows make sense only if "TRUE" in capitals was taken as true, so the test stops
  // here if it wasn't.
  ASSERT_TRUE(multicast->m_bMulticast);
  auto elmo = MakeThread();
  // With this flag TEARDOWN ignores the control and names the stream, leaves out User-Agent and
  // puts Session before Authorization.
  elmo->m_bElmoTeardown = true;
  auto queried = MakeThread();
  queried->SetModelParameters({{L"OtherParam", L"codec=h264"}}, 1);

  const struct {
    const char* name;
    // Built while the table is initialized, from top to bottom, so a new row for an object raises
    // the CSeq expected in its later rows.
    std::string request;
    std::string expected;
  } cases[] = {
      {"options", unicast->BuildOptionsRequest(""),
       std::string("OPTIONS rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kAuth + "\r\n"},
      {"options_with_session", unicast->BuildOptionsRequest("A1B2;x"),
       std::string("OPTIONS rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kAuth + "Session: A1B2;x\r\n\r\n"},
      {"describe", unicast->BuildDescribeRequest(),
       std::string("DESCRIBE rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: BinaryTaker\r\n"
                   "Accept: application/sdp\r\n") + kAuth + "\r\n"},
      {"describe_with_query", queried->BuildDescribeRequest(),
       std::string("DESCRIBE rtsp://192.168.0.10/live/ch1?codec=h264 RTSP/1.0\r\nCSeq: 1\r\n"
                   "User-Agent: BinaryTaker\r\nAccept: application/sdp\r\n") + kAuth + "\r\n"},
      {"setup_relative_unicast", unicast->BuildSetupRequest("trackID=1", "", 15000),
       std::string("SETUP rtsp://192.168.0.10/live/ch1/trackID=1 RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;unicast;client_port=15000-15001\r\n") + kAuth + "\r\n"},
      {"setup_absolute_unicast_with_session", unicast->BuildSetupRequest(" rtsp://10.0.0.1/a/track2 ", "S9", 15020),
       std::string("SETUP  rtsp://10.0.0.1/a/track2  RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;unicast;client_port=15020-15021\r\n") + kAuth + "Session: S9\r\n\r\n"},
      {"setup_eight_characters_capitals", unicast->BuildSetupRequest("RTSP://x", "", 2),
       std::string("SETUP RTSP://x RTSP/1.0\r\nCSeq: 6\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;unicast;client_port=2-3\r\n") + kAuth + "\r\n"},
      {"setup_seven_characters_relative", unicast->BuildSetupRequest("RTSP://", "", 2),
       std::string("SETUP rtsp://192.168.0.10/live/ch1/RTSP:// RTSP/1.0\r\nCSeq: 7\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;unicast;client_port=2-3\r\n") + kAuth + "\r\n"},
      {"setup_relative_multicast", multicast->BuildSetupRequest("trackID=2", "", 16000),
       std::string("SETUP rtsp://192.168.0.10/live/ch1/trackID=2 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;multicast;client_port=16000-16001\r\n") + kAuth + "\r\n"},
      {"setup_absolute_multicast", multicast->BuildSetupRequest("rtsp://cam/x/trackID=1", "M1", 16002),
       std::string("SETUP rtsp://cam/x/trackID=1 RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: BinaryTaker\r\n"
                   "Transport: RTP/AVP;multicast;client_port=16002-16003\r\n") + kAuth + "Session: M1\r\n\r\n"},
      {"play_relative_names_the_stream", unicast->BuildPlayRequest("trackID=1", "S9"),
       std::string("PLAY rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 8\r\nUser-Agent: BinaryTaker\r\n") + kAuth +
           "Session: S9\r\n\r\n"},
      {"play_absolute", unicast->BuildPlayRequest("rtsp://cam/x/trackID=1 ", "S9"),
       std::string("PLAY rtsp://cam/x/trackID=1  RTSP/1.0\r\nCSeq: 9\r\nUser-Agent: BinaryTaker\r\n") + kAuth +
           "Session: S9\r\n\r\n"},
      {"play_empty_session_still_has_the_line", unicast->BuildPlayRequest("t", ""),
       std::string("PLAY rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 10\r\nUser-Agent: BinaryTaker\r\n") + kAuth +
           "Session: \r\n\r\n"},
      {"teardown_relative", unicast->BuildTeardownRequest("trackID=1", "S9"),
       std::string("TEARDOWN rtsp://192.168.0.10/live/ch1/trackID=1 RTSP/1.0\r\nCSeq: 11\r\n"
                   "User-Agent: BinaryTaker\r\n") + kAuth + "Session: S9\r\n\r\n"},
      {"teardown_absolute", unicast->BuildTeardownRequest("rtsp://cam/x/trackID=1", "S9"),
       std::string("TEARDOWN rtsp://cam/x/trackID=1 RTSP/1.0\r\nCSeq: 12\r\nUser-Agent: BinaryTaker\r\n") + kAuth +
           "Session: S9\r\n\r\n"},
      // TEARDOWN tests the control untrimmed: a leading blank makes it relative.
      {"teardown_untrimmed_is_relative", unicast->BuildTeardownRequest(" rtsp://cam/x", "S9"),
       std::string("TEARDOWN rtsp://192.168.0.10/live/ch1/ rtsp://cam/x RTSP/1.0\r\nCSeq: 13\r\n"
                   "User-Agent: BinaryTaker\r\n") + kAuth + "Session: S9\r\n\r\n"},
      {"teardown_elmo", elmo->BuildTeardownRequest("rtsp://cam/x/trackID=1", "E7"),
       std::string("TEARDOWN rtsp://192.168.0.10/live/ch1 RTSP/1.0\r\nCSeq: 1\r\nSession: E7\r\n") + kAuth + "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request, c.expected) << c.name;
}

TEST(RtspRequest, ObjectPathTakesTheSize) {
  auto sized = MakeThread(CMotionConfig(L"H264", L"RTP", 50, 640, 480));
  // The width stands twice to check that every occurrence is replaced. The path must be set before
  // SetModelParameters, which rewrites it in place.
  sized->m_strObjectPath = "/v/[width]x[height]/[width]";
  sized->SetModelParameters({}, 1);
  EXPECT_EQ(sized->m_strObjectPath, "/v/640x480/640");
  EXPECT_FALSE(sized->m_bMulticast);
  auto unsized = MakeThread();
  unsized->m_strObjectPath = "/v/[width]x[height]";
  // Passes the object's own map back to it, so SetModelParameters has to work when its argument is
  // the member that it fills.
  unsized->SetModelParameters(unsized->m_parameters, 2);
  // A size that was never set is written as -1, not left out.
  EXPECT_EQ(unsized->m_strObjectPath, "/v/-1x-1");
  EXPECT_EQ(unsized->m_nMediaMode, 2);
}

TEST(RtspRequest, Authorization) {
  // The colon stays when the password is empty: "user:" is five bytes, which gives eight
  // characters with one padding sign.
  EXPECT_EQ(MakeThread(CMotionConfig(), CNetworkConfig(L"h", 554, L"user", L""))->MakeBasicAuthorization(),
            "Authorization: Basic dXNlcjo=\r\n");
  // With both parts empty the colon alone is encoded, and the header is still sent.
  EXPECT_EQ(MakeThread(CMotionConfig(), CNetworkConfig(L"h", 554, L"", L""))->MakeBasicAuthorization(),
            "Authorization: Basic Og==\r\n");
  // Wide credentials go as UTF-8: "ü:é" is C3 BC 3A C3 A9.
  EXPECT_EQ(MakeThread(CMotionConfig(), CNetworkConfig(L"h", 554, L"\u00fc", L"\u00e9"))->MakeBasicAuthorization(),
            "Authorization: Basic w7w6w6k=\r\n");
}

// The wide form breaks lines after 76 characters and leaves out the padding; the string form does
// neither. The string form serves as the reference for the characters themselves.
TEST(RtspRequest, Base64Forms) {
  std::vector<std::uint8_t> bytes(200);
  // The factor 7 is odd, so the 200 values modulo 256 are all different and a misplaced group
  // would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string line57 = Base64EncodeString(std::string(bytes.begin(), bytes.begin() + 57));
  // 57 bytes are 19 groups of three, and 19 times 4 is 76 characters, exactly one full line.
  ASSERT_EQ(line57.size(), 76u);
  const std::wstring wide57(line57.begin(), line57.end());
  const std::string padded58 = Base64EncodeString(std::string(bytes.begin(), bytes.begin() + 58));

  EXPECT_EQ(Base64EncodeToWide(bytes.data(), 0), L"");
  // A null pointer gives an empty string even with a length above zero.
  EXPECT_EQ(Base64EncodeToWide(nullptr, 5), L"");
  EXPECT_EQ(Base64EncodeToWide(reinterpret_cast<const std::uint8_t*>("abc"), 3), L"YWJj");
  // A full line gets its CR LF even when nothing follows it.
  EXPECT_EQ(Base64EncodeToWide(bytes.data(), 57), wide57 + L"\r\n");
  // 58 bytes: the line, CR LF, and the 2 characters of the last byte without padding.
  const std::wstring tail(padded58.begin() + 76, padded58.begin() + 78);
  EXPECT_EQ(Base64EncodeToWide(bytes.data(), 58), wide57 + L"\r\n" + tail);
  EXPECT_EQ(padded58.substr(78), "==");
  EXPECT_EQ(Base64EncodeToWide(reinterpret_cast<const std::uint8_t*>("ab"), 2), L"YWI");
  // 120 bytes: two full lines (each with CR LF) and 2 groups after them.
  const std::wstring two = Base64EncodeToWide(bytes.data(), 120);
  // 120 bytes are 57 + 57 + 6, so 76 + 2 + 76 + 2 + 8 = 164 characters, and the second break
  // starts at 76 + 2 + 76 = 154.
  EXPECT_EQ(two.size(), 76u + 2 + 76 + 2 + 8);
  EXPECT_EQ(two.substr(76, 2), L"\r\n");
  EXPECT_EQ(two.substr(154, 2), L"\r\n");
  std::wstring joined;
  for (wchar_t c : two)
    if (c != L'\r' && c != L'\n') joined += c;
  // 120 is divisible by three, so the string form has no padding here and the two must agree once
  // the breaks are taken out.
  const std::string standard = Base64EncodeString(std::string(bytes.begin(), bytes.begin() + 120));
  EXPECT_EQ(joined, std::wstring(standard.begin(), standard.end()));

  EXPECT_EQ(Base64EncodeString(""), "");
  EXPECT_EQ(Base64EncodeString("abc"), "YWJj");
  // 58 bytes give 80 characters, past the 76 where the wide form would break.
  EXPECT_EQ(Base64EncodeString(std::string(58, 'x')).find('\n'), std::string::npos);
}

TEST(RtspRequest, DescribeQueryTable) {
  // The first limit not below the quality decides: 50 is above 30 and within 60, so mid; 100 still
  // gives high; 101 is past the last limit and gives nothing. The uneven blanks check that the
  // items are trimmed.
  const std::wstring thresholds = L"{{ 30=low, 60=mid ,100=high }}";
  const struct {
    const char* name;
    // The size, quality and rate may each be missing. A quality of -1 counts as unset and not as a
    // value below 30, so no quality part is written.
    CMotionConfig motion;
    // The plain key, such as "quality", holds the name the camera expects, and the matching format
    // key says how the value is made. A list in double braces is looked up; other text is
    // calculated after the placeholder is replaced.
    CRtspMulticastThread::ParameterMap parameters;
    // The parts come in the order rate, resolution, quality, OtherParam, joined by an ampersand.
    // Calculation is in fractions and cut only at the end: 100 - 70/3 = 76.67 gives 76, where
    // whole-number division would give 77, and 0 - 29.97/2 = -14.985 gives -14. A missing
    // resolution format still writes "size=", but an empty rate format drops its part.
    const char* query;
  } cases[] = {
      {"quality_50_mid", CMotionConfig(L"H264", L"RTP", 50, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", thresholds}}, "q=mid"},
      {"quality_100_high", CMotionConfig(L"H264", L"RTP", 100, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", thresholds}}, "q=high"},
      {"quality_101_nothing", CMotionConfig(L"H264", L"RTP", 101, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", thresholds}}, ""},
      {"quality_unset_nothing", CMotionConfig(L"H264", L"RTP", -1, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", thresholds}}, ""},
      {"quality_absent_nothing", CMotionConfig(L"H264", L"RTP"),
       {{L"quality", L"q"}, {L"Quality_Format", thresholds}}, ""},
      {"thresholds_without_end", CMotionConfig(L"H264", L"RTP", 10, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", L"{{30=low"}}, ""},
      {"thresholds_empty", CMotionConfig(L"H264", L"RTP", 10, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", L"{{}}"}}, ""},
      {"threshold_item_without_equals_skipped", CMotionConfig(L"H264", L"RTP", 10, 640, 480),
       {{L"quality", L"q"}, {L"Quality_Format", L"{{=a,40,50=b}}"}}, "q=b"},
      {"quality_expression", CMotionConfig(L"H264", L"RTP", 70, 640, 480),
       {{L"quality", L"Q"}, {L"Quality_Format", L"100-[quality]/3"}}, "Q=76"},
      {"fps_times_1000", CMotionConfig(L"H264", L"RTP", L"15"), {{L"fps", L"rate"}, {L"Fps_Format", L"[fps]*1000"}},
       "rate=15000"},
      {"fps_truncated_toward_zero", CMotionConfig(L"H264", L"RTP", L"29.97"),
       {{L"fps", L"r"}, {L"Fps_Format", L"0-[fps]/2"}}, "r=-14"},
      {"fps_format_empty", CMotionConfig(L"H264", L"RTP", L"15"), {{L"fps", L"rate"}, {L"Fps_Format", L""}}, ""},
      {"fps_without_rate", CMotionConfig(L"H264", L"RTP"), {{L"fps", L"rate"}, {L"Fps_Format", L"[fps]"}}, ""},
      {"resolution_without_format", CMotionConfig(L"H264", L"RTP", 50, 640, 480), {{L"resolution", L"size"}},
       "size="},
      {"resolution_format", CMotionConfig(L"H264", L"RTP", 50, 640, 480),
       {{L"resolution", L"size"}, {L"Resolution_Format", L"[width]x[height]"}}, "size=640x480"},
      {"resolution_without_size", CMotionConfig(L"H264", L"RTP"),
       {{L"resolution", L"size"}, {L"Resolution_Format", L"[width]x[height]"}}, ""},
      {"everything_in_order", CMotionConfig(L"H264", L"RTP", L"10", 60, 320, 240),
       {{L"fps", L"f"},
        {L"Fps_Format", L"[fps]"},
        {L"resolution", L"r"},
        {L"Resolution_Format", L"[width]*[height]"},
        {L"quality", L"q"},
        {L"Quality_Format", thresholds},
        {L"OtherParam", L"a=1&b=2"}},
       "f=10&r=320*240&q=mid&a=1&b=2"},
      {"other_alone", CMotionConfig(), {{L"OtherParam", L"x"}}, "x"},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that no parameter of an earlier row is left over.
    auto thread = MakeThread(c.motion);
    thread->SetModelParameters(c.parameters, 1);
    // The query comes without its question mark; BuildDescribeRequest puts that in front when it
    // adds the query to the URL.
    EXPECT_EQ(thread->BuildDescribeQuery(), c.query) << c.name;
  }
}

}  // namespace
