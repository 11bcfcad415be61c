// The TOA takers (LiveRtpAudioToa and LiveRtpToa) against the fake TOA camera: frames and audio
// reaching the host, the stream shared by the acquisitions of one camera, the enable requests,
// and the ways a stream ends.
#include "KestraLib/Exception.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "fakecamera/FakeToaCamera.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

namespace {

KestraLib::CNetworkConfig Network(int port, int timeoutSeconds = 10) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(timeoutSeconds);
  network.SetUDPStartPort(20000);
  network.SetUDPEndPort(30000);
  network.SetBufSize(1 << 20);
  return network;
}

KestraLib::CMotionConfig Motion(const wchar_t* format = L"Mpeg4") { return KestraLib::CMotionConfig(format, L"Rtp"); }

// 16-bit big-endian PCM, a ramp that never repeats within the file.
std::string BigEndianPcm(std::size_t samples) {
  std::string bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::uint16_t>(i * 7 + 3);
    bytes.push_back(static_cast<char>(value >> 8));
    bytes.push_back(static_cast<char>(value & 0xFF));
  }
  return bytes;
}

// The camera's media in the folder: `frames` MPEG-4 frames and, when `samples` is not 0, that
// much PCM.
fakecamera::CToaScenario Media(const media_test::TempDir& folder, int frames, std::size_t samples) {
  fakecamera::CToaScenario scenario;
  scenario.motion = fakecamera::MakeMpeg4Clip(folder.File(""), frames);
  if (samples > 0) {
    std::ofstream(folder.File("audio.raw"), std::ios::binary) << BigEndianPcm(samples);
    scenario.audio = folder.File("audio.raw");
  }
  return scenario;
}

std::string Joined(const std::vector<KestraTest::CCallRecord>& records) {
  std::string out;
  for (const auto& r : records)
    if (r.binary) out.append(reinterpret_cast<const char*>(r.binary->GetData()), r.binary->GetSize());
  return out;
}

// The calls without the frames, which keep coming while a medium is on.
std::vector<Call> WithoutBinary(const std::vector<Call>& calls) {
  std::vector<Call> out;
  for (const Call call : calls)
    if (call != Call::Binary) out.push_back(call);
  return out;
}

std::size_t CountContaining(const std::vector<std::string>& requests, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                [&](const std::string& r) { return r.find(text) != std::string::npos; }));
}

std::string Query(const std::string& request, const std::string& key) {
  const std::size_t line = request.find("\r\n");
  const std::string first = request.substr(0, line);
  std::size_t at = first.find("?" + key + "=");
  if (at == std::string::npos) at = first.find("&" + key + "=");
  if (at == std::string::npos) return "?";
  at += key.size() + 2;
  const std::size_t end = first.find_first_of("& ", at);
  return first.substr(at, end - at);
}

// An audio callback that runs an action inside its first frame once armed, on the stream's
// thread, as a host's callback may (switching audio off, or taking long).
class CFirstAudioFrame final : public KestraTest::CNetworkStateRecorder<KestraLib::IAudioThreadCallback> {
 public:
  explicit CFirstAudioFrame(KestraTest::CCallbackJournal& journal) : CNetworkStateRecorder(journal, Stream::Audio) {}
  void OnAfterChangeAudioConfig(const KestraLib::CAudioConfig&) override {}
  void OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary>) override {
    if (!armed || fired.exchange(true)) return;
    action();
    done = true;
  }
  std::function<void()> action;  // set before armed
  std::atomic<bool> armed{false}, fired{false}, done{false};
};

template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ToaTaker : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void Start(const fakecamera::CToaScenario& scenario, const KestraLib::CNetworkConfig* network = nullptr,
             const KestraLib::CMotionConfig& motion = Motion()) {
    camera = std::make_unique<fakecamera::CFakeToaCamera>(scenario);
    taker = host.Create<KestraLib::IBinaryTakerLive>(GetParam());
    taker->Initialize({}, {}, {}, nullptr, network ? *network : Network(camera->Port(), timeoutSeconds), motion,
                      KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"PCM", L"Rtp"));
  }
  std::vector<std::string> Starts() const {
    std::vector<std::string> out;
    for (const auto& r : camera->Requests())
      if (r.rfind("GET /startstream.cgi?", 0) == 0) out.push_back(r);
    return out;
  }

  int timeoutSeconds = 10;  // Timeout of the fixture's camera; 2 where a test waits for it
  media_test::TempDir folder;
  KestraTest::CTestHost host;
  std::unique_ptr<fakecamera::CFakeToaCamera> camera;
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> taker;
};

TEST_P(ToaTaker, MotionFramesAndAudioReachTheHostUntilMotionStops) {
  const auto clip = fakecamera::MakeMpeg4Clip(folder.File(""), 20);
  ASSERT_FALSE(clip.empty());
  const std::string pcm = BigEndianPcm(8000);
  std::ofstream(folder.File("audio.raw"), std::ios::binary) << pcm;
  fakecamera::CToaScenario scenario;
  scenario.motion = clip;
  scenario.audio = folder.File("audio.raw");
  scenario.loop = false;
  timeoutSeconds = 2;  // the stream ends after Timeout
  Start(scenario);
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  auto& journal = host.Journal();
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, 20, 20s));
  // The clip ends; with no motion for Timeout the stream ends with (1, 258).
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  ASSERT_TRUE(journal.WaitForCount(Stream::Audio, Call::ThreadStop, 1, 5s));
  thread->BlockWhileRunning(10000);  // the end is told before the thread has left
  EXPECT_FALSE(thread->IsRunning());

  const auto calls = journal.Calls(Stream::Motion);
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 3),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect}));
  // The size of code 4 comes before the first frame.
  const auto configs = journal.Records(Stream::Motion, Call::ConfigChange);
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(configs.front().motionConfig->GetResolutionWidth(), 320);
  EXPECT_EQ(configs.front().motionConfig->GetResolutionHeight(), 240);
  const auto frames = journal.Records(Stream::Motion, Call::Binary);
  EXPECT_LT(configs.front().sequence, frames.front().sequence);

  // The frames, concatenated, decode to the clip's pictures.
  std::ofstream(folder.File("out.m4v"), std::ios::binary) << Joined(frames);
  const std::string ours = media_test::RunOrFail("ffmpeg -hide_banner -loglevel error -f m4v -i '" +
                                                 folder.File("out.m4v") + "' -f framemd5 - | grep -v '^#'");
  const std::string source = media_test::RunOrFail("ffmpeg -hide_banner -loglevel error -f m4v -i '" + clip.string() +
                                                   "' -f framemd5 - | grep -v '^#'");
  EXPECT_FALSE(source.empty());
  EXPECT_EQ(ours, source);

  // Audio in host order, from the first sample on.
  const std::string audio = Joined(journal.Records(Stream::Audio, Call::Binary));
  ASSERT_GE(audio.size(), 640u);
  std::string expected;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto unit = static_cast<std::uint16_t>((static_cast<unsigned char>(pcm[i]) << 8) | static_cast<unsigned char>(pcm[i + 1]));
    expected.append(reinterpret_cast<const char*>(&unit), 2);
  }
  const std::size_t n = std::min(audio.size(), expected.size());
  EXPECT_EQ(audio.substr(0, n), expected.substr(0, n));

  const auto stop = journal.Records(Stream::Motion, Call::ThreadStop).front();
  const auto* error = stop.ErrorAs<KestraLib::CException>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), 258);
  EXPECT_EQ(error->GetLine(), 236);

  // One start, then the stop with the start's callid, tag and id.
  ASSERT_TRUE(camera->WaitForRequests(2, 10s));
  const auto requests = camera->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Query(requests[0], "type"), "m+a");
  EXPECT_EQ(requests[1].rfind("GET /stopstream.cgi?", 0), 0u) << requests[1];
  for (const char* key : {"callid", "tag", "id"}) EXPECT_EQ(Query(requests[0], key), Query(requests[1], key)) << key;
  EXPECT_EQ(Query(requests[0], "id"), "dXNlcjpwYXNz");
  thread.reset();
}

TEST_P(ToaTaker, TwoAcquisitionsShareOneStream) {
  auto scenario = Media(folder, 25, 0);
  ASSERT_FALSE(scenario.motion.empty());
  Start(scenario);
  KestraTest::CTestHost other;  // outlives the acquisitions that call it
  std::unique_ptr<KestraLib::IThread> first, second;
  taker->StartMotionThread(first, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, 20s));
  taker->StartMotionThread(second, other.MotionCallback());
  auto& journal = other.Journal();
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, 3, 20s));
  const auto calls = journal.Calls(Stream::Motion);
  // Its four states at once, then the known size before the first frame.
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 5),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork,
                               Call::ConfigChange}));
  EXPECT_EQ(Starts().size(), 1u);

  // The first stops: the stream keeps running for the second.
  first->RequestStop();
  EXPECT_FALSE(first->IsRunning());
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStop), 1u);
  const std::size_t before = journal.Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(journal.WaitForCount(Stream::Motion, Call::Binary, before + 3, 20s));
  EXPECT_TRUE(second->IsRunning());
  first.reset();
  EXPECT_EQ(CountContaining(camera->Requests(), "/stopstream.cgi"), 0u);
  second->RequestStop();
  second.reset();  // the last listener leaves: the stream stops
  ASSERT_TRUE(camera->WaitForRequests(2, 10s));
  EXPECT_EQ(CountContaining(camera->Requests(), "GET /stopstream.cgi"), 1u);
}

TEST_P(ToaTaker, EnableRequests) {
  auto scenario = Media(folder, 25, 8000);
  ASSERT_FALSE(scenario.motion.empty());
  Start(scenario);
  KestraTest::CTestHost other;
  std::unique_ptr<KestraLib::IMotionAudioThread> first, second;
  taker->StartMotionAudioThread(first, host.MotionCallback(), true, host.AudioCallback(), false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterWork, 1, 20s));
  taker->StartMotionAudioThread(second, other.MotionCallback(), true, other.AudioCallback(), false);
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_EQ(Query(Starts()[0], "type"), "m");

  host.Journal().Clear();
  first->RequestMotionEnable(false);
  EXPECT_EQ(WithoutBinary(host.Journal().Calls(Stream::Motion)),
            (std::vector<Call>{Call::EnterCleanup, Call::EnterDisable}));

  first->RequestAudioEnable(true);
  ASSERT_EQ(Starts().size(), 2u);
  EXPECT_EQ(Query(Starts()[1], "type"), "m+a");
  EXPECT_EQ(Query(Starts()[1], "callid"), Query(Starts()[0], "callid"));
  EXPECT_EQ(WithoutBinary(host.Journal().Calls(Stream::Audio)),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork}));
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 3, 20s));
  second->RequestAudioEnable(true);
  first->RequestAudioEnable(false);  // the other listener's audio keeps it on
  EXPECT_EQ(Starts().size(), 2u);
  second->RequestAudioEnable(false);
  ASSERT_EQ(Starts().size(), 3u);
  EXPECT_EQ(Query(Starts()[2], "type"), "m");
  first->RequestStop();
  second->RequestStop();
}

TEST_P(ToaTaker, AcquisitionAfterAStreamsEndStartsANewStream) {
  auto scenario = Media(folder, 10, 0);
  ASSERT_FALSE(scenario.motion.empty());
  scenario.motionStallAfter = 5;
  timeoutSeconds = 2;  // the stream ends after Timeout
  Start(scenario, nullptr);
  KestraTest::CTestHost other;
  std::unique_ptr<KestraLib::IThread> first, second;
  taker->StartMotionThread(first, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  // The ended stream is still registered while first lives; a new acquisition passes over it.
  taker->StartMotionThread(second, other.MotionCallback());
  ASSERT_TRUE(other.Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 20s));
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(Query(starts[0], "callid"), Query(starts[1], "callid"));
  second->RequestStop();
}

// Audio switched on while the ending stream sends its stop command: no start follows the stop,
// so the camera does not stream again to ports that are closing.
TEST_P(ToaTaker, NoStartCommandAfterTheStopCommand) {
  auto scenario = Media(folder, 10, 4000);
  ASSERT_FALSE(scenario.motion.empty());
  scenario.motionStallAfter = 3;  // the stream ends after Timeout
  scenario.stopDelayMs = 1000;    // the stop's reply is held while the host switches audio on
  timeoutSeconds = 2;  // the stream ends after Timeout
  Start(scenario);
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), false);
  ASSERT_TRUE(camera->WaitForRequests(2, 20s));
  ASSERT_EQ(CountContaining(camera->Requests(), "GET /stopstream.cgi"), 1u);
  thread->RequestAudioEnable(true);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const auto requests = camera->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().rfind("GET /stopstream.cgi?", 0), 0u) << requests.back();
  EXPECT_EQ(Starts().size(), 1u);
  thread.reset();
}

// A host switching audio off from inside an audio frame's callback: the call returns, the
// camera is told, and motion goes on.
TEST_P(ToaTaker, AudioSwitchedOffFromItsOwnCallback) {
  auto scenario = Media(folder, 25, 8000);
  ASSERT_FALSE(scenario.motion.empty());
  Start(scenario);
  CFirstAudioFrame audio(host.Journal());
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, &audio, true);
  audio.action = [&] { thread->RequestAudioEnable(false); };
  audio.armed = true;
  ASSERT_TRUE(WaitFor([&] { return audio.done.load(); }));
  ASSERT_TRUE(WaitFor([&] { return Starts().size() >= 2; }));
  EXPECT_EQ(Query(Starts()[0], "type"), "m+a");
  EXPECT_EQ(Query(Starts()[1], "type"), "m");
  const std::size_t frames = host.Journal().Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, frames + 3, 20s));
  EXPECT_TRUE(thread->IsRunning());
  thread->RequestStop();
  thread.reset();
}

// A pass of the stream that takes longer than Timeout (a host's audio callback that blocks):
// the motion frames queued meanwhile count, and the stream goes on.
TEST_P(ToaTaker, LongPassWithQueuedFramesIsNoTimeout) {
  auto scenario = Media(folder, 25, 8000);
  ASSERT_FALSE(scenario.motion.empty());
  timeoutSeconds = 1;
  Start(scenario);
  CFirstAudioFrame audio(host.Journal());
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, &audio, true);
  audio.action = [] { std::this_thread::sleep_for(1600ms); };  // longer than Timeout
  audio.armed = true;
  ASSERT_TRUE(WaitFor([&] { return audio.done.load(); }));
  const std::size_t frames = host.Journal().Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, frames + 5, 20s));
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStop), 0u);
  EXPECT_TRUE(thread->IsRunning());
  thread->RequestStop();
  thread.reset();
}

// The ways a stream ends and the error each reports.
TEST_P(ToaTaker, EndingTable) {
  const auto clip = fakecamera::MakeMpeg4Clip(folder.File(""), 10);
  ASSERT_FALSE(clip.empty());
  std::ofstream(folder.File("audio.raw"), std::ios::binary) << BigEndianPcm(4000);
  struct Case {
    const char* name;
    int startStatus;
    bool motionOn, audioOn;
    int audioStall;
    int udpStart, udpEnd;
    int keepBuffer;
    int type, code;  // 0, 0: the overload
  };
  const Case cases[] = {
      {"start answered 404", 404, true, false, -1, 20000, 30000, 10485760, 2, 404},
      {"audio enabled and silent", 200, true, true, 0, 20000, 30000, 10485760, 2, -3},
      {"audio only", 200, false, true, -1, 20000, 30000, 10485760, 1, 258},
      {"no port in the range", 200, true, false, -1, 20001, 20001, 10485760, 1, -1},
      {"queues above the keep buffer", 200, true, false, -1, 20000, 30000, 3000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakecamera::CToaScenario scenario;
    scenario.motion = clip;
    scenario.audio = folder.File("audio.raw");
    scenario.startStatus = c.startStatus;
    scenario.audioStallAfter = c.audioStall;
    camera = std::make_unique<fakecamera::CFakeToaCamera>(scenario);
    KestraTest::CTestHost run;
    auto network = Network(camera->Port(), 2);
    network.SetUDPStartPort(c.udpStart);
    network.SetUDPEndPort(c.udpEnd);
    network.SetRtpKeepBufSize(c.keepBuffer);
    auto made = run.Create<KestraLib::IBinaryTakerLive>(GetParam());
    made->Initialize({}, {}, {}, nullptr, network, Motion(), KestraLib::CImageConfig(),
                     KestraLib::CAudioConfig(L"PCM", L"Rtp"));
    std::unique_ptr<KestraLib::IMotionAudioThread> thread;
    made->StartMotionAudioThread(thread, run.MotionCallback(), c.motionOn, run.AudioCallback(), c.audioOn);
    const Stream reported = c.motionOn ? Stream::Motion : Stream::Audio;
    ASSERT_TRUE(run.Journal().WaitForCount(reported, Call::ThreadStop, 1, 20s));
    const auto stop = run.Journal().Records(reported, Call::ThreadStop).front();
    if (c.type == 0) {
      const auto* overload = stop.ErrorAs<KestraLib::CException_SystemOverloadError>();
      ASSERT_NE(overload, nullptr);
      EXPECT_STREQ(overload->what(), "System Overload error");
      EXPECT_EQ(overload->GetLine(), 240);
    } else {
      const auto* error = stop.ErrorAs<KestraLib::CException>();
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->GetErrorType(), c.type);
      EXPECT_EQ(error->GetErrorCode(), c.code);
    }
    EXPECT_EQ(run.Journal().Count(reported, Call::EnterCleanup), 0u);  // an error end is no clean end
    thread.reset();
  }
}

TEST_P(ToaTaker, StartAnswered500Works) {
  auto scenario = Media(folder, 10, 0);
  ASSERT_FALSE(scenario.motion.empty());
  scenario.startStatus = 500;
  Start(scenario);
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, 20s));
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::EnterWork), 1u);
  EXPECT_TRUE(thread->IsRunning());
  thread->RequestStop();
}

INSTANTIATE_TEST_SUITE_P(Modules, ToaTaker, ::testing::Values(L"LiveRtpAudioToa", L"LiveRtpToa"),
                         [](const auto& info) { return std::string(info.param == std::wstring(L"LiveRtpToa") ? "LiveRtpToa" : "LiveRtpAudioToa"); });

// The format gate and the operations each module refuses, with their lines.
TEST(ToaTakerRefusals, FormatsAndUnsupportedOperations) {
  KestraTest::CTestHost host;
  struct Case {
    const wchar_t* module;
    int motionAudio, motion, audio, image, check;
  };
  for (const Case& c : {Case{L"LiveRtpAudioToa", 95, 67, 107, 136, 129}, Case{L"LiveRtpToa", 97, 67, 123, 138, 131}}) {
    auto taker = host.Create<KestraLib::IBinaryTakerLive>(c.module);
    for (const wchar_t* format : {L"MPEG4", L"H264"}) {
      taker->Initialize({}, {}, {}, nullptr, Network(1), Motion(format), KestraLib::CImageConfig(),
                        KestraLib::CAudioConfig(L"PCM", L"Rtp"));
      const auto line = [](auto&& call) {
        try {
          call();
        } catch (const KestraLib::IBinaryTakerLive::CException_NonSupportFunc& e) {
          return e.GetLine();
        }
        return -1;
      };
      std::unique_ptr<KestraLib::IMotionAudioThread> both;
      std::unique_ptr<KestraLib::IThread> one;
      EXPECT_EQ(line([&] { taker->StartMotionAudioThread(both, host.MotionCallback(), true, nullptr, false); }),
                c.motionAudio);
      EXPECT_EQ(line([&] { taker->StartMotionThread(one, host.MotionCallback()); }), c.motion);
      // LiveRtpAudioToa has no audio-only start; LiveRtpToa's passes the same gate.
      EXPECT_EQ(line([&] { taker->StartAudioThread(one, host.AudioCallback()); }), c.audio);
      EXPECT_EQ(line([&] { taker->TakeImage(); }), c.image);
      EXPECT_EQ(line([&] { taker->Check(); }), c.check);
    }
  }
}


// LiveRtpToa's audio-only start: the stream of type "a" delivers audio and, with no motion,
// ends after Timeout with (1, 258).
TEST(LiveRtpToaAudio, AudioOnlyStart) {
  media_test::TempDir folder;
  auto scenario = Media(folder, 5, 4000);
  ASSERT_FALSE(scenario.motion.empty());
  fakecamera::CFakeToaCamera camera(scenario);
  KestraTest::CTestHost host;
  auto taker = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpToa");
  taker->Initialize({}, {}, {}, nullptr, Network(camera.Port(), 2), Motion(), KestraLib::CImageConfig(),
                    KestraLib::CAudioConfig(L"PCM", L"Rtp"));
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartAudioThread(thread, host.AudioCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 3, 20s));
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 20s));
  EXPECT_TRUE(host.Journal().Records(Stream::Motion).empty());
  const auto* error = host.Journal().Records(Stream::Audio, Call::ThreadStop).front().ErrorAs<KestraLib::CException>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), 258);
  ASSERT_FALSE(camera.Requests().empty());
  EXPECT_EQ(Query(camera.Requests().front(), "type"), "a");
}


// The configured picture size equals the camera's (code 4, 320 x 240): the first code still
// announces it, so frames reach the host.
TEST(ToaTakerSize, FramesReachTheHostWhenTheConfiguredSizeIsTheCamerasSize) {
  media_test::TempDir folder;
  auto scenario = Media(folder, 10, 0);
  ASSERT_FALSE(scenario.motion.empty());
  fakecamera::CFakeToaCamera camera(scenario);
  KestraTest::CTestHost host;
  auto taker = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpAudioToa");
  taker->Initialize({}, {}, {}, nullptr, Network(camera.Port()), KestraLib::CMotionConfig(L"Mpeg4", L"Rtp", L"30", 320, 240),
                    KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"PCM", L"Rtp"));
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, 20s));
  const auto configs = host.Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(configs.front().motionConfig->GetResolutionWidth(), 320);
  EXPECT_EQ(Query(camera.Requests().front(), "mresolution"), "mid");
  thread->RequestStop();
}


// Enabled media without callbacks: the end reaches nobody and nothing fails.
TEST(ToaTakerSize, EnabledMediaWithoutCallbacksEndQuietly) {
  fakecamera::CToaScenario scenario;
  scenario.startStatus = 404;
  fakecamera::CFakeToaCamera camera(scenario);
  KestraTest::CTestHost host;
  auto taker = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpAudioToa");
  taker->Initialize({}, {}, {}, nullptr, Network(camera.Port()), Motion(), KestraLib::CImageConfig(),
                    KestraLib::CAudioConfig(L"PCM", L"Rtp"));
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, nullptr, true, nullptr, true);
  thread->BlockWhileRunning(20000);
  EXPECT_FALSE(thread->IsRunning());
  thread->RequestAudioEnable(true);
  thread->RequestMotionEnable(false);
}

}  // namespace
