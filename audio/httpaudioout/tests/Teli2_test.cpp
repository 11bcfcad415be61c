// TalkTeli2 against the fake camera: the audio-out command, the chatting packet and the audio
// units byte for byte, the first-block delay and the carried tail, the rebuilt connection when
// the host falls behind, the camera's text before its close, the refused numbers.
#include "AudioRun.h"
#include "SendRun.h"
#include "audio/HttpAudioFramings.h"
#include "fakecamera/FakeCamera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using namespace sendtest;
using audiotest::Network;

const std::string kCommand = "POST /cgi-bin/audio_out HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\n\r\n";

KestraLib::ParameterMap Parameters(const std::wstring& sendSize = L"", const std::wstring& jitter = L"") {
  KestraLib::ParameterMap map = {{L"type", L"POST"}, {L"object", L"/cgi-bin/audio_out"}};
  if (!sendSize.empty()) map[L"sendsize"] = sendSize;
  if (!jitter.empty()) map[L"jitter_care"] = jitter;
  return map;
}

std::string Chatting() { return std::string(audio::kTeliChattingPacket.begin(), audio::kTeliChattingPacket.end()); }
std::string Unit(const std::string& payload) {
  const auto header = audio::TeliAudioUnitHeader(static_cast<std::uint32_t>(payload.size()));
  return std::string(header.begin(), header.end()) + payload;
}

TEST(TalkTeli2, CommandChattingPacketAndUnitsWithTheCarriedTail) {
  const int threadsBefore = KestraTest::SettledThreadCount();
  {
    CFakeCamera camera({Send(kOk), Hold()});
    CSendRun run(L"TalkTeli2");
    run.Start(Parameters(), Network(camera.Port(), 5));
    const std::size_t setUp = kCommand.size() + 23;
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, setUp, 10s));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    const std::string first = Source(2000, 1), second = Source(2000, 2);
    run.Put(first);
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, setUp + 1300, 10s));
    run.Put(second);
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, setUp + 3 * 1300, 10s));
    // 160 bytes were kept: 1120 more complete the next unit.
    const std::string third = Source(1120, 3);
    run.Put(third);
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, setUp + 4 * 1300, 10s));
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
    EXPECT_EQ(run.Calls(), WorkedAndStopped());

    const auto log = camera.Connections().at(0);
    const std::string all = first + second + third;
    EXPECT_EQ(log.bytes, kCommand + Chatting() + Unit(all.substr(0, 1280)) + Unit(all.substr(1280, 1280)) +
                             Unit(all.substr(2560, 1280)) + Unit(all.substr(3840, 1280)));
    EXPECT_EQ(log.bytes.substr(setUp + 12, 4), std::string("\x01\x0A\x00\xFE", 4));
    // (2000 - 1280) / 8 + 20 ms before the first unit; the block was put once the chatting
    // packet had arrived.
    EXPECT_GE(ArrivalOf(log, setUp) - ArrivalOf(log, setUp - 1), 105.0);
  }
  EXPECT_TRUE(KestraTest::ThreadCountFallsTo(threadsBefore));
}

// A stop during the first-block delay or between units ends the run as a stop, not as a
// failed send of the next unit.
TEST(TalkTeli2, AStopWhileABlockIsSentEndsWithoutAnError) {
  CFakeCamera camera({Send(kOk), Hold()});
  CSendRun run(L"TalkTeli2");
  run.Start(Parameters(), Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  run.Put(Source(2000, 1));  // 110 ms before its first unit
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
  EXPECT_EQ(run.Calls(), WorkedAndStopped());
}

TEST(TalkTeli2, FallingBehindRebuildsTheConnectionAndDropsTheBlock) {
  CFakeCamera camera({Send(kOk), Hold()});
  CSendRun run(L"TalkTeli2");
  // The plug-in's threads read the variable at each trace: set before they start, unset once
  // they are stopped.
  setenv("KESTRA_TRACE", "1", 1);
  run.Start(Parameters(L"160"), Network(camera.Port(), 5));  // 20 ms per packet
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  const std::size_t setUp = kCommand.size() + 23;
  const std::string a = Source(160, 1), b = Source(480, 2), c = Source(160, 3);
  testing::internal::CaptureStderr();
  run.Put(a);
  ASSERT_TRUE(camera.WaitForConnectionBytes(0, setUp + 180, 10s));
  std::this_thread::sleep_for(400ms);  // the host pauses
  run.Put(b);
  ASSERT_TRUE(camera.WaitForConnectionBytes(1, setUp, 10s));
  run.Put(c);
  ASSERT_TRUE(camera.WaitForConnectionBytes(1, setUp + 180, 10s));
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.Stop());
  unsetenv("KESTRA_TRACE");
  EXPECT_NE(trace.find("[AudioOut] dSleepTicks <-300\n"), std::string::npos);
  EXPECT_EQ(trace.find("dXNlcjpwYXNz"), std::string::npos);
  const auto logs = camera.Connections();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].bytes, kCommand + Chatting() + Unit(a));
  EXPECT_EQ(logs[1].bytes, kCommand + Chatting() + Unit(c));
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
}

TEST(TalkTeli2, EndingsAndRefusedNumbers) {
  {
    SCOPED_TRACE("text_then_close");
    CFakeCamera camera({Send(kOk), Sleep(200), Send(std::string("Busy\0x", 6)), Close()});
    CSendRun run(L"TalkTeli2");
    run.Start(Parameters(), Network(camera.Port(), 5));
    const KestraLib::CException* e = run.WaitForEnd();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::make_pair(e->GetErrorType(), e->GetErrorCode()), std::make_pair(2, 16));
    EXPECT_NE(std::string(e->what()).find("Busy"), std::string::npos);
    EXPECT_EQ(run.Calls(), WorkedAndFailed());
  }
  {
    SCOPED_TRACE("status_403");
    CFakeCamera camera({Send("HTTP/1.1 403 Forbidden\r\n\r\n"), Hold()});
    CSendRun run(L"TalkTeli2");
    run.Start(Parameters(), Network(camera.Port(), 5));
    EXPECT_EQ(run.EndPair(), std::make_pair(2, 403));
  }
  for (const wchar_t* sendSize : {L"0", L"-5", L"abc", L"12 "}) {
    SCOPED_TRACE(platform::WideToUtf8(sendSize));
    CFakeCamera camera({Send(kOk), Hold()});
    CSendRun run(L"TalkTeli2");
    EXPECT_THROW(run.Start(Parameters(sendSize), Network(camera.Port(), 5)), std::exception);
    EXPECT_FALSE(run.HasThread());
  }
}

}  // namespace
