// TalkAxis against the fake camera: the x-wva-100 requests with their chunks, sequence numbers,
// lengths and session numbers; the paced audio/basic packets and the rebuilt request after a
// stall; the raw audio/panasonic stream; the audio/wave uploads (one segment checked by
// ffprobe); a mimetype of another case sends nothing.
#include "AudioRun.h"
#include "SendRun.h"
#include "fakecamera/FakeCamera.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using namespace sendtest;
using audiotest::Network;

KestraLib::ParameterMap Parameters(const std::wstring& mimetype) {
  return {{L"type", L"POST"}, {L"object", L"/axis-cgi/audio/transmit.cgi?x=1"}, {L"mimetype", mimetype}};
}

std::string Header(const std::string& session, const std::string& lines) {
  return "POST /axis-cgi/audio/transmit.cgi?x=1" + session +
         " HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + lines +
         "\r\n";
}

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string SessionBody(const std::string& value) {
  return std::string("abc\r\n6\r\n\x09\x00", 10) + value + std::string("\r\n0\r\n\r\n");
}

std::string Chunks(const std::string& audio, std::uint32_t firstSequence) {
  std::string body;
  for (std::size_t at = 0; at + 80 <= audio.size(); at += 80) {
    const std::uint32_t s = firstSequence++;
    body += "56\r\n";
    body += std::string{'\x02', '\x00', static_cast<char>(s >> 24), static_cast<char>(s >> 16),
                        static_cast<char>(s >> 8), static_cast<char>(s)};
    body += audio.substr(at, 80) + "\r\n";
  }
  return body + "0\r\n\r\n";
}

TEST(TalkAxis, Wva100RequestsCarryChunksLengthsAndTheSession) {
  CFakeCamera camera({Send(Reply(SessionBody(std::string("\x00\x00\x01\x00", 4)))), ReadRequest(),
                      Send(Reply(SessionBody("\xFF\xFF\xFF\xFE"))), ReadRequest(), Send(Reply("no record")),
                      ReadRequest(), Send(Reply("")), Hold()});
  CSendRun run(L"TalkAxis");
  run.Start(Parameters(L"application/x-wva-100"), Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  const std::string audio = Source(50 + 150 + 200 * 3, 1);
  run.Put(audio.substr(0, 50));  // completes no unit: nothing is sent
  run.Put(audio.substr(50, 150));
  ASSERT_TRUE(camera.WaitForRequests(1, 10s));
  std::size_t at = 200;
  for (std::size_t n = 2; n <= 4; ++n, at += 200) {
    run.Put(audio.substr(at, 200));
    ASSERT_TRUE(camera.WaitForRequests(n, 10s));
  }
  ASSERT_TRUE(run.Stop());
  const auto requests = camera.Requests();
  ASSERT_EQ(requests.size(), 4u);
  struct Expected {
    const char* session;
    std::size_t first, count;  // audio offset, chunks
  } const expected[] = {{"", 0, 2}, {"&i=256", 160, 3}, {"&i=-2", 400, 2}, {"", 560, 3}};
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string body = Chunks(audio.substr(expected[i].first, 80 * expected[i].count), sequence);
    sequence += static_cast<std::uint32_t>(expected[i].count);
    EXPECT_EQ(body.size(), 92 * expected[i].count + 5);
    EXPECT_EQ(requests[i], Header(expected[i].session, "Content-type: application/x-wva-100\r\nContent-Length: " +
                                                           std::to_string(body.size()) + "\r\n") +
                               body);
  }
  EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
}

TEST(TalkAxis, BasicPacketsGatherFromSmallBlocks) {
  CFakeCamera camera({Hold()});
  CSendRun run(L"TalkAxis");
  run.Start(Parameters(L"audio/basic"), Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  const std::string header = Header("", "Content-type: audio/basic\r\nContent-Length: 9999999\r\n");
  const std::string audio = Source(1000, 2);
  // A 240-byte packet goes out with the 3rd, 5th, 8th and 10th block of 100 bytes.
  const std::size_t packetsAfter[] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4};
  for (int i = 0; i < 10; ++i) {
    run.Put(audio.substr(100 * i, 100));
    const std::size_t want = header.size() + 240 * packetsAfter[i];
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, want, 10s));
    // The next packet needs the next blocks: nothing beyond the packets so far.
    if (i + 1 < 10 && packetsAfter[i + 1] == packetsAfter[i]) {
      EXPECT_EQ(camera.Connections()[0].bytes.size(), want) << "after block " << i + 1;
    }
  }
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(camera.Connections()[0].bytes, header + audio.substr(0, 960));
}

TEST(TalkAxis, BasicPacketsArePacedAndAStallRebuildsTheRequest) {
  CFakeCamera camera({Hold()});
  CSendRun run(L"TalkAxis");
  run.Start(Parameters(L"audio/basic"), Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  const std::string header = Header("", "Content-type: audio/basic\r\nContent-Length: 9999999\r\n");
  // 30 packets in 3 blocks of 2400 bytes, each put before the one before is sent. Few enough
  // that a loaded machine's overshoot cannot add up to the 300 ms that rebuild the connection.
  constexpr int kBlocks = 3;
  constexpr std::size_t kPackets = kBlocks * 10;
  for (int i = 0; i < kBlocks; ++i) {
    run.Put(Source(2400, i));
    ASSERT_TRUE(camera.WaitForConnectionBytes(0, header.size() + 2400 * i + 1, 10s));
  }
  ASSERT_TRUE(camera.WaitForConnectionBytes(0, header.size() + 2400 * kBlocks, 10s));
  const auto log = camera.Connections()[0];
  // The arrival of the read holding each packet's first byte.
  std::vector<double> arrivals;
  for (std::size_t p = 0; p < kPackets; ++p) arrivals.push_back(ArrivalOf(log, header.size() + 240 * p));
  // Never faster than the shortest wait; the upper bound leaves room for a loaded machine.
  const double average = (arrivals.back() - arrivals.front()) / static_cast<double>(kPackets - 1);
  EXPECT_GE(average, 25.0);
  EXPECT_LE(average, 60.0);

  // The host stalls: more than 300 ms behind, a new connection with a new request.
  std::this_thread::sleep_for(700ms);
  run.Put(Source(480, 50));  // dropped
  ASSERT_TRUE(camera.WaitForConnectionBytes(1, 0, 10s));
  run.Put(Source(240, 51));
  ASSERT_TRUE(camera.WaitForConnectionBytes(1, header.size() + 240, 10s));
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(camera.Connections()[1].bytes, header + Source(240, 51));
  EXPECT_EQ(run.Calls(), WorkedAndStopped());  // the reconnection reports no OnEnterConnect
}

// A stop while a block is paced out, a reply is awaited or an upload is sent ends the run as a
// stop: the send or wait it cut short is no camera error.
TEST(TalkAxis, AStopWhileABlockIsSentEndsWithoutAnError) {
  struct Case {
    const wchar_t* mimetype;
    std::size_t block;
  } const cases[] = {{L"audio/basic", 2400}, {L"application/x-wva-100", 2400}, {L"audio/wave", 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.mimetype));
    CFakeCamera camera({Hold()});
    CSendRun run(L"TalkAxis");
    run.Start(Parameters(c.mimetype), Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    run.Put(Source(c.block, 1));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
    EXPECT_EQ(run.Calls(), WorkedAndStopped());
  }
}

TEST(TalkAxis, PanasonicStreamAndOtherMimeTypes) {
  {
    SCOPED_TRACE("audio/panasonic");
    CFakeCamera camera({Hold()});
    CSendRun run(L"TalkAxis");
    run.Start(Parameters(L"audio/panasonic"), Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    std::string body;
    for (int i = 0; i < 3; ++i) {
      run.Put(Source(300, i));
      body += Source(300, i);
      ASSERT_TRUE(camera.WaitForConnectionBytes(0, Header("", "").size() + body.size(), 10s));
    }
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(camera.Connections()[0].bytes, Header("", "") + body);
  }
  {
    SCOPED_TRACE("Audio/Basic");
    CFakeCamera camera({Hold()});
    CSendRun run(L"TalkAxis");
    run.Start(Parameters(L"Audio/Basic"), Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    for (int i = 0; i < 10; ++i) {
      run.Put(Source(300, i));
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(run.Stop());
    const auto logs = camera.Connections();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].bytes.empty());
    EXPECT_EQ(run.EndPair(), std::make_pair(0, 0));
  }
  {
    SCOPED_TRACE("closed_after_the_header");
    CFakeCamera camera({Drain(300), Close()});
    CSendRun run(L"TalkAxis");
    run.Start(Parameters(L"audio/panasonic"), Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitFor(Call::EnterWork));
    run.Put(Source(300, 0));
    EXPECT_EQ(run.EndPair(), std::make_pair(1, -1));
  }
}

TEST(TalkAxis, WaveUploadsOneSegmentPerConnection) {
  CFakeCamera camera({Send(Reply("")), Close()});
  CSendRun run(L"TalkAxis");
  run.Start(Parameters(L"audio/wave"), Network(camera.Port(), 5));
  ASSERT_TRUE(run.WaitFor(Call::EnterWork));
  const std::string audio = (audiotest::MuLaw() + audiotest::MuLaw() + audiotest::MuLaw()).substr(0, 20000);
  run.Put(audio.substr(0, 10000));
  run.Put(audio.substr(10000));
  const std::string header = Header("", "Content-type: audio/wave\r\nContent-Length: 16456\r\n");
  ASSERT_TRUE(camera.WaitForConnectionBytes(1, header.size() + 16456, 10s));
  ASSERT_TRUE(run.Stop());
  const auto logs = camera.Connections();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(logs[0].bytes.empty());  // the connection of the run's start carried nothing
  ASSERT_EQ(logs[1].bytes.size(), header.size() + 16456);
  EXPECT_EQ(logs[1].bytes.substr(0, header.size()), header);
  const std::string segment = logs[1].bytes.substr(header.size());
  EXPECT_EQ(segment.substr(62, 16384), audio.substr(0, 16384));
  EXPECT_EQ(segment.substr(62 + 16384), std::string(8, '\0') + "\r\n");

  media_test::TempDir dir;
  std::ofstream(dir.File("segment.wav"), std::ios::binary) << segment.substr(0, 62 + 16384);
  const std::string probe = media_test::RunOrFail(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 " +
      dir.File("segment.wav"));
  EXPECT_NE(probe.find("codec_name=pcm_mulaw"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
}

}  // namespace
