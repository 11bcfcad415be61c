// The stream request composed from the camera-model entries and the motion configuration.
#include "media/base64.h"
#include "mjpegtaker/MotionJpegThreadImpl.h"

#include <gtest/gtest.h>

namespace {

using namespace KestraLib;

// Closes the headers of each expected request; only the post case has text after it. The
// Authorization line has to match the user and password given to CNetworkConfig in the loop below,
// and the Host line carries no port although that config has 8080.
const std::string kTail =
    "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
    "Authorization: Basic dXNlcjpwYXNz\r\nHost: cam.example\r\n\r\n";

struct Case {
  const char* name;
  ParameterMap options;
  CMotionConfig motion;
  std::string request;
};

TEST(BuildRequest, RequestTexts) {
  // The configs differ only in which values they carry, so a case can show what an absent quality,
  // rate or size does to its parameter.
  const CMotionConfig none(L"JPEG", L"Http");
  const CMotionConfig q40(L"JPEG", L"Http", 40, 640, 480);
  const CMotionConfig q75(L"JPEG", L"Http", 75, 640, 480);
  const CMotionConfig q101(L"JPEG", L"Http", 101, 640, 480);
  const CMotionConfig fps(L"JPEG", L"Http", L"7.5");
  const CMotionConfig all(L"JPEG", L"Http", L"7.5", 75, 640, 480);
  // The list picks the first entry whose key is not below the quality: 40 passes 20 and takes
  // 50=mid. 101 is above the last key, so the parameter is left out, while a config with no
  // quality takes low.
  const ParameterMap list{{L"object", L"/video"}, {L"quality", L"q"}, {L"Quality_Format", L"{{20=low,50=mid,100=high}}"}};
  // Formulas work in whole numbers, and the rate is cut before it is used: 7.5 becomes 7, so
  // 1000/[fps] gives 142, not 133, and [fps]*2 gives 14. A missing format acts differently by
  // parameter: quality sends 0, resolution sends an empty value and fps is dropped. Parameters go
  // out as fps, resolution, quality, then OtherParam. In the post case Content-Length 8 counts
  // "q=75&x=y" without the line end that follows it.
  const Case cases[] = {
      {"list_40", list, q40, "GET /video?q=mid HTTP/1.1\r\n" + kTail},
      {"list_101", list, q101, "GET /video HTTP/1.1\r\n" + kTail},
      {"list_absent", list, none, "GET /video?q=low HTTP/1.1\r\n" + kTail},
      {"list_unclosed", {{L"object", L"/v"}, {L"quality", L"q"}, {L"Quality_Format", L"{{20=low"}}, q40,
       "GET /v HTTP/1.1\r\n" + kTail},
      {"list_blanks_and_bad_items", {{L"object", L"/v"}, {L"quality", L"q"}, {L"Quality_Format", L"{{ x , =9, 60 = hi }}"}},
       q40, "GET /v?q= hi HTTP/1.1\r\n" + kTail},
      {"formula_quality", {{L"object", L"/v"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]/2"}}, q75,
       "GET /v?q=37 HTTP/1.1\r\n" + kTail},
      {"empty_quality_format", {{L"object", L"/v"}, {L"quality", L"q"}}, q75, "GET /v?q=0 HTTP/1.1\r\n" + kTail},
      {"fps_formula", {{L"object", L"/v"}, {L"fps", L"f"}, {L"Fps_Format", L"1000/[fps]"}}, fps,
       "GET /v?f=142 HTTP/1.1\r\n" + kTail},
      {"fps_plain", {{L"object", L"/v"}, {L"fps", L"f"}, {L"Fps_Format", L"[fps]"}}, fps, "GET /v?f=7 HTTP/1.1\r\n" + kTail},
      {"fps_without_format", {{L"object", L"/v"}, {L"fps", L"f"}}, fps, "GET /v HTTP/1.1\r\n" + kTail},
      {"resolution", {{L"object", L"/v"}, {L"resolution", L"resolution"}, {L"Resolution_Format", L"[width]x[height]"}},
       q40, "GET /v?resolution=640x480 HTTP/1.1\r\n" + kTail},
      {"resolution_without_format", {{L"object", L"/v"}, {L"resolution", L"r"}}, q40, "GET /v?r= HTTP/1.1\r\n" + kTail},
      {"order_and_other",
       {{L"object", L"/v"}, {L"fps", L"f"}, {L"Fps_Format", L"[fps]*2"}, {L"resolution", L"r"},
        {L"Resolution_Format", L"[width]*[height]"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]"},
        {L"OtherParam", L"a=1&uid=[UID]"}},
       all, "GET /v?f=14&r=640*480&q=75&a=1&uid=UID7 HTTP/1.1\r\n" + kTail},
      {"object_with_question_mark", {{L"object", L"/cgi?a=1"}, {L"OtherParam", L"b=2"}}, none,
       "GET /cgi?a=1?b=2 HTTP/1.1\r\n" + kTail},
      {"post", {{L"type", L"post"}, {L"object", L"/v"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]"},
                {L"OtherParam", L"x=y"}},
       q75, "POST /v HTTP/1.1\r\nContent-Length: 8\r\n" + kTail + "q=75&x=y\r\n"},
      {"get_any_case", {{L"type", L"gEt"}, {L"object", L"/v"}}, none, "GET /v HTTP/1.1\r\n" + kTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNetworkConfig network(L"cam.example", 8080, L"user", L"pass");
    CMotionJpegThread::Impl impl(network, c.motion, nullptr);
    // Set before BuildRequest so that [UID] in the order_and_other case has a fixed replacement.
    impl.m_strUID = L"UID7";
    EXPECT_EQ(impl.BuildRequest(c.options), c.request);
  }
}

TEST(BuildRequest, CredentialsAreAlwaysSentAndHaveNoLengthLimit) {
  const CMotionConfig none(L"JPEG", L"Http");
  {
    // With both parts empty the joined text is just the colon, and the header must still be sent.
    CMotionJpegThread::Impl impl(CNetworkConfig(L"h", 80, L"", L""), none, nullptr);
    EXPECT_NE(impl.BuildRequest({{L"object", L"/v"}}).find("Authorization: Basic Og==\r\n"), std::string::npos);
  }
  // Long enough that a fixed-size buffer would show: 3002 joined bytes encode to 4004 characters.
  const std::wstring longPassword(3000, L'p');
  CMotionJpegThread::Impl impl(CNetworkConfig(L"h", 80, L"u", longPassword), none, nullptr);
  const std::string joined = "u:" + std::string(3000, 'p');
  EXPECT_EQ(impl.Credentials(), Base64Encode(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()));
}

TEST(BuildRequest, UidRule) {
  struct UidCase {
    std::string uid;
    bool usable;
  };
  // Accepted UIDs hold only visible ASCII characters; empty text, blanks, control characters, 0x7F
  // and bytes above it are refused.
  const UidCase cases[] = {{"abc123", true}, {"A-Z_~!", true}, {"", false},       {"a b", false},
                           {"a\nb", false},  {"a\rb", false},  {"\x7f", false},   {"caf\xc3\xa9", false},
                           {"\t", false}};
  for (const UidCase& c : cases) EXPECT_EQ(CMotionJpegThread::Impl::IsUsableUid(c.uid), c.usable) << c.uid;
}

}  // namespace
