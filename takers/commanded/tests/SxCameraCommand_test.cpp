// The Sx commands against the fake camera: the requests as the camera read them, "[ip]" from
// the command connection, and the error records of the reply cases.
#include "commanded/SxCommands.h"
#include "fakecamera/FakeCamera.h"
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

}  // namespace
