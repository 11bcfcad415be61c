// LiveHttpMjpegTorvik: the camera-agent request, the switches that drop parameters, the part
// reader that needs a length, and where the other commands go.
#include "VariantRun.h"
#include "fakecamera/FakeCamera.h"
#include "mjpegtaker/MotionJpegThreadImpl.h"

#include <gtest/gtest.h>

namespace {

using namespace KestraLib;
using namespace fakecamera;
using mjpegtest::CRun;
using mjpegtest::Network;
using namespace std::chrono_literals;

const std::string kStream = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--b\r\n\r\n";

// Camera and agent get different host names, so the Host line of a request shows which of the two
// it was built for. The camera id is fixed at 12.
CNetworkConfig AgentNetwork(const std::wstring& key, int agentPort = 9100) {
  CNetworkConfig network(L"cam.example", 80, L"user", L"pass");
  network.SetCameraAgent(L"agent.example", agentPort, key, 12);
  return network;
}

// BuildRequest is called directly on the Impl, so the text is checked without a fake camera. The
// query order is part of the expectation: quality, camera id, registration key, and OtherParam
// last.
TEST(Torvik, AgentRequest) {
  const CMotionConfig q40(L"JPEG", L"Http", 40, 640, 480);
  const ParameterMap options{{L"object", L"/video"}, {L"quality", L"q"}, {L"Quality_Format", L"{{50=mid}}"},
                             {L"am_camera_id", L"camid"}, {L"OtherParam", L"x=1"}};
  struct Case {
    const char* name;
    std::wstring key;
    std::string query;
  };
  // The key is percent-encoded: "a&b c" becomes a%26b%20c. Unescaped, the ampersand would start a
  // new parameter, and the line break in the third key would end the request line and add a header
  // of its own. An empty key drops its parameter but keeps camid.
  const Case cases[] = {{"plain_key", L"Key123", "q=mid&camid=12&ca_registration_key=Key123&x=1"},
                        {"escaped_key", L"a&b c", "q=mid&camid=12&ca_registration_key=a%26b%20c&x=1"},
                        {"line_breaks", L"k\r\nX: y", "q=mid&camid=12&ca_registration_key=k%0d%0aX:%20y&x=1"},
                        {"no_key", L"", "q=mid&camid=12&x=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMotionJpegThread::Impl impl(AgentNetwork(c.key), q40, nullptr);
    // The agent's request has no Authorization and no Accept lines, and its Host line names the
    // port.
    EXPECT_EQ(impl.BuildRequest(options),
              "GET /video?" + c.query + " HTTP/1.1\r\nConnection: keep-alive\r\nHost: agent.example:9100\r\n\r\n");
  }
  // Without the agent: the plain request with Authorization, and no agent parameters.
  CMotionJpegThread::Impl plain(CNetworkConfig(L"cam.example", 80, L"user", L"pass"), q40, nullptr);
  // The same options are used, but without an agent am_camera_id adds nothing to the query.
  EXPECT_EQ(plain.BuildRequest(options),
            "GET /video?q=mid&x=1 HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\nHost: cam.example\r\n\r\n");
}

TEST(Torvik, DisableSwitches) {
  // Each of the three parameters has a value here, so one that is absent from the query was
  // dropped by its switch.
  const CMotionConfig all(L"JPEG", L"Http", L"10", 75, 640, 480);
  const ParameterMap options{{L"object", L"/v"}, {L"fps", L"f"}, {L"Fps_Format", L"[fps]"}, {L"resolution", L"r"},
                             {L"Resolution_Format", L"[width]x[height]"}, {L"quality", L"q"},
                             {L"Quality_Format", L"{{100=hi}}"}};
  // The flags stand in the order of SetDisable's arguments; true removes the parameter.
  struct Case {
    bool resolution, fps, quality;
    std::string query;
  };
  const Case cases[] = {{false, false, false, "f=10&r=640x480&q=hi"},
                        {false, false, true, "f=10&r=640x480"},
                        {false, true, false, "r=640x480&q=hi"},
                        {true, false, false, "f=10&q=hi"},
                        {true, true, true, ""}};
  for (const Case& c : cases) {
    CNetworkConfig network(L"h", 80, L"u", L"p");
    network.SetDisable(c.resolution, c.fps, c.quality);
    CMotionJpegThread::Impl impl(network, all, nullptr);
    const std::string request = impl.BuildRequest(options);
    // Cutting at the protocol name leaves the method and target. With all three parameters dropped
    // the question mark must go too, giving "GET /v". The query is streamed into the message to
    // identify the failing case.
    EXPECT_EQ(request.substr(0, request.find(" HTTP/1.1")), c.query.empty() ? "GET /v" : "GET /v?" + c.query) << c.query;
  }
}

TEST(Torvik, PartWithoutLengthIsSkippedWithoutError) {
  // The middle part has no Content-Length. The reader must pass over its body and find the next
  // delimiter, so "one" and "three" arrive and "nolength" does not.
  const std::string parts = "--b\r\nContent-Length: 3\r\n\r\none\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nnolength\r\n"
                            "--b\r\nContent-Length: 5\r\n\r\nthree\r\n";
  CFakeCamera camera({{"/video", {Send(kStream + parts), Hold()}}});
  CRun run(L"LiveHttpMjpegTorvik");
  run.Start({{L"object", L"/video"}}, Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, 2, 20s));
  EXPECT_EQ(run.Frames(), (std::vector<std::string>{"one", "three"}));
  // Network() sets 1 s, well within the 10 s that WaitForEnd allows.
  const KestraLib::CException* error = run.WaitForEnd();  // the silent camera's time-out ends it
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorCode(), 10035);
  EXPECT_STREQ(error->GetRevision(), "$Rev: 2810 $");
  EXPECT_EQ(error->GetLine(), 878);
}

TEST(Torvik, AgentStreamAndCommandsToTheCamera) {
  // Two servers with separate paths: the camera knows just /stop and the agent just /video, so a
  // request sent to the wrong one shows up in its list.
  CFakeCamera camera({{"/stop", {Send("HTTP/1.1 200 OK\r\n\r\n"), Close()}}});
  CFakeCamera agent({{"/video", {Send(kStream + "--b\r\nContent-Length: 2\r\n\r\nok\r\n"), Hold()}}});
  CNetworkConfig network = Network(camera.Port());
  network.SetCameraAgent(L"127.0.0.1", agent.Port(), L"K", 7);
  CRun run(L"LiveHttpMjpegTorvik");
  run.Start({{L"object", L"/video"}, {L"am_camera_id", L"camid"}, {L"obj_stop", L"/stop"}}, network);
  ASSERT_TRUE(run.Host().Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, 1, 20s));
  run.Thread().RequestStop();
  run.WaitForEnd();
  // Exactly one request here means that the stop command did not go to the agent. The full
  // comparison below also proves that the agent receives no Authorization line, unlike the camera.
  ASSERT_EQ(agent.Requests().size(), 1u);
  EXPECT_EQ(agent.Requests()[0], "GET /video?camid=7&ca_registration_key=K HTTP/1.1\r\nConnection: keep-alive\r\nHost: 127.0.0.1:" +
                                     std::to_string(agent.Port()) + "\r\n\r\n");
  // The stop command is waited for separately, since it goes over another connection than the
  // stream.
  ASSERT_TRUE(camera.WaitForRequests(1, 20s));
  EXPECT_EQ(camera.Requests()[0].rfind("GET /stop HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(camera.Requests()[0].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
}

}  // namespace
