// The P2P live taker end to end: the test host drives LiveRozuziRuzEru, which loads the bridge,
// which drives the stand-in kit; the kit's thread plays the camera.
#include "H264Clip.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/TimeStamp.h"
#include "P2PTree.h"
#include "media/base64.h"
#include "media/h264.h"
#include "p2p/p2p_kit.h"
#include "ruzeru/RozuziStreamingThread.h"
#include "platform/text.h"
#include "testhost/TestHost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::CCallRecord;
using KestraTest::CTestHost;
using KestraTest::Stream;
using p2p_test::Kit;
using p2p_test::MakeFrameInfo;
using Bytes = std::vector<std::uint8_t>;

// Four pictures with a gop of 4 leave unit 0 as the one key frame. The tests rely on this: unit 0
// starts delivery, while unit 1 alone must not. The clip is built on first use and then shared, so
// callers must not expect a fresh one.
const h264_test::Clip& Clip1080() {
  static const h264_test::Clip clip = [] {
    h264_test::ClipOptions options;
    options.width = 1920;
    options.height = 1080;
    options.frames = 4;
    options.gop = 4;
    return h264_test::MakeClip(options);
  }();
  return clip;
}

// The camera: posts frames to session objects from a thread of the test, so that the taker's
// Start (which waits for the first frames) can return.
class CCamera {
 public:
  // The thread starts inside the initialiser list and owns its copies of the session list and the
  // frame, so the caller's buffers may go away. It repeats the same frame until the destructor,
  // which lets a taker that joins late still receive one.
  CCamera(std::vector<int> sessions, Bytes frame, std::chrono::milliseconds period = 40ms)
      : m_thread([this, sessions = std::move(sessions), frame = std::move(frame), period] {
          const auto info = MakeFrameInfo(p2p::kCodecH264);
          while (!m_stop) {
            // Each session owns eight consecutive kit objects, one per channel, so session 2 posts
            // to object 16, its first channel.
            for (int session : sessions)
              Kit().PostFrame(session * 8, frame.data(), int(frame.size()), info.bytes, sizeof info.bytes);
            std::this_thread::sleep_for(period);
          }
        }) {}
  // Joining can take up to one period, because the flag is read only between rounds. Where the
  // camera is declared before the host and the taker, it goes on feeding until both of them are
  // gone.
  ~CCamera() {
    m_stop = true;
    m_thread.join();
  }

 private:
  // Must stay declared before m_thread: members are initialised in this order, and the new thread
  // reads the flag at once.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The settings a test may change before MakeTaker copies them into the taker's configuration. Both
// waits are set to zero so that ending a connection or the bridge adds no sleep to each test.
struct Camera {
  std::wstring uid = L"UID-A";
  std::wstring password = L"secret";
  int timeout = 5;
  KestraLib::ParameterMap options = {{L"WaitAfterDisConnectMS", L"0"}, {L"WaitAfterTerminateMS", L"0"}};
  std::wstring format = L"H264";
};

// The host must outlive the taker that it created, so the tests declare the host first. The camera
// is read only during this call; changing it afterwards does not reach the taker.
KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> MakeTaker(CTestHost& host, const Camera& camera) {
  auto taker = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRozuziRuzEru");
  const KestraLib::CNetworkConfig network(L"", 0, camera.uid, camera.password, 15000, 25000, 262144, camera.timeout,
                                          30, 30, 30);
  const KestraLib::CMotionConfig motion(camera.format, L"P2P");
  taker->Initialize(camera.options, {}, {}, nullptr, network, motion, KestraLib::CImageConfig(),
                    KestraLib::CAudioConfig());
  return taker;
}

const KestraLib::CException* ErrorOf(const CCallRecord& record) {
  return record.ErrorAs<KestraLib::CException>();
}

// Gives an empty text when the record holds no such exception, so a search for a message then
// fails as an expectation instead of dereferencing null.
std::string MessageOf(const CCallRecord& record) {
  const auto* error = ErrorOf(record);
  return error ? error->what() : "";
}

std::wstring DecodeParam(const KestraLib::CMotionConfig& config, const std::wstring& name) {
  KestraLib::TextMap params;
  config.GetDecodeParams(params, L"");
  auto found = params.find(name);
  return found == params.end() ? L"<none>" : found->second;
}

// One tree for the process: the taker module, once loaded, stays loaded from there.
const p2p_test::CP2PTree& SharedTree() {
  static const p2p_test::CP2PTree tree({"KestraLib/RuzEruBridge.so", true, true});
  return tree;
}

class TakerTest : public ::testing::Test {
 protected:
  // The kit is shared by the whole process, so its call counts and arranged behaviour would leak
  // from one test into the next. The exact counts expected below hold only from this reset on.
  void SetUp() override { Kit().Reset(); }
  const p2p_test::CP2PTree& tree_ = SharedTree();
};

TEST_F(TakerTest, DeliversVideoFromTheFirstKeyFrameAndAudioOfTheSameSession) {
  const auto& clip = Clip1080();
  ASSERT_GE(clip.accessUnits.size(), 4u);
  // Traces reach standard error: catch them to look for the password.
  setenv("KESTRA_TRACE", "1", 1);
  // Standard error is redirected at the descriptor, not at the stream, so output from the loaded
  // modules is caught as well. Flushing first keeps earlier buffered text out of the trace file,
  // and savedError is the copy from which the real descriptor is restored after the stop.
  const std::string traceFile = tree_.Folder().string() + "/trace.txt";
  std::fflush(stderr);
  const int savedError = dup(2);
  const int traceFd = open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(traceFd, 2);

  CTestHost host(tree_.Folder().wstring());
  Camera camera;
  auto taker = MakeTaker(host, camera);
  // Frames must come from another thread, because the start call below blocks until the first ones
  // arrive. The feeder itself waits for apiStartVideo on object 0, so nothing is posted before the
  // session asks for video.
  std::thread feeder([&] {
    if (!Kit().WaitForCalls("apiStartVideo", 0, 1, 10000)) return;
    const auto info = MakeFrameInfo(p2p::kCodecH264);
    // A picture before the key frame is not delivered; from the key frame on every one is.
    Kit().PostFrame(0, clip.accessUnits[1].data(), int(clip.accessUnits[1].size()), info.bytes, sizeof info.bytes);
    for (const auto& unit : clip.accessUnits)
      Kit().PostFrame(0, unit.data(), int(unit.size()), info.bytes, sizeof info.bytes);
  });
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  feeder.join();
  // Five pictures were posted, but only the clip's four count: the one sent ahead of the key frame
  // is left out. The byte comparison near the end confirms which four they were.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, clip.accessUnits.size(), 10s));
  // Audio through the audio thread, which shares the session (index 0, one log-in).
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::EnterConnect, 1, 10s));
  // Its session is chosen and announced (the second, shared one's trace) before the frames.
  const auto announced = [&] {
    // The file is opened afresh on each look, since the traces are still being written while the
    // test polls. The marker sought is the one of the thread that joined an existing session,
    // unique:0, as opposed to unique:1 for the one that logged in.
    std::ifstream in(traceFile);
    std::stringstream traces;
    traces << in.rdbuf();
    return traces.str().find("session_tag[0](unique:0)") != std::string::npos;
  };
  for (const auto limit = std::chrono::steady_clock::now() + 20s;
       !announced() && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(announced());
  const char block[320] = {};
  // Flags 0x02 mean 8000 Hz, 16 bits and one channel, so the 320 bytes are 160 samples or 20 ms of
  // sound. The pause between blocks matches that, which gives the blocks the spacing of a live
  // camera.
  const auto pcm = MakeFrameInfo(p2p::kCodecPcm, 0x02);
  for (int i = 0; i < 4; ++i) {
    Kit().PostFrame(0, block, sizeof block, pcm.bytes, sizeof pcm.bytes);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 4, 10s));
  // Video and audio run on two threads but share session 0, hence a single connection and the
  // eight objects of one session, not sixteen.
  EXPECT_EQ(Kit().CallCount("apiConnect", -1), 1);
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 8);
  EXPECT_FALSE(thread->IsRequiredStop());
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  EXPECT_FALSE(thread->IsRequiredStop());

  std::fflush(stderr);
  dup2(savedError, 2);
  close(savedError);
  close(traceFd);
  unsetenv("KESTRA_TRACE");
  std::ifstream in(traceFile);
  std::stringstream traces;
  traces << in.rdbuf();
  EXPECT_NE(traces.str().find("session_tag[0](unique:1)"), std::string::npos) << traces.str();
  EXPECT_NE(traces.str().find("session_tag[0](unique:0)"), std::string::npos);
  // Searching for the password proves something only together with the next check, which shows
  // that the kit did receive this very password during the run.
  EXPECT_EQ(traces.str().find("secret"), std::string::npos) << "a trace holds the password";
  EXPECT_STREQ(Kit().LastPassword(), "secret");

  const auto calls = host.Journal().Calls(Stream::Motion);
  // Two configuration changes are expected: the first comes before work begins and carries the
  // session tag; the second follows EnterWork and adds what was learnt from the stream, namely the
  // size and the parameter sets. Only the head is compared exactly, as frames follow it.
  const std::vector<Call> head = {Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ConfigChange,
                                  Call::EnterWork, Call::ConfigChange};
  ASSERT_GE(calls.size(), head.size());
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + head.size()), head);
  EXPECT_EQ(calls.back(), Call::ThreadStop);
  const auto configs = host.Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(DecodeParam(*configs[0].motionConfig, L"session_tag"), L"0");
  const auto& learnt = *configs[1].motionConfig;
  EXPECT_EQ(learnt.GetResolutionWidth(), 1920);
  EXPECT_EQ(learnt.GetResolutionHeight(), 1080);
  EXPECT_EQ(DecodeParam(learnt, L"session_tag"), L"0");
  EXPECT_EQ(platform::WideToUtf8(DecodeParam(learnt, L"sprop-parameter-sets")), clip.sprop);
  // Every motion call, the learnt configuration included, came on the streaming thread.
  EXPECT_EQ(host.Journal().Threads(Stream::Motion).size(), 1u);
  const auto frames = host.Journal().Records(Stream::Motion, Call::Binary);
  ASSERT_EQ(frames.size(), clip.accessUnits.size());
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(KestraTest::BytesOf(*frames[i].binary), clip.accessUnits[i]) << i;
  const auto stops = host.Journal().Records(Stream::Motion, Call::ThreadStop);
  // A stop that was asked for is not a failure, so the final ThreadStop carries no error, unlike
  // the endings in EndingTable.
  EXPECT_EQ(stops.back().error, nullptr);
  // The last loader ended the bridge.
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 8);
}

TEST(TakerAudio, BatchesAreRestampedEvenly) {
  using KestraLib::CBinary;
  const KestraLib::CTimeStamp base;
  auto batch = [&](std::vector<int> offsets) {
    std::vector<std::unique_ptr<CBinary>> blocks;
    for (int offset : offsets) blocks.push_back(KestraTest::MakeFrame({1, 2, 3}, base.AddMilliseconds(offset)));
    return blocks;
  };
  // The expected step is 16 ms: the 80 ms between the first and the last stamp shared among five
  // blocks, 80 / 5. The present time of 100 plays no part here; it matters only for a single
  // block, which has no second stamp to measure against.
  auto stamped = ruzeru::RestampAudio(batch({0, 20, 40, 60, 80}), base.AddMilliseconds(100));
  ASSERT_EQ(stamped.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(base.DiffMilliseconds(stamped[i]->GetTimeStamp()), 16 * i) << i;
    EXPECT_EQ(KestraTest::BytesOf(*stamped[i]), (Bytes{1, 2, 3}));
  }
  // One block: the interval runs to now, and block 0 keeps its stamp.
  stamped = ruzeru::RestampAudio(batch({30}), base.AddMilliseconds(500));
  ASSERT_EQ(stamped.size(), 1u);
  EXPECT_EQ(base.DiffMilliseconds(stamped[0]->GetTimeStamp()), 30);
  // Blocks within one millisecond stay as they are.
  stamped = ruzeru::RestampAudio(batch({0, 0, 1}), base);
  // Spreading 1 ms over three blocks would give a step of 0 in whole milliseconds and pull the
  // last block back from 1 to 0.
  EXPECT_EQ(base.DiffMilliseconds(stamped[2]->GetTimeStamp()), 1);
}

// Walks through the life of the session indexes: two UIDs take 0 and 1, a second taker joins 0,
// both takers of 0 leave, and a third UID reuses it. The kit's counts per object (0 for session 0,
// 8 for session 1) show which session was touched.
TEST_F(TakerTest, SessionsFollowTheUids) {
  const Bytes key = Clip1080().accessUnits[0];
  // All three sessions are fed from the beginning, even before they exist, because each start
  // waits for a frame. Every frame sent is a key frame, so a taker that joins a running session
  // can begin with the next one.
  CCamera cameraFeed({0, 1, 2}, key);
  CTestHost hostA(tree_.Folder().wstring()), hostB(tree_.Folder().wstring()), hostC(tree_.Folder().wstring());
  Camera a, b, c;
  a.uid = L"UID-A";
  b.uid = L"uid-b";
  c.uid = L"UID-C";
  auto takerA = MakeTaker(hostA, a);
  auto takerB = MakeTaker(hostB, b);
  std::unique_ptr<KestraLib::IThread> threadA, threadB, threadC;
  takerA->StartMotionThread(threadA, hostA.MotionCallback());
  takerB->StartMotionThread(threadB, hostB.MotionCallback());
  ASSERT_TRUE(hostB.Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  EXPECT_EQ(Kit().CallCount("apiConnect", 0), 1);
  EXPECT_EQ(Kit().CallCount("apiConnect", 8), 1);
  // A second taker of an existing UID (another letter case) shares its session.
  CTestHost hostA2(tree_.Folder().wstring());
  Camera a2 = a;
  a2.uid = L"uid-a";
  auto takerA2 = MakeTaker(hostA2, a2);
  std::unique_ptr<KestraLib::IThread> threadA2;
  takerA2->StartMotionThread(threadA2, hostA2.MotionCallback());
  ASSERT_TRUE(hostA2.Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  // Still one connection: UIDs are compared without regard to case, so "uid-a" joins the session
  // that "UID-A" opened.
  EXPECT_EQ(Kit().CallCount("apiConnect", 0), 1);
  EXPECT_EQ(DecodeParam(*hostA2.Journal().Records(Stream::Motion, Call::ConfigChange)[0].motionConfig, L"session_tag"),
            L"0");

  // Ending camera A (both its takers) leaves camera B connected; a third UID then takes 0.
  ASSERT_TRUE(KestraTest::StopAndWait(*threadA2, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*threadA, 20s));
  // The disconnection comes once, after both takers of the session have stopped. No object is
  // released yet, since camera B still uses the bridge.
  EXPECT_EQ(Kit().CallCount("apiDisconnect", 0), 1);
  EXPECT_EQ(Kit().CallCount("apiDisconnect", 8), 0);
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 0);
  // Counting from here, after A has ended, shows that B receives new frames and does not merely
  // hold old ones.
  const std::size_t before = hostB.Journal().Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(hostB.Journal().WaitForCount(Stream::Motion, Call::Binary, before + 2, 10s));
  auto takerC = MakeTaker(hostC, c);
  takerC->StartMotionThread(threadC, hostC.MotionCallback());
  ASSERT_TRUE(hostC.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 10s));
  EXPECT_EQ(DecodeParam(*hostC.Journal().Records(Stream::Motion, Call::ConfigChange)[0].motionConfig, L"session_tag"),
            L"0");
  EXPECT_EQ(Kit().CallCount("apiConnect", 0), 2);
  ASSERT_TRUE(KestraTest::StopAndWait(*threadB, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*threadC, 20s));
  // Sixteen objects are two sessions of eight: the third UID reused session 0 and its objects, so
  // three cameras needed no more than two sets.
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 16);  // the last one ended the bridge
}

// Fills the indexes 0 to 63 with one UID each and expects the next UID to be turned away through
// its thread's final error, not by an exception from the start call.
TEST_F(TakerTest, SixtyFifthUidIsRefused) {
  std::vector<std::unique_ptr<CTestHost>> hosts;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraLib::IThread>> threads;
  for (int i = 0; i < 65; ++i) {
    hosts.push_back(std::make_unique<CTestHost>(tree_.Folder().wstring()));
    Camera camera;
    camera.uid = L"UID-" + std::to_wstring(i);
    takers.push_back(MakeTaker(*hosts.back(), camera));
    threads.emplace_back();
    takers.back()->StartAudioThread(threads.back(), hosts.back()->AudioCallback());
    // Waiting for each connection before starting the next taker makes the order certain, so
    // camera i holds session i and connects through object i * 8. The last one is left out of the
    // wait because it never gets a session.
    if (i < 64) {
      ASSERT_TRUE(Kit().WaitForCalls("apiConnect", i * 8, 1, 10000)) << i;
    }
  }
  auto& last = hosts.back()->Journal();
  ASSERT_TRUE(last.WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  const auto stop = last.Records(Stream::Audio, Call::ThreadStop).front();
  ASSERT_NE(ErrorOf(stop), nullptr);
  EXPECT_EQ(ErrorOf(stop)->GetErrorType(), 2);
  EXPECT_EQ(ErrorOf(stop)->GetErrorCode(), 401);
  EXPECT_NE(MessageOf(stop).find("Failed to connect to RuzEru"), std::string::npos);
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 64 * 8);
  // All stops are requested before any is waited for, so the threads can wind down side by side
  // instead of one after another.
  for (auto& thread : threads) thread->RequestStop();
  for (auto& thread : threads) EXPECT_TRUE(KestraTest::StopAndWait(*thread, 20s));
}

TEST_F(TakerTest, OneThreadForBothMediaAndAudioSwitchedOff) {
  const Bytes key = Clip1080().accessUnits[0];
  CCamera cameraFeed({0}, key);
  CTestHost host(tree_.Folder().wstring());
  Camera camera;
  // With splitting off, one streaming thread has to serve both callbacks. AudioBufferingMax is 0
  // so that the single block posted below is enough for a delivery.
  camera.options[L"SplitAudioVideo"] = L"false";
  camera.options[L"AudioBufferingMax"] = L"0";
  auto taker = MakeTaker(host, camera);
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  ASSERT_TRUE(Kit().WaitForCalls("apiStartVideo", 0, 1, 10000));
  const char block[160] = {};
  const auto pcm = MakeFrameInfo(p2p::kCodecPcm);
  Kit().PostFrame(0, block, sizeof block, pcm.bytes, sizeof pcm.bytes);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 1, 10s));
  thread->RequestAudioEnable(false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::EnterDisable, 1, 10s));
  // The count is taken once audio has been disabled; two more pictures after that show that
  // switching off one medium neither ends the shared thread nor holds up the other.
  const std::size_t frames = host.Journal().Count(Stream::Motion, Call::Binary);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, frames + 2, 10s));
  EXPECT_TRUE(thread->IsRunning());
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  // One streaming thread served both callbacks.
  auto threads = host.Journal().Threads(Stream::Motion);
  const auto audioThreads = host.Journal().Threads(Stream::Audio);
  threads.insert(audioThreads.begin(), audioThreads.end());
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(Kit().CallCount("apiConnect", -1), 1);
}

// Video is the only medium of this thread, so disabling it leaves nothing to stream and the thread
// ends by itself. The host's last call is then EnterDisable, with no ThreadStop, which sets this
// ending apart from a requested stop or a failure.
TEST_F(TakerTest, VideoSwitchedOffEndsItsThreadWithDisable) {
  const Bytes key = Clip1080().accessUnits[0];
  CCamera cameraFeed({0}, key);
  CTestHost host(tree_.Folder().wstring());
  auto taker = MakeTaker(host, Camera());
  std::unique_ptr<KestraLib::IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, nullptr, false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 10s));
  thread->RequestMotionEnable(false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterDisable, 1, 10s));
  thread->BlockWhileRunning(10000);
  // The wait above has a limit and may return with the thread still alive, so its end is checked
  // separately.
  EXPECT_FALSE(thread->IsRunning());
  const auto calls = host.Journal().Calls(Stream::Motion);
  EXPECT_EQ(calls.back(), Call::EnterDisable);
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStop), 0u);
}

// The format is matched with its letter case, and the refusal comes from the call itself: no
// thread is handed out and the kit creates no object. All four entry points are tried because each
// must refuse on its own.
TEST_F(TakerTest, LowerCaseFormatIsRefused) {
  CTestHost host(tree_.Folder().wstring());
  Camera camera;
  camera.format = L"h264";
  auto taker = MakeTaker(host, camera);
  std::unique_ptr<KestraLib::IThread> thread;
  EXPECT_THROW(taker->StartMotionThread(thread, host.MotionCallback()),
               KestraLib::IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->StartAudioThread(thread, host.AudioCallback()),
               KestraLib::IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->TakeImage(), KestraLib::IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->Check(), KestraLib::IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 0);
}

// How a camera session ends, and what the host is told.
struct EndingCase {
  const char* name;
  // Plain function pointers suffice because the lambdas capture nothing; they act through the
  // shared kit.
  void (*arrange)();          // kit behaviour before the start
  void (*act)();              // after the start
  int type, code;
  const char* message;
};

TEST_F(TakerTest, EndingTable) {
  // The digit in the status messages is the session's PcamState: 0 is not connected, 3 is
  // disconnecting. The last row holds back the kit's completion, so the disconnection begun by
  // status -23 stays unfinished and the taker finds state 3 instead of 0.
  const EndingCase cases[] = {
      {"kit refuses the attempt", [] { Kit().SetConnectResult(-6); }, [] {}, 2, 401, "Failed to connect to RuzEru"},
      {"wrong password", [] { Kit().SetPassword("other"); }, [] {}, 1, 258, "RuzErue status[0]"},
      {"left disconnecting", [] { Kit().HoldCompletions(1); }, [] { Kit().PostStatus(0, -23, 0); }, 1, 258,
       "RuzErue status[3]"},
  };
  const Bytes key = Clip1080().accessUnits[0];
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row clears the previous row's arrangement and
    // calls here.
    Kit().Reset();
    c.arrange();
    CTestHost host(tree_.Folder().wstring());
    Camera camera;
    camera.timeout = 2;
    auto taker = MakeTaker(host, camera);
    std::unique_ptr<KestraLib::IThread> thread;
    {
      // The camera lives only in this inner scope: its thread is joined before the next row resets
      // the kit, so no late frame reaches the following case.
      CCamera feed({0}, key);
      taker->StartMotionThread(thread, host.MotionCallback());
      c.act();
      ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
    }
    ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
    const auto calls = host.Journal().Calls(Stream::Motion);
    // Needed before the index below, where size() - 2 would wrap around for fewer than two calls.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
    const auto stop = host.Journal().Records(Stream::Motion, Call::ThreadStop).front();
    ASSERT_NE(ErrorOf(stop), nullptr);
    EXPECT_EQ(ErrorOf(stop)->GetErrorType(), c.type);
    EXPECT_EQ(ErrorOf(stop)->GetErrorCode(), c.code);
    EXPECT_NE(MessageOf(stop).find(c.message), std::string::npos) << MessageOf(stop);
  }
}

TEST_F(TakerTest, BridgeThatFailsToLoadIsReported) {
  // A tree of its own, because this bridge lacks an export that the loader has to bind. The load
  // fails before streaming begins, so the host sees just EnterCleanup and ThreadStop, without a
  // ThreadStart, and the kit creates nothing.
  p2p_test::CP2PTree tree({"testmodules/RuzEruBridgeNoRgb.so", true, true, true});
  CTestHost host(tree.Folder().wstring());
  auto taker = MakeTaker(host, Camera());
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  EXPECT_EQ(host.Journal().Calls(Stream::Motion), (std::vector<Call>{Call::EnterCleanup, Call::ThreadStop}));
  const auto stop = host.Journal().Records(Stream::Motion, Call::ThreadStop).front();
  ASSERT_NE(ErrorOf(stop), nullptr);
  EXPECT_EQ(ErrorOf(stop)->GetErrorType(), 3);
  EXPECT_NE(MessageOf(stop).find("Failed to load Camera DLL"), std::string::npos);
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 0);
}

TEST(TakerAlone, NoKitIsReported) {
  // In a child of its own, where the kit is not loaded yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The false leaves the kit out of the tree. The child reports through its exit code, 0 when the
  // expected error arrived, and its inner scope destroys thread, taker and host before the exit.
  p2p_test::CP2PTree tree({"KestraLib/RuzEruBridge.so", false, true, true});
  EXPECT_EXIT(
      {
        bool failed = false;
        {
          CTestHost host(tree.Folder().wstring());
          auto taker = MakeTaker(host, Camera());
          std::unique_ptr<KestraLib::IThread> thread;
          taker->StartMotionThread(thread, host.MotionCallback());
          const bool stopped = host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s);
          KestraTest::StopAndWait(*thread, 20s);
          const auto stops = host.Journal().Records(Stream::Motion, Call::ThreadStop);
          failed = stopped && !stops.empty() && ErrorOf(stops[0]) != nullptr &&
                   MessageOf(stops[0]).find("Failed to load Camera DLL") != std::string::npos;
        }
        std::exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Unit 1 is not a key frame, so nothing can be delivered however long the camera sends. The start
// must still return once the time-out of 1 has passed, leaving the thread running and waiting; the
// 8 s bound allows for a slow machine.
TEST_F(TakerTest, CameraWithoutKeyFrameDoesNotHoldStartBeyondTimeout) {
  const Bytes picture = Clip1080().accessUnits[1];
  CCamera feed({0}, picture);
  CTestHost host(tree_.Folder().wstring());
  Camera camera;
  camera.timeout = 1;
  auto taker = MakeTaker(host, camera);
  std::unique_ptr<KestraLib::IThread> thread;
  const auto start = std::chrono::steady_clock::now();
  taker->StartMotionThread(thread, host.MotionCallback());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::Binary), 0u);
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::EnterWork), 0u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
}

TEST_F(TakerTest, OversizedFrameIsDropped) {
  const auto& clip = Clip1080();
  CTestHost host(tree_.Folder().wstring());
  auto taker = MakeTaker(host, Camera());
  std::thread feeder([&] {
    if (!Kit().WaitForCalls("apiStartVideo", 0, 1, 10000)) return;
    const auto info = MakeFrameInfo(p2p::kCodecH264);
    // 17 MiB behind a start code and the header byte 0x41, an ordinary non-key slice in H.264. It
    // looks like a valid picture, so its size is the reason for dropping it. It is sent between
    // two good frames to show that delivery carries on afterwards.
    Bytes huge(17u << 20, 0x11);
    huge[0] = huge[1] = huge[2] = 0;
    huge[3] = 1;
    huge[4] = 0x41;
    Kit().PostFrame(0, clip.accessUnits[0].data(), int(clip.accessUnits[0].size()), info.bytes, sizeof info.bytes);
    Kit().PostFrame(0, huge.data(), int(huge.size()), info.bytes, sizeof info.bytes);
    Kit().PostFrame(0, clip.accessUnits[1].data(), int(clip.accessUnits[1].size()), info.bytes, sizeof info.bytes);
  });
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  feeder.join();
  ASSERT_TRUE(Kit().Drain(10000));
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  // The two expected frames may already be there; this pause gives a wrongly delivered third one
  // time to show up before the count is compared.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  const auto frames = host.Journal().Records(Stream::Motion, Call::Binary);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(KestraTest::BytesOf(*frames[1].binary), clip.accessUnits[1]);
}

}  // namespace
