// The HTTP-commanded takers' command texts and reply readings, for both builds.
#include "commanded/PanasonicCommands.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

namespace {

using panasonic::Build;
using panasonic::CCommands;
using panasonic::Medium;

// Expected header for the login "user" and "pw" that each CCommands here is built with. The same
// token appears again in the expected command URL below, so a change of login must change both. It
// holds one CRLF; the extra "\r\n" added after it in the expectations ends the header block.
constexpr const char* kAuth = "Authorization: Basic dXNlcjpwdw==\r\n";

// Reads the set at quality 90001, so keys ending in _90001 take precedence over plain ones. Tests
// needing other values change the returned copy.
panasonic::CommandSet Set(bool multicast) {
  // obj_getuid_90001 is present but empty, which must count the same as absent. There is no audio
  // path, so audio requests come out empty.
  const std::map<std::wstring, std::wstring> map{
      {L"multicast", multicast ? L"True" : L"false"}, {L"type", L"get"},     {L"obj_video", L"/nphMotionJpeg"},
      {L"start", L"Start=1"},      {L"start_90001", L"Start=hd"},            {L"stop", L"Stop=1"},
      {L"uid", L"UID=[uid]"},      {L"port", L"Port=[port]"},                {L"OtherParam", L"a=[authentication]&ip=[ip]"},
      {L"obj_keepalive_video", L"/keep?UID=[uid]"}, {L"obj_getuid", L"/uid"}, {L"obj_getuid_90001", L""}};
  return panasonic::ReadCommandSet(map, 90001, Build::H264);
}

TEST(PanasonicCommands, QualitySuffixedKeysAndTheirFallback) {
  const auto set = Set(false);
  EXPECT_EQ(set.start, "Start=hd");  // start_90001
  EXPECT_EQ(set.objGetUid, "/uid");  // obj_getuid_90001 empty: the plain key
  EXPECT_EQ(set.stop, "Stop=1");
  // The map has no such key, so this is the default.
  EXPECT_EQ(set.getWidthKeyEnd, "\n");
  const std::map<std::wstring, std::wstring> low{{L"start", L"a"}, {L"start_80", L"b"}};
  EXPECT_EQ(panasonic::ReadCommandSet(low, 80, Build::H264).start, "a");  // 80 is no stream number
}

TEST(PanasonicCommands, RequestTexts) {
  const CCommands unicast(Set(false), Build::H264, "cam", "user", "pw");
  EXPECT_EQ(unicast.BuildQueryRequest("/uid"),
            std::string("GET /uid HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: cam\r\n") + kAuth + "\r\n");
  EXPECT_EQ(unicast.BuildKeepAlive(Medium::Video, "ab"), unicast.BuildQueryRequest("/keep?UID=ab"));
  EXPECT_EQ(unicast.BuildKeepAlive(Medium::Audio, "ab"), "");
  // The query order is start, uid, port, then OtherParam, with the bracketed placeholders filled
  // in.
  EXPECT_EQ(unicast.BuildCommandUrl(Medium::Video, 50000, "ab", "127.0.0.1"),
            std::string("GET /nphMotionJpeg?Start=hd&UID=ab&Port=50000&a=dXNlcjpwdw==&ip=127.0.0.1 HTTP/1.1\r\n"
                        "Accept-Encoding: gzip, deflate\r\nHost: cam\r\n") +
                kAuth + "\r\n");
  EXPECT_EQ(unicast.BuildCommandUrl(Medium::Audio, 50000, "ab", "127.0.0.1"), "");  // no path

  // Multicast: no port item in the start; the stop has three parts joined by "&".
  const CCommands multicast(Set(true), Build::H264, "cam", "user", "pw");
  const std::string start = multicast.BuildCommandUrl(Medium::Video, 50000, "ab", "127.0.0.1");
  EXPECT_EQ(start.find("Port="), std::string::npos) << start;
  const std::string stop = multicast.BuildStopCommand(Medium::Video, 50000, "ab");
  // rfind with position 0 tests for a prefix, so the headers after the request line are not
  // compared. Unlike the start command, the stop leaves [authentication] and [ip] as written.
  EXPECT_EQ(stop.rfind("GET /nphMotionJpeg?Stop=1&UID=ab&Port=50000&a=[authentication]&ip=[ip] HTTP/1.1\r\n", 0), 0u)
      << stop;
  auto bare = Set(true);
  bare.stop.clear();
  bare.uid.clear();
  bare.otherParam.clear();
  // Empty stop and uid parts keep their separators, giving "&&Port=9", while an empty otherParam
  // adds no trailing "&".
  const std::string three = CCommands(bare, Build::H264, "cam", "user", "pw").BuildStopCommand(Medium::Video, 9, "");
  EXPECT_EQ(three.rfind("GET /nphMotionJpeg?&&Port=9 HTTP/1.1\r\n", 0), 0u) << three;
}

TEST(PanasonicCommands, MethodsAndTheOlderBuildsHeaderLines) {
  auto set = Set(false);
  set.otherParam.clear();
  set.uid.clear();
  set.type = "Post";
  // The method match ignores case, and the query moves into the body. Content-Length 15 is
  // "Start=hd" (8) plus "&" (1) plus "Port=7" (6), without the closing CRLF. Here an empty uid is
  // dropped together with its separator.
  EXPECT_EQ(CCommands(set, Build::H264, "cam", "user", "pw").BuildCommandUrl(Medium::Video, 7, "", ""),
            std::string("POST /nphMotionJpeg HTTP/1.1\r\nContent-Length: 15\r\nAccept-Encoding: gzip, deflate\r\n"
                        "Host: cam\r\n") +
                kAuth + "\r\nStart=hd&Port=7\r\n");
  set.type = "PUT";
  const std::string other = CCommands(set, Build::Older, "cam", "user", "pw").BuildCommandUrl(Medium::Video, 7, "", "");
  EXPECT_EQ(other, std::string("POST /nphMotionJpeg HTTP/1.1\r\nContent-Length: 15\r\nAccept-Encoding: gzip, "
                               "deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n") +
                       kAuth + "\r\n");
  EXPECT_EQ(other.find("Host:"), std::string::npos);
}

TEST(PanasonicCommands, OlderBuildKeysAndSourceMask) {
  // One map goes to both builds: the older one ignores the multicast and mladd keys, while H264
  // reads the latter.
  const std::map<std::wstring, std::wstring> map{{L"multicast", L"true"}, {L"CtrlRTPSourceIPAddr", L"3"},
                                                 {L"getvideo_mladd_key_start", L"addr="}};
  const auto older = panasonic::ReadCommandSet(map, -1, Build::Older);
  EXPECT_FALSE(older.multicast);
  EXPECT_EQ(older.getVideoMladdKeyStart, "");
  EXPECT_EQ(older.ctrlRtpSourceIpAddr, 3);
  EXPECT_EQ(panasonic::ReadCommandSet(map, -1, Build::H264).getVideoMladdKeyStart, "addr=");
}

TEST(PanasonicCommands, UidByPerlExpression) {
  const std::string pattern = R"(UID=(\w+)\n)";
  // \w+ cannot match a CR, so this passes only if the reply's CRLF is reduced to LF before
  // matching.
  EXPECT_EQ(CCommands::ExtractUid("\xEF\xBB\xBFStatus=OK\r\nUID=4f2a\r\n", pattern), "4f2a");
  EXPECT_EQ(CCommands::ExtractUid("UID=4f2a\n", R"(UID=(\w+)\\n)"), "4f2a");  // "\\n" is LF
  // The literal is split because \x would otherwise take "cd" as further hex digits. The pattern
  // does match, but the captured control character makes the result empty.
  EXPECT_EQ(CCommands::ExtractUid("UID=ab\x01" "cd\n", R"(UID=([^\n]+)\n)"), "");  // fails the uid rule
  EXPECT_EQ(CCommands::ExtractUid("nothing", pattern), "");
  // A malformed pattern throws to the caller, whereas a reply without a match just gives an empty
  // string.
  EXPECT_THROW(CCommands::ExtractUid("UID=1", "UID=(("), boost::regex_error);
}

TEST(PanasonicCommands, ReadsBetweenKeys) {
  bool found = false;
  EXPECT_EQ(CCommands::ReadBetween("w=640\r\n", "w=", "\r\n", &found), "640");
  EXPECT_TRUE(found);
  // With the end key missing, the value runs to the end of the text and still counts as found.
  EXPECT_EQ(CCommands::ReadBetween("w=640", "w=", "\n", &found), "640");
  // found is still true from the previous call, so the check below proves that a failed read
  // resets it.
  EXPECT_EQ(CCommands::ReadBetween("w=640", "", "\n", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(CCommands::ReadBetween("x", "w=", "\n", &found), "");
  EXPECT_FALSE(found);
}

}  // namespace
