// TalkPanasonicBB, and through it the sender frame, against the fake camera on an ephemeral
// port: the POST header and the open-length body byte for byte, the stop signals of the reply
// parts, the endings with their error pairs and callbacks, PutAudio from several threads.
#include "AudioRun.h"
#include "SendRun.h"
#include "fakecamera/FakeCamera.h"
#include "netns/NetNamespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fakecamera;
using namespace sendtest;
using audiotest::Network;

const KestraLib::ParameterMap kParameters = {{L"type", L"POST"}, {L"object", L"/audio?ch=1"}};
// "user:pass" in Base64.
const std::string kPostHeader =
    "POST /audio?ch=1 HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\nConnection: "
    "keep-alive\r\n\r\n";
const std::string kMultipart =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--cam\r\n\r\n";

std::string Block(int n) { return std::string(160, static_cast<char>('a' + n % 26)); }

TEST(TalkPanasonicBB, SendsThePostHeaderOnceThenTheBlocksToTheConfiguredPort) {
  const int threadsBefore = KestraTest::SettledThreadCount();
  const int descriptorsBefore = audiotest::OpenDescriptors();
  {
    CFakeCamera camera({Send(kMultipart), Hold()});
    ASSERT_NE(camera.Port(), 80);
    CSendRun run(L"TalkPanasonicBB");
    run.Start(kParameters, Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    std::string body;
    for (int i = 0; i < 6; ++i) {
      run.Put(Block(i));
      body += Block(i);
      // One block at a time: none is dropped by the queue rule.
      ASSERT_TRUE(camera.WaitForConnectionBytes(0, kPostHeader.size() + body.size(), 10s));
    }
    run.Put("");  // consumed, nothing sent
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
    EXPECT_EQ(run.Calls(), WorkedAndStopped());
    const auto connections = camera.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].bytes, kPostHeader + body);
  }
  EXPECT_TRUE(KestraTest::ThreadCountFallsTo(threadsBefore));
  EXPECT_EQ(audiotest::OpenDescriptors(), descriptorsBefore);  // no socket of the plug-in is left
}

TEST(TalkPanasonicBB, StopSignalsOfTheReplyParts) {
  struct Case {
    const char* name;
    std::vector<CStep> reply;  // after the reply header
    bool stops;
  };
  const std::string stopControl = "----cam\r\nContent-Type: text/plain\r\nx-Control=Stop\r\n\r\n";
  const std::string startControl = "----cam\r\nContent-Type: text/plain\r\nx-Control=Start\r\n\r\n";
  const std::string permissionOff = "----cam\r\nx-Permission=Output:Enable;Input:Disable\r\n\r\n";
  const std::string permissionOn = "----cam\r\nx-Permission=Input:Enable\r\n\r\n";
  const Case cases[] = {
      {"control_stop", {Send(stopControl)}, true},
      {"permission_input_disable", {Send(permissionOff)}, true},
      {"control_start", {Send(startControl)}, false},
      {"permission_input_enable", {Send(permissionOn)}, false},
      {"stop_in_second_part_of_one_write", {Send(startControl + "body" + stopControl)}, true},
      {"stop_split_over_two_writes",
       {Send(stopControl.substr(0, 30)), Sleep(300), Send(stopControl.substr(30))}, true},
  };
  // All runs at once, each against its own camera.
  std::vector<std::unique_ptr<CFakeCamera>> cameras;
  std::vector<std::unique_ptr<CSendRun>> runs;
  for (const Case& c : cases) {
    CScript script = {Send(kMultipart)};
    script.insert(script.end(), c.reply.begin(), c.reply.end());
    script.push_back(Hold());
    cameras.push_back(std::make_unique<CFakeCamera>(std::map<std::string, CScript>{}, script));
    runs.push_back(std::make_unique<CSendRun>(L"TalkPanasonicBB"));
    runs.back()->Start(kParameters, Network(cameras.back()->Port(), 5));
  }
  for (auto& run : runs) ASSERT_TRUE(run->WaitFor(Call::EnterWork));
  // The reply is read only while a block is sent: blocks go on to every run until each stopping
  // run has ended (a slow camera's late half included), the others keep sending.
  const auto stoppingEnded = [&] {
    for (std::size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].stops && !runs[i]->HasEnded()) return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (int n = 0; !stoppingEnded() && std::chrono::steady_clock::now() < deadline; ++n) {
    for (auto& run : runs) run->Put(Block(n));
    std::this_thread::sleep_for(20ms);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].stops) {
      EXPECT_EQ(runs[i]->EndPair(), std::make_pair(2, -1));
      EXPECT_EQ(runs[i]->Calls(), WorkedAndFailed());
    } else {
      EXPECT_FALSE(runs[i]->HasEnded());
      ASSERT_TRUE(runs[i]->Stop());
      EXPECT_EQ(runs[i]->EndPair(), std::make_pair(0, 0));
    }
  }
}

TEST(TalkPanasonicBB, EndingsAndTheirErrorPairs) {
  struct Case {
    const char* name;
    CScript script;
    std::pair<int, int> end;
    std::size_t blockBytes;
  };
  const Case cases[] = {
      // One block only: the camera reads it and then closes with nothing unread (a FIN).
      {"camera_closes_after_the_post_header", {Drain(300), Close()}, {1, -1}, 0},
      {"camera_resets", {Send(kMultipart), Reset()}, {1, 10054}, 160},
      // The camera reads nothing more: the connection fills and the sends fail 102 times.
      {"sends_fail", {Send(kMultipart), Sleep(60000)}, {1, -1}, 256 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera(std::map<std::string, CScript>{}, c.script);
    CSendRun run(L"TalkPanasonicBB");
    run.Start(kParameters, Network(camera.Port(), 5));
    if (c.blockBytes == 0) {
      ASSERT_TRUE(run.WaitFor(Call::EnterWork));
      run.Put(std::string(160, 'a'));
    } else {
      run.PutUntilEnd([&](int n) { return std::string(c.blockBytes, static_cast<char>('a' + n % 26)); }, 20ms, 30s);
    }
    EXPECT_EQ(run.EndPair(), c.end);
    EXPECT_EQ(run.Calls(), WorkedAndFailed());
  }
}

TEST(TalkPanasonicBB, NoConnectionEndsWithTheSocketError) {
  // Alone in its namespace, so that no other test's socket takes the freed port.
  KESTRA_IN_OWN_NETNS();
  int port = 0;
  {
    CFakeCamera camera({Close()});
    port = camera.Port();
  }  // nothing listens there now
  CSendRun run(L"TalkPanasonicBB");
  run.Start(kParameters, Network(port, 5));
  // The socket's own pair of the refused connect.
  const auto end = run.EndPair();
  EXPECT_EQ(end.first, 1);
  EXPECT_NE(end.second, 0);
  EXPECT_EQ(run.Calls(), (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ThreadStop}));
}

TEST(TalkPanasonicBB, PutAudioFromFourThreadsWhileSending) {
  CFakeCamera camera({Send(kMultipart), Hold()});
  CSendRun run(L"TalkPanasonicBB");
  run.Start(kParameters, Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  std::vector<std::thread> putters;
  for (int t = 0; t < 4; ++t)
    putters.emplace_back([&run, t] {
      for (int i = 0; i < 50; ++i) {
        run.Put(std::string(100, static_cast<char>('A' + t)));
        std::this_thread::sleep_for(1ms);
      }
    });
  for (auto& putter : putters) putter.join();
  run.Put(std::string(100, 'z'));
  // The last block is the newest of any queue the thread takes from: it always arrives.
  ASSERT_TRUE(camera.WaitForConnectionBytes(0, kPostHeader.size() + 100, 10s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto bytes = camera.Connections()[0].bytes;
    if (bytes.size() >= 100 && bytes.substr(bytes.size() - 100) == std::string(100, 'z')) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(run.Stop());
  const std::string body = camera.Connections()[0].bytes.substr(kPostHeader.size());
  ASSERT_EQ(body.size() % 100, 0u);
  for (std::size_t at = 0; at < body.size(); at += 100)
    EXPECT_EQ(body.substr(at, 100), std::string(100, body[at])) << "block " << at / 100 << " mixed";
  EXPECT_EQ(body.substr(body.size() - 100), std::string(100, 'z'));
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
}

}  // namespace
