// LiveHttpAudioTeli2 against the fake camera: audio units among other units, split at chosen
// byte positions, the pacing by RecvIntervalTime, the endings and their error pairs, the request
// and the stop command, the refused slots and the stop.
#include "AudioRun.h"
#include "fakecamera/FakeCamera.h"
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace fakecamera;
using audiotest::CAudioRun;
using audiotest::MuLaw;
using audiotest::Network;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

// The blank line ends the header, so whatever a script appends to this string is the start of the
// unit stream.
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
const wchar_t kModule[] = L"LiveHttpAudioTeli2";

// 8000 bytes in steps of 1280 give seven audio units, the last one of 320 bytes. The first send
// ends 7 bytes into a header, fewer than the 20 that the reader needs to begin a unit, so these
// bytes have to survive in the buffer until the next receive.
TEST(TeliAudioIn, AudioUnitsAmongOtherUnitsSplitAtChosenPositions) {
  const std::string& tone = MuLaw();
  ASSERT_EQ(tone.size(), 8000u);
  std::string stream;
  std::vector<std::string> payloads;
  for (std::size_t at = 0; at < tone.size(); at += 1280) {
    payloads.push_back(tone.substr(at, 1280));
    // Each audio unit is followed by one of another type with a payload and one without, and
    // neither may reach the host or stop the reading.
    stream += TeliUnit(5, payloads.back()) + TeliUnit(4, "picture bytes") + TeliUnit(1, "");
  }
  // Cut inside a header, inside a payload and right after a marker.
  CScript script = {Send(kAnswer + stream.substr(0, 7)), Sleep(20), Send(stream.substr(7, 600)), Sleep(20),
                    Send(stream.substr(607, 1300)), Sleep(20), Send(stream.substr(1907)), Hold()};
  // The stop command comes on a connection of its own, hence the second script.
  CFakeCamera camera({{"/audio", script}, {"/stop", {Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}}});
  CAudioRun run(kModule);
  run.Start({{L"object", L"/audio"}, {L"OtherParam", L"ch=[UID]"}, {L"obj_stop", L"/stop"}}, Network(camera.Port(), 5));
  // The script holds the connection open, so the run does not end by itself; the stop may follow
  // only when all the blocks are in.
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::Binary, payloads.size(), 10s));
  EXPECT_TRUE(run.Blocks() == payloads);
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 10s));
  // EnterWork comes once, right before the first block, and the requested stop counts as a clean
  // end, hence EnterCleanup.
  EXPECT_EQ(run.Calls(), (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork,
                                           Call::Binary, Call::Binary, Call::Binary, Call::Binary, Call::Binary,
                                           Call::Binary, Call::Binary, Call::EnterCleanup, Call::ThreadStop}));
  // All the callbacks come from the one worker thread.
  EXPECT_EQ(run.Host().Journal().Threads(Stream::Audio).size(), 1u);
  ASSERT_TRUE(camera.WaitForRequests(2, 5s));
  // type absent: GET, the query as it stands.
  EXPECT_EQ(camera.Requests()[0],
            "GET /audio?ch=[UID] HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: "
            "*/*\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\n\r\n");
  // A result of 0 from rfind with position 0 means that the request begins with this text.
  EXPECT_EQ(camera.Requests()[1].rfind("GET /stop HTTP/1.1\r\n", 0), 0u);
}

// The second unit is already in the buffer when the first is handed over, so only the pause at the
// start of Read can keep the two apart.
TEST(TeliAudioIn, TwoUnitsInOneReceiveComeOneIntervalApart) {
  CFakeCamera camera({{"/audio", {Send(kAnswer + TeliUnit(5, "first") + TeliUnit(5, "second")), Hold()}}});
  CAudioRun run(kModule);
  KestraLib::CNetworkConfig network = Network(camera.Port(), 5);
  network.SetRecvIntervalTime(300);
  run.Start({{L"object", L"/audio"}}, network);
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::Binary, 2, 10s));
  const auto blocks = run.Host().Journal().Records(Stream::Audio, Call::Binary);
  EXPECT_EQ(run.Blocks(), (std::vector<std::string>{"first", "second"}));
  // 10 ms below the interval, as room for the rounding of the clocks.
  EXPECT_GE(blocks[0].binary->GetTimeStamp().DiffMilliseconds(blocks[1].binary->GetTimeStamp()), 290);
}

TEST(TeliAudioIn, EndingsGiveTheirErrorPairs) {
  std::vector<CStep> pictures = {Send(kAnswer)};
  // A picture every 100 ms for about 3 s: the arriving bytes keep restarting the idle limit, so
  // the run has to end by the limit counted from the start of the read, (2, -1).
  for (int i = 0; i < 30; ++i) {
    pictures.push_back(Send(TeliUnit(4, "picture")));
    pictures.push_back(Sleep(100));
  }
  pictures.push_back(Hold());
  struct Case {
    const char* name;
    CScript script;
    int type, code;
  } const cases[] = {
      {"audio_is_off", {Send(kAnswer + "Audio is off"), Hold()}, 2, 17},
      {"garbage_before_marker", {Send(kAnswer + "garbage!" + TeliUnit(5, "abc")), Hold()}, 2, -7},
      {"header_length_not_20", {Send(kAnswer + TeliUnit(5, "abcdef", 24)), Hold()}, 2, -7},
      {"close_in_a_unit", {Send(kAnswer + TeliUnit(5, "abcdef").substr(0, 23)), Sleep(100), Close()}, 2, 18},
      {"silence", {Send(kAnswer), Hold()}, 1, 10035},
      {"pictures_only", pictures, 2, -1},
      {"status_404", {Send("HTTP/1.1 404 Not Found\r\n\r\n"), Hold()}, 2, 404},
  };
  // Each case gets its own camera and run. The garbage case sends more than 20 bytes, so the
  // marker test refuses it; the text "Audio is off" is shorter than a header and is found by the
  // search. The close comes after 23 bytes, with 3 of 6 payload bytes read. The 404 is recorded
  // while opening, before any unit is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/audio", c.script}});
    CAudioRun run(kModule);
    run.Start({{L"object", L"/audio"}}, Network(camera.Port()));
    const KestraLib::CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
    EXPECT_TRUE(run.Blocks().empty());
    // No OnEnterWork without an audio unit.
    EXPECT_EQ(run.Host().Journal().Count(Stream::Audio, Call::EnterWork), 0u);
  }
}

TEST(TeliAudioIn, StopDuringAUnitReadAndRefusedSlots) {
  // Counted before the camera and the run exist; the inner block destroys both before the count is
  // compared again.
  const int before = KestraTest::SettledThreadCount();
  {
    // 24 bytes are the header and 4 of the 6 payload bytes, so the unit stays unfinished and the
    // worker has to wait for more.
    CFakeCamera camera({{"/audio", {Send(kAnswer + TeliUnit(5, "abcdef").substr(0, 24)), Hold()}}});
    CAudioRun run(kModule);
    run.Start({{L"object", L"/audio"}}, Network(camera.Port(), 5));
    ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::EnterConnect, 1, 5s));
    // The request must have arrived, so that the stop meets a worker past its connect.
    ASSERT_TRUE(camera.WaitForRequests(1, 5s));
    const auto start = platform::GetTickCount64();
    run.Thread().RequestStop();
    run.Thread().BlockWhileRunning(10000);
    EXPECT_FALSE(run.Thread().IsRunning());
    // The time-out is 5 s; ending within 3 s shows that the stop woke the wait and not the
    // deadline.
    EXPECT_LT(platform::GetTickCount64() - start, 3000u);  // not the 5 s time-out
    const auto calls = run.Calls();
    EXPECT_EQ(calls.back(), Call::ThreadStop);
    struct Refusal {
      std::function<void()> call;
      int line;
    } const refusals[] = {
        {[&] {
           std::unique_ptr<KestraLib::IMotionAudioThread> t;
           run.Taker().StartMotionAudioThread(t, nullptr, true, nullptr, true);
         },
         46},
        {[&] {
           std::unique_ptr<KestraLib::IThread> t;
           run.Taker().StartMotionThread(t, nullptr);
         },
         35},
        {[&] { run.Taker().TakeImage(); }, 67},
        {[&] { run.Taker().Check(); }, 62},
    };
    // The line number proves that each slot gives its own refusal; a call that returns normally
    // reaches ADD_FAILURE.
    for (const Refusal& r : refusals) {
      try {
        r.call();
        ADD_FAILURE() << "no refusal";
      } catch (const KestraLib::IBinaryTakerLive::CException_NonSupportFunc& e) {
        EXPECT_STREQ(e.GetRevision(), "$Rev: 2575 $");
        EXPECT_EQ(e.GetLine(), r.line);
      }
    }
  }
  EXPECT_TRUE(KestraTest::ThreadCountFallsTo(before)) << "threads left running";
}

}  // namespace
