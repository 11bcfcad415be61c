// The Sx command texts and reply readings: request tables and the value readers' cases.
#include "commanded/SxCommands.h"

#include <gtest/gtest.h>

namespace {

using panasonicsx::CSxCommands;
using panasonicsx::Medium;
using panasonicsx::SxCommandSet;

// Base64 of "admin:se cret" and its URL-escaped form.
constexpr const char* kAuthLine = "Authorization: Basic YWRtaW46c2UgY3JldA==\r\n";
constexpr const char* kCommonLines =
    "Host: 127.0.0.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";

CSxCommands Make(SxCommandSet set) { return CSxCommands(std::move(set), "127.0.0.1", "admin", "se cret"); }

TEST(SxCommands, ReadsTheCommandSetWithDefaults) {
  const std::map<std::wstring, std::wstring> map{{L"multicast", L"TRUE"}, {L"obj_video", L"/cgi/video"},
                                                 {L"getuid_key_start", L"UID="}};
  const SxCommandSet set = panasonicsx::ReadSxCommandSet(map);
  EXPECT_TRUE(set.multicast);
  EXPECT_EQ(set.type, "GET");
  EXPECT_EQ(set.objVideo, "/cgi/video");
  EXPECT_EQ(set.getUidKeyStart, "UID=");
  EXPECT_EQ(set.getUidKeyEnd, "\n");
  EXPECT_EQ(set.getWidthKeyEnd, "\n");
  EXPECT_EQ(set.getVideoPortKeyEnd, "");
}

TEST(SxCommands, QueryRequest) {
  const CSxCommands commands = Make({});
  EXPECT_EQ(commands.BuildQueryRequest(""), "");
  EXPECT_EQ(commands.BuildQueryRequest("/cgi/uid"),
            std::string("GET /cgi/uid HTTP/1.1\r\n") + kCommonLines + kAuthLine + "\r\n");
}

struct CommandCase {
  const char* name;
  std::string type, start, uid, port, other, objVideo;
  std::string expected;  // "" for no command
};

class SxCommandUrl : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SxCommandUrl, BuildsTheStartCommand) {
  const CommandCase& c = GetParam();
  SxCommandSet set;
  set.type = c.type;
  set.start = c.start;
  set.uid = c.uid;
  set.port = c.port;
  set.otherParam = c.other;
  set.objVideo = c.objVideo;
  set.objAudio = "/audio";
  EXPECT_EQ(Make(set).BuildCommandUrl(Medium::Video, 50000, "U1", "127.0.0.1"), c.expected);
}

const std::string kTail = std::string(kCommonLines) + kAuthLine + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, SxCommandUrl,
    ::testing::Values(
        CommandCase{"GetLowerCase", "get", "s=1", "id=[uid]", "", "o=2", "/v", "GET /v?s=1&id=U1&o=2 HTTP/1.1\r\n" + kTail},
        CommandCase{"GetWithoutQuery", "GET", "", "", "", "", "/v", "GET /v HTTP/1.1\r\n" + kTail},
        CommandCase{"NoStartNoLeadingAmpersand", "GET", "", "id=[uid]", "p=[port]", "", "/v",
                    "GET /v?id=U1&p=50000 HTTP/1.1\r\n" + kTail},
        CommandCase{"PostAnyCaseHasBody", "PoSt", "s=1", "", "p=[port]", "", "/v",
                    "POST /v HTTP/1.1\r\nContent-Length: 11\r\n" + kTail + "s=1&p=50000\r\n"},
        CommandCase{"OtherTypeHasNoBody", "PUT", "s=1", "", "", "", "/v",
                    "POST /v HTTP/1.1\r\nContent-Length: 3\r\n" + kTail},
        CommandCase{"PlaceholdersReplaced", "GET", "", "", "", "a=[authentication]&ip=[ip]&p=[port]&q=[port]", "/v",
                    "GET /v?a=YWRtaW46c2UgY3JldA%3d%3d&ip=127.0.0.1&p=50000&q=50000 HTTP/1.1\r\n" + kTail},
        // A placeholder at the very start of OtherParam stays as it is, with any character
        // in front it is replaced.
        CommandCase{"LeadingPlaceholderKept", "GET", "", "", "", "[port]&x=[port]", "/v",
                    "GET /v?[port]&x=[port] HTTP/1.1\r\n" + kTail},
        CommandCase{"PlaceholderAfterOneCharacter", "GET", "", "", "", "x[port]", "/v",
                    "GET /v?x50000 HTTP/1.1\r\n" + kTail},
        CommandCase{"EmptyPathNoCommand", "GET", "s=1", "", "", "", "", ""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(SxCommands, ReadsUidTrimmed) {
  EXPECT_EQ(CSxCommands::ReadUid("x\r\nUID= ab12 \r\nnext", "UID=", "\n"), "ab12");
  EXPECT_EQ(CSxCommands::ReadUid("UID=  tail", "UID=", "\n"), "tail");  // end literal absent
  EXPECT_EQ(CSxCommands::ReadUid("no marker", "UID=", "\n"), "");
  EXPECT_EQ(CSxCommands::ReadUid(" abc \n", "", "\n"), "abc");  // empty start: offset 0
}

TEST(SxCommands, ReadsValuesWithCodeIndex) {
  const std::string reply = "port1=5000\r\nport2=6000\r\n";
  EXPECT_EQ(CSxCommands::ReadValue(reply, "port[codeindex]=", "\r\n", "2"), "6000");
  EXPECT_EQ(CSxCommands::ReadNumber(CSxCommands::ReadValue("vport=5004", "vport=", "\r\n", "")), 5004);
  EXPECT_EQ(CSxCommands::ReadValue(reply, "port1=", "", ""), "");  // empty end literal
  EXPECT_EQ(CSxCommands::ReadValue(reply, "none=", "\r\n", ""), "");
  EXPECT_EQ(CSxCommands::ReadNumber("x12"), 0);
  EXPECT_EQ(CSxCommands::ReadNumber("99999999999"), 2147483647);
}

TEST(SxCommands, CodeIndexFromGroups) {
  EXPECT_EQ(CSxCommands::ReadCodeIndex("codec=1;codec=03;", R"(codec=*{\d\d};)"), "03");
  EXPECT_EQ(CSxCommands::ReadCodeIndex("w=01,h=2;", R"(w=*{\d\d},h=*{\d};)"), "01,2");
  EXPECT_EQ(CSxCommands::ReadCodeIndex("nothing", R"(codec=*{\d\d};)"), "");
}

struct SizeCase {
  const char* name;
  std::string reply, start, end;
  int width, height;
};

class SxPictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SxPictureSize, ReadsWidthAndHeight) {
  const SizeCase& c = GetParam();
  int width = 320, height = 240;
  CSxCommands::ReadPictureSize(c.reply, c.start, c.end, width, height);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SxPictureSize,
    ::testing::Values(SizeCase{"Pair", "res1=1280,720\n", R"(res*{\d}=)", "\n", 1280, 720},
                      SizeCase{"LeadingAndDoubledCommas", "res1=,,1280,,720\n", R"(res*{\d}=)", "\n", 1280, 720},
                      SizeCase{"Width640", "res1=640\n", R"(res*{\d}=)", "\n", 640, 480},
                      SizeCase{"Width704", "res1=704\n", R"(res*{\d}=)", "\n", 704, 528},
                      SizeCase{"LiteralFallback", "width=640\r\n", "width=", "\r\n", 640, 480},
                      SizeCase{"NotFound", "other", "width=", "\n", 320, 240},
                      SizeCase{"EmptyReply", "", "width=", "\n", 320, 240},
                      SizeCase{"ZeroWidth", "width=0\n", "width=", "\n", 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
