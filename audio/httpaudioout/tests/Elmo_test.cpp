// TalkElmo in a network namespace of the test's own, where the fake camera listens on port 80:
// the port query, the upload session and the POST byte for byte, the queue rule while the
// thread is held up in the port query, and the endings of the session set-up.
#include "AudioRun.h"
#include "SendRun.h"
#include "fakecamera/FakeCamera.h"
#include "netns/NetNamespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using namespace sendtest;

const KestraLib::ParameterMap kParameters = {{L"type", L"POST"}, {L"object", L"/cgi-bin/audio"}};
// "user:pass1" in Base64, its "=" padding included.
const std::string kCredentials = "dXNlcjpwYXNzMQ==";

KestraLib::CNetworkConfig ElmoNetwork(int timeoutSeconds = 3) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 8080, L"user", L"pass1");
  network.SetTimeout(timeoutSeconds);
  return network;
}

std::string Get(const std::string& path) {
  return "GET " + path +
         " HTTP/1.1\r\nAccept: text/javascript, text/html, application/xml, text/xml, */*\r\nAccept-Encoding: gzip, "
         "deflate\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nAuthorization: Basic " +
         kCredentials + "\r\n\r\n";
}

const std::string kPost = "POST /cgi-bin/audio HTTP/1.1\r\nAuthorization: Basic " + kCredentials +
                          "\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}
std::string PortBody(const std::string& port) { return "<s_audport><port>" + port + "</port></s_audport>"; }
const std::string kUploadOk = "<audup><return>SUCCESS</return></audup>";
const std::string kMultipart = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--cam\r\n\r\n";

std::map<std::string, CScript> Routes(CScript port, CScript upload = {Send(Reply(kUploadOk)), Hold()},
                                      CScript audio = {Send(kMultipart), Hold()}) {
  return {{"/cgi-bin/pget", std::move(port)}, {"/cgi-bin/audup", std::move(upload)}, {"/cgi-bin/audio", std::move(audio)}};
}

std::vector<Call> NoConnect() { return {Call::ThreadStart, Call::EnterEnable, Call::ThreadStop}; }

// The thread is held up in the port query (the camera answers it late) while blocks queue.
TEST(TalkElmo, QueryUploadAndPostWithTheQueueRule) {
  KESTRA_IN_OWN_NETNS();
  struct Case {
    int blocks;
    bool onlyNewest;
  } const cases[] = {{4, false}, {6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    CFakeCamera camera(Routes({Sleep(1500), Send(Reply(PortBody("80"))), Close()}), {}, {}, {}, 80);
    CSendRun run(L"TalkElmo");
    run.Start(kParameters, ElmoNetwork());
    ASSERT_TRUE(camera.WaitForRequests(1, 10s));
    std::string all, newest;
    for (int i = 0; i < c.blocks; ++i) {
      newest = std::string(100 + i, static_cast<char>('a' + i));
      all += newest;
      run.Put(newest);
    }
    const std::string body = c.onlyNewest ? newest : all;
    ASSERT_TRUE(camera.WaitForConnectionBytes(2, kPost.size() + body.size(), 10s));
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
    EXPECT_EQ(run.Calls(), WorkedAndStopped());
    const auto connections = camera.Connections();
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0].bytes, Get("/cgi-bin/pget?g_aud"));
    EXPECT_EQ(connections[1].bytes, Get("/cgi-bin/audup"));
    EXPECT_EQ(connections[2].bytes, kPost + body);
  }
}

TEST(TalkElmo, EndingsOfTheSessionSetUp) {
  KESTRA_IN_OWN_NETNS();
  const std::string big(600000, 'x');
  struct Case {
    const char* name;
    std::map<std::string, CScript> routes;
    std::pair<int, int> end;
    bool connects;
    bool oneBlock = false;  // the camera reads it and closes with nothing unread (a FIN)
  } const cases[] = {
      {"camera_closes_after_the_post_header",
       Routes({Send(Reply(PortBody("80"))), Close()}, {Send(Reply(kUploadOk)), Hold()}, {Drain(300), Close()}),
       {1, 10052}, true, true},
      {"reset", Routes({Send(Reply(PortBody("80"))), Close()}, {Send(Reply(kUploadOk)), Hold()}, {Send(kMultipart), Reset()}),
       {1, 10054}, true},
      {"no_tags", Routes({Send(Reply("<s_audport></s_audport>")), Close()}), {1, 10054}, false},
      {"port_0", Routes({Send(Reply(PortBody("0"))), Close()}), {1, 10054}, false},
      {"port_70000", Routes({Send(Reply(PortBody("70000"))), Close()}), {1, 10054}, false},
      {"upload_refused", Routes({Send(Reply(PortBody("80"))), Close()}, {Send(Reply("<audup><return>FAIL</return></audup>")), Close()}),
       {1, 10054}, false},
      {"lower_case_success_and_no_content_length",
       Routes({Send("HTTP/1.1 200 OK\r\n\r\n" + PortBody("80")), Close()},
              {Send("HTTP/1.1 200 OK\r\n\r\n<audup><return>success</return></audup>"), Close()},
              {Drain(300), Close()}),
       {1, 10052}, true, true},
      // The tags lie beyond the 512000 bytes read until the close.
      {"until_close_limit", Routes({Send("HTTP/1.1 200 OK\r\n\r\n" + big + PortBody("80")), Close()}), {1, 10054}, false},
      {"announced_length_above_the_cap",
       Routes({Send("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n" + PortBody("80")), Hold()}), {1, -4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera(c.routes, {}, {}, {}, 80);
    CSendRun run(L"TalkElmo");
    run.Start(kParameters, ElmoNetwork());
    if (c.oneBlock) {
      ASSERT_TRUE(run.WaitFor(Call::EnterWork));
      run.Put(std::string(80, 'a'));
    } else if (c.connects) {
      run.PutUntilEnd([](int n) { return std::string(80, static_cast<char>('a' + n % 26)); });
    }
    EXPECT_EQ(run.EndPair(), c.end);
    EXPECT_EQ(run.Calls(), c.connects ? WorkedAndFailed() : NoConnect());
  }
}

TEST(TalkElmo, StopDuringThePortQueryEndsCleanly) {
  KESTRA_IN_OWN_NETNS();
  CFakeCamera camera(Routes({Hold()}), {}, {}, {}, 80);
  CSendRun run(L"TalkElmo");
  run.Start(kParameters, ElmoNetwork(30));
  ASSERT_TRUE(camera.WaitForRequests(1, 10s));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.Stop());
  // Far inside the socket time-out (30 s): the stop reached the query's wait.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
  EXPECT_EQ(run.Calls(), (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterCleanup, Call::ThreadStop}));
}

// Destroying a thread that still runs is a stop as well: the query's wait that it cuts short is
// no failure of the camera.
TEST(TalkElmo, DestroyingARunningThreadEndsAsAStop) {
  KESTRA_IN_OWN_NETNS();
  CFakeCamera camera(Routes({Hold()}), {}, {}, {}, 80);
  CSendRun run(L"TalkElmo");
  run.Start(kParameters, ElmoNetwork());
  ASSERT_TRUE(camera.WaitForRequests(1, 10s));
  run.Release();
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
}

}  // namespace
