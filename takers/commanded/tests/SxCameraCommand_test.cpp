// The Sx commands against the fake camera: the requests as the camera read them, "[ip]" from
// the command connection, and the error records of the reply cases.
#include "commanded/PanasonicCommands.h"
#include "commanded/SxCommands.h"
#include "commanded/SxSession.h"
#include "fakecamera/FakeCamera.h"
#include "testproxy/Tinyproxy.h"
#include "net/SocketHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using fakecamera::Close;
using fakecamera::HttpHeader;
using fakecamera::Send;
using panasonicsx::CSxCommands;
using panasonicsx::SxError;

std::string Ok(const std::string& body) {
  return HttpHeader("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) + body;
}

class SxCameraCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedTimeout = ModuleSocketTimeout;
    ModuleSocketTimeout = 1500;  // the no-answer case waits this long
  }
  void TearDown() override { ModuleSocketTimeout = m_savedTimeout; }
  int m_savedTimeout = 0;
};

TEST_F(SxCameraCommand, QueriesAndStartCommandAsTheCameraReadsThem) {
  const std::string uidReply = "\xEF\xBB\xBFOK\r\nUID= 4f2a \r\n";
  fakecamera::CFakeCamera camera({{"/uid", {Send(Ok(uidReply)), Close()}},
                                  {"/start", {Send(Ok("")), Close()}}});
  panasonicsx::SxCommandSet set;
  set.objGetUid = "/uid";
  set.objVideo = "/start";
  set.uid = "id=[uid]";
  set.otherParam = "a=1&ip=[ip]&auth=[authentication]";
  const CSxCommands commands(set, "127.0.0.1", "user", "pw");
  SxError error;
  const std::string reply = commands.SendCameraCommand(
      camera.Port(), [&](const std::string&) { return commands.BuildQueryRequest(set.objGetUid); }, true, error);
  EXPECT_EQ(reply, uidReply);
  EXPECT_EQ(error.type, 0);
  const std::string uid = CSxCommands::ReadUid(reply, "UID=", "\n");
  EXPECT_EQ(uid, "4f2a");
  commands.SendCameraCommand(
      camera.Port(), [&](const std::string& ip) { return commands.BuildCommandUrl(panasonicsx::Medium::Video, 50000, uid, ip); },
      true, error);
  EXPECT_EQ(error.type, 0);
  ASSERT_TRUE(camera.WaitForRequests(2, std::chrono::seconds(10)));
  const auto requests = camera.Requests();
  EXPECT_EQ(requests[0], commands.BuildQueryRequest("/uid"));
  // "[ip]" is the local address of the connection to the camera.
  EXPECT_EQ(requests[1], commands.BuildCommandUrl(panasonicsx::Medium::Video, 50000, "4f2a", "127.0.0.1"));
  EXPECT_NE(requests[1].find("GET /start?id=4f2a&a=1&ip=127.0.0.1&auth=dXNlcjpwdw%3d%3d HTTP/1.1\r\n"),
            std::string::npos);
  EXPECT_NE(requests[1].find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
}

struct ReplyCase {
  const char* name;
  fakecamera::CScript script;
  std::string body;
  int type, code;
};

class SxCameraReply : public SxCameraCommand, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SxCameraReply, GivesBodyOrErrorRecord) {
  const ReplyCase& c = GetParam();
  fakecamera::CFakeCamera camera({{"/q", c.script}});
  const CSxCommands commands({}, "127.0.0.1", "", "");
  SxError error;
  const std::string body = commands.SendCameraCommand(
      camera.Port(), [&](const std::string&) { return commands.BuildQueryRequest("/q"); }, true, error);
  EXPECT_EQ(body, c.body);
  EXPECT_EQ(error.type, c.type);
  EXPECT_EQ(error.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SxCameraReply,
    ::testing::Values(
        ReplyCase{"Ok", {Send(Ok("port=5000\r\n")), Close()}, "port=5000\r\n", 0, 0},
        ReplyCase{"NoContent", {Send(HttpHeader("HTTP/1.1 204 No Content", {})), Close()}, "", 0, 0},
        ReplyCase{"WithoutLength", {Send(HttpHeader("HTTP/1.1 200 OK", {}) + "body"), Close()}, "", 0, 0},
        ReplyCase{"Forbidden", {Send(HttpHeader("HTTP/1.1 403 Forbidden", {"Content-Length: 0"})), Close()}, "", 2, 403},
        // No header at all is the socket's time-out, not "status 0, no error".
        ReplyCase{"NoAnswer", {fakecamera::Hold()}, "", 1, 258},
        ReplyCase{"LengthPastTheCap",
                  {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Length: 99999999999"})), fakecamera::Hold()}, "", 1,
                  -4}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(SxCameraCommand, ConnectFailureAndEmptyRequest) {
  // A port nobody listens on: bound, then closed.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  const CSxCommands commands({}, "127.0.0.1", "", "");
  SxError error;
  commands.SendCameraCommand(ntohs(a.sin_port), [&](const std::string&) { return commands.BuildQueryRequest("/q"); },
                             true, error);
  EXPECT_EQ(error.type, 1);
  EXPECT_NE(error.code, 0);
  SxError none;
  commands.SendCameraCommand(ntohs(a.sin_port), [](const std::string&) { return std::string(); }, true, none);
  EXPECT_EQ(none.type, 0);  // nothing sent, nothing recorded
}

// The open's queries against one fake camera.
class SxOpen : public SxCameraCommand {
 protected:
  panasonicsx::SxCommandSet Set() const {
    panasonicsx::SxCommandSet set;
    set.objGetUid = "/uid";
    set.getUidKeyStart = "UID=";
    set.objGetCodeIndex = "/code";
    set.objGetCodeIndexKey = R"(codec=*{\d\d};)";
    set.objGetWidth = "/size";
    set.getWidthKeyStart = R"(res*{\d}=)";
    set.objGetVideoPort = "/vport";
    set.getVideoPortKeyStart = "vport[codeindex]=";
    set.getVideoPortKeyEnd = "\r\n";
    set.objGetAudioPort = "/aport";
    set.getAudioPortKeyStart = "aport=";
    set.getAudioPortKeyEnd = "\r\n";
    set.objVideo = "/video";
    set.port = "port=[port]";
    return set;
  }
  static std::map<std::string, fakecamera::CScript> Routes(const std::string& uid, const std::string& size) {
    return {{"/uid", {Send(Ok("UID=" + uid + "\r\n")), Close()}},
            {"/code", {Send(Ok("codec=1;codec=03;")), Close()}},
            {"/size", {Send(Ok("res1=" + size + "\n")), Close()}},
            {"/vport", {Send(Ok("vport03=5004")), Close()}},  // no end literal
            {"/aport", {Send(Ok("aport=5006\r\n")), Close()}},
            {"/video", {Send(Ok("")), Close()}}};
  }
};

TEST_F(SxOpen, QueriesInOrderAndReadsTheValues) {
  fakecamera::CFakeCamera camera(Routes(" 4f2a ", "704"));
  const CSxCommands commands(Set(), "127.0.0.1", "u", "p");
  panasonicsx::SxStreamValues values;
  SxError error;
  ASSERT_TRUE(commands.QueryStreamValues(camera.Port(), "127.0.0.1", "H264", values, error));
  EXPECT_EQ(error.type, 0);
  EXPECT_EQ(values.uid, "4f2a");
  EXPECT_EQ(values.codeIndex, "03");
  EXPECT_EQ(values.width, 704);
  EXPECT_EQ(values.height, 528);
  EXPECT_EQ(values.videoPort, 5004);
  EXPECT_EQ(values.audioPort, 5006);  // queried also for a video-only stream
  EXPECT_TRUE(values.h264);
  const auto requests = camera.Requests();
  ASSERT_EQ(requests.size(), 5u);
  const char* paths[] = {"/uid", "/code", "/size", "/vport", "/aport"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(requests[i], commands.BuildQueryRequest(paths[i])) << i;
}

struct OpenFailure {
  const char* name;
  std::string uid, size;
};

class SxOpenFailure : public SxOpen, public ::testing::WithParamInterface<OpenFailure> {};

// Answers that allow no medium end the open with (2, -1), not as a clean stop.
TEST_P(SxOpenFailure, RecordsCameraError) {
  fakecamera::CFakeCamera camera(Routes(GetParam().uid, GetParam().size));
  const CSxCommands commands(Set(), "127.0.0.1", "u", "p");
  panasonicsx::SxStreamValues values;
  SxError error;
  EXPECT_FALSE(commands.QueryStreamValues(camera.Port(), "127.0.0.1", "H264", values, error));
  EXPECT_EQ(error.type, 2);
  EXPECT_EQ(error.code, -1);
}

INSTANTIATE_TEST_SUITE_P(Table, SxOpenFailure,
                         ::testing::Values(OpenFailure{"UidWithControlByte", "ab\x01" "cd", "640"},
                                           OpenFailure{"NoUid", "", "640"},
                                           OpenFailure{"ZeroWidth", "4f2a", "0"}),
                         [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST_F(SxOpen, SessionsOnTheirPortRangesAndTheStartCommand) {
  fakecamera::CFakeCamera camera(Routes("4f2a", "640"));
  panasonicsx::SxCommandSet set = Set();
  const CSxCommands commands(set, "127.0.0.1", "u", "p");
  panasonicsx::SxStreamValues values;
  SxError error;
  ASSERT_TRUE(commands.QueryStreamValues(camera.Port(), "127.0.0.1", "H264", values, error));
  CFirstSenderReport first;
  int videoPort = 0, audioPort = 0;
  bool opened = false;
  auto video = commands.OpenMediumSession(panasonicsx::Medium::Video, values, 46000, 46400, 90000, 1024000, &first,
                                          &videoPort, &opened);
  EXPECT_TRUE(opened);
  EXPECT_GE(videoPort, 46000);
  auto audio = commands.OpenMediumSession(panasonicsx::Medium::Audio, values, 46000, 46400, 8000, 1024000, &first,
                                          &audioPort, &opened);
  EXPECT_GE(audioPort, 46010);  // the audio search starts 10 ports higher
  EXPECT_NE(audioPort, videoPort);
  commands.SendStartCommand(camera.Port(), panasonicsx::Medium::Video, videoPort, values.uid, error);
  EXPECT_EQ(error.type, 0);
  ASSERT_TRUE(camera.WaitForRequests(6, std::chrono::seconds(10)));
  EXPECT_EQ(camera.Requests()[5],
            commands.BuildCommandUrl(panasonicsx::Medium::Video, videoPort, "4f2a", "127.0.0.1"));

  // An empty obj_video: the session is bound, but no start command goes out.
  set.objVideo.clear();
  const CSxCommands noPath(set, "127.0.0.1", "u", "p");
  int port = 0;
  auto bound = noPath.OpenMediumSession(panasonicsx::Medium::Video, values, 46100, 46400, 90000, 1024000, &first,
                                        &port, &opened);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(bound->HasRtpSocket());
  SxError none;
  noPath.SendStartCommand(camera.Port(), panasonicsx::Medium::Video, port, values.uid, none);
  EXPECT_EQ(none.type, 0);
  EXPECT_EQ(camera.Requests().size(), 6u);
}

// The HTTP-commanded build's requests as the fake camera read them.
TEST_F(SxCameraCommand, HttpCommandedRequestsInTheCamerasLog) {
  const std::string uidReply = "\xEF\xBB\xBFStatus=OK\r\nUID=4f2a\r\n";
  fakecamera::CFakeCamera camera({{"/uid", {Send(Ok(uidReply)), Close()}},
                                  {"/width", {Send(Ok("Width=640\r\n")), Close()}},
                                  {"/ports", {Send(Ok("VPort=50010\r\nAPort=50012\r\n")), Close()}},
                                  {"/video", {Send(Ok("")), Close()}}});
  const std::map<std::wstring, std::wstring> map{
      {L"type", L"POST"}, {L"obj_video", L"/video"}, {L"start", L"Start=1"}, {L"stop", L"Stop=1"},
      {L"uid", L"UID=[uid]"}, {L"port", L"Port=[port]"}, {L"OtherParam", L"ip=[ip]"},
      {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", L"UID=(\\w+)\\n"}, {L"obj_getwidth", L"/width"},
      {L"getwidth_key_start", L"Width="}, {L"obj_getvideoport", L"/ports"}, {L"getvideoport_key_start", L"VPort="},
      {L"getvideoport_key_end", L"\r\n"}};
  const panasonic::CCommands commands(panasonic::ReadCommandSet(map, -1, panasonic::Build::H264),
                                      panasonic::Build::H264, "127.0.0.1", "user", "pw");
  SxError error;
  const auto query = [&](const std::string& path) {
    return commanded::SendCommand("127.0.0.1", camera.Port(),
                                  [&](const std::string&) { return commands.BuildQueryRequest(path); }, true, error);
  };
  const std::string uid = panasonic::CCommands::ExtractUid(query("/uid"), commands.Commands().getUidRegexValue);
  EXPECT_EQ(uid, "4f2a");
  bool found = false;
  const int width = CSxCommands::ReadNumber(
      panasonic::CCommands::ReadBetween(query("/width"), "Width=", commands.Commands().getWidthKeyEnd, &found));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(width * 3 / 4, 480);
  EXPECT_EQ(CSxCommands::ReadNumber(panasonic::CCommands::ReadBetween(query("/ports"), "VPort=", "\r\n", &found)),
            50010);
  commanded::SendCommand(
      "127.0.0.1", camera.Port(),
      [&](const std::string& ip) { return commands.BuildCommandUrl(panasonic::Medium::Video, 50010, uid, ip); }, true,
      error);
  EXPECT_EQ(error.type, 0);
  ASSERT_TRUE(camera.WaitForRequests(4, std::chrono::seconds(10)));
  const auto requests = camera.Requests();
  const std::string auth = "Authorization: Basic dXNlcjpwdw==\r\n";
  EXPECT_EQ(requests[0], "GET /uid HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\n" + auth + "\r\n");
  EXPECT_EQ(requests[1], commands.BuildQueryRequest("/width"));
  EXPECT_EQ(requests[2], commands.BuildQueryRequest("/ports"));
  EXPECT_EQ(requests[3], "POST /video HTTP/1.1\r\nContent-Length: 40\r\nAccept-Encoding: gzip, deflate\r\n"
                         "Host: 127.0.0.1\r\n" + auth + "\r\nStart=1&UID=4f2a&Port=50010&ip=127.0.0.1\r\n");
}

// Through a proxy the connected socket faces the proxy: "[ip]" is the first local interface's
// address, and the request reaches the camera through tinyproxy. Straight to the camera it is
// the connected socket's own address.
TEST_F(SxCameraCommand, LocalAddressThroughAProxyIsTheInterfaceAddress) {
  fakecamera::CFakeCamera camera({{"/video", {Send(Ok("proxied")), Close()}}});
  testproxy::CTinyproxy proxy;
  ASSERT_GT(proxy.Port(), 0);
  SxError error;
  std::string seen;
  const auto request = [&](const std::string& ip) {
    seen = ip;
    return "GET /video?ip=" + ip + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  };
  EXPECT_EQ(commanded::SendCommand("127.0.0.1", camera.Port(), request, true, error, nullptr,
                                   "127.0.0.1:" + std::to_string(proxy.Port())),
            "proxied");
  EXPECT_EQ(error.type, 0) << error.code;
  EXPECT_EQ(seen, SocketWideToNarrow(GetLocalIpAddress()));
  ASSERT_TRUE(camera.WaitForRequests(1, std::chrono::seconds(10)));
  const std::string first = camera.Requests().front();
  EXPECT_EQ(first.substr(0, first.find("\r\n")), "GET /video?ip=" + seen + " HTTP/1.1") << first;

  EXPECT_EQ(commanded::SendCommand("127.0.0.1", camera.Port(), request, true, error), "proxied");
  EXPECT_EQ(seen, "127.0.0.1");
}

}  // namespace
