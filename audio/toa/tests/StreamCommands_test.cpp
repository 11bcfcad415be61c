// The stream's start and stop commands, byte for byte.
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "net/SocketHelpers.h"
#include "toa/RtspMotionAudioThread.h"
#include "toa/RtspMulticastThread.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const char kHeaders[] = " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\nHost: 192.0.2.9\r\n\r\n";

// Built at run time, because the tag and ip come from the machine that runs the test and cannot be
// written as constants.
std::string Identity() { return "tag=" + GetLocalMacAddress() + "&ip=" + GetLocalHostAddress(); }

TEST(StreamCommands, StartQueryByTypeAndResolution) {
  struct Case {
    int flags;
    int width, height;  // 0: no resolution
    const char* type;
    const char* resolution;
  };
  // Bit 1 gives m, bit 2 gives a and bit 4 gives b: 5 is 1 + 4 and expects m+b. Without bit 1 only
  // the exact value 2 gives a; 0, 4 and 6 fall back to m. The sized rows expect half for 240
  // lines, mid for 352 x 288 and full for 480 and 576 lines.
  const Case cases[] = {
      {1, 0, 0, "m", nullptr},        {2, 0, 0, "a", nullptr},         {3, 0, 0, "m+a", nullptr},
      {5, 0, 0, "m+b", nullptr},      {7, 0, 0, "m+a+b", nullptr},     {4, 0, 0, "m", nullptr},
      {6, 0, 0, "m", nullptr},        {0, 0, 0, "m", nullptr},         {1, 720, 240, "m", "half"},
      {1, 704, 480, "m", "full"},     {3, 352, 288, "m+a", "mid"},     {1, 720, 576, "m", "full"},
  };
  for (const Case& c : cases) {
    // Without a width the motion config keeps its default size, and the query must then leave out
    // mresolution.
    const KestraLib::CMotionConfig motion =
        c.width > 0 ? KestraLib::CMotionConfig(L"Mpeg4", L"Rtp", L"30", c.width, c.height) : KestraLib::CMotionConfig(L"Mpeg4", L"Rtp");
    toa::CRtspMulticastThread stream(KestraLib::CNetworkConfig(L"192.0.2.9", 80, L"user", L"pass"), motion,
                                     KestraLib::CAudioConfig());
    stream.SetStreamParameters(c.flags, {}, "1234-5678-9012");
    std::string expected = "GET /startstream.cgi?callid=1234-5678-9012&" + Identity() +
                           "&port=0&session=manual&type=" + c.type +
                           "&mport=0&aport=0&lifecheck=on&id=dXNlcjpwYXNz";
    if (c.resolution != nullptr) expected += std::string("&mresolution=") + c.resolution;
    EXPECT_EQ(stream.BuildStartStreamQuery(c.flags), expected + kHeaders) << c.flags << " " << c.width;
    // The stop repeats the callid, tag and id of the start but carries no ip, ports or type.
    EXPECT_EQ(stream.BuildStopStreamQuery(),
              "GET /stopstream.cgi?callid=1234-5678-9012&tag=" + GetLocalMacAddress() + "&id=dXNlcjpwYXNz" + kHeaders);
  }
}

TEST(StreamCommands, LongCredentialsGiveOneLineEscaped) {
  // 28 + 1 + 31 = 60 characters (80 Base64 characters); "+", "/" and "=" are escaped.
  const std::wstring user(28, L'u'), password = L"p?>p?>p?>p?>p?>p?>p?>p?>p?>p?>p?";
  toa::CRtspMulticastThread stream(KestraLib::CNetworkConfig(L"192.0.2.9", 80, user, password),
                                   KestraLib::CMotionConfig(L"Mpeg4", L"Rtp"), KestraLib::CAudioConfig());
  stream.SetStreamParameters(1, {}, "0000-0000-0000");
  const std::string request = stream.BuildStartStreamQuery(1);
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::size_t at = line.find("&id=") + 4;
  // The id is the last parameter here, as no resolution is configured, so it runs up to the space
  // before HTTP/1.1.
  const std::string id = line.substr(at, line.find(' ', at) - at);
  // Base64 encoders that wrap their output do so after 64 or 76 characters, so an id this long
  // would show a wrap as an escaped line end.
  EXPECT_EQ(id.find("%0a"), std::string::npos);
  EXPECT_EQ(id.find("%0d"), std::string::npos);
  EXPECT_GE(id.size(), 80u);
  for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '%') << id;
  // The stop command carries the same id.
  EXPECT_NE(stream.BuildStopStreamQuery().find("&id=" + id + " "), std::string::npos);
}

TEST(StreamCommands, CallIdsAreTwelveDigits) {
  std::mt19937 generator(7);
  const std::string id = toa::MakeToaCallId(generator);
  ASSERT_EQ(id.size(), 14u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 9)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])));
  }
  // Holds only if the call advances the caller's generator; working on a copy would repeat the
  // first id.
  EXPECT_NE(toa::MakeToaCallId(generator), id);
}

}  // namespace
