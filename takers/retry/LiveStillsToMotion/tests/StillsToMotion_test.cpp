// The stills-to-motion taker through the test host, over the scripted test taker's Image part.
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "MotionThread.h"
#include "platform/tick.h"
#include "testhost/Probe.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Checks the stills-to-motion taker on its configuration, its refusals and its pacing. The fixture
// uses two hosts: one loads the scripted image part and owns the journal and callbacks, the other
// creates the taker under test. Run chains part, taker and thread; a test then waits for a number
// of journal entries, stops the thread and only then reads the calls and frames. Refusals are told
// apart by the line number their exception carries, which LineOf extracts. The period arithmetic
// is tested directly, without a thread.
template <class E>
int LineOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const E& e) {
    return e.GetLine();
  }
  // No throw gives -1, which matches none of the expected lines. An exception of another type is
  // not caught here and fails the test.
  return -1;
}

class StillsTest : public testing::Test {
 protected:
  KestraTest::PluginPtr<IBinaryTakerLive> NewTaker() { return m_plugins.Create<IBinaryTakerLive>(L"LiveStillsToMotion"); }
  KestraTest::PluginPtr<IBinaryTakerLive> NewImagePart(ParameterMap parameters) {
    // The map is a by-value copy, so the caller's stays unchanged. Parts made in one test share
    // m_probe, so a test that counts calls over two runs has to reset it.
    parameters.emplace(L"Probe", KestraTest::ProbeParameter(m_probe));
    auto part = m_host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    part->Initialize(parameters, {Code::Image}, {}, nullptr, CNetworkConfig(), CMotionConfig(), CImageConfig(),
                     CAudioConfig());
    return part;
  }
  static void Init(IBinaryTakerLive& taker, IBinaryTakerLive::DependMap depends, const CMotionConfig& motion) {
    taker.Initialize({}, {Code::Motion}, depends, nullptr, CNetworkConfig(), motion, CImageConfig(), CAudioConfig());
  }
  // A running stills thread over an Image part scripted by parameters.
  std::unique_ptr<IThread> Run(ParameterMap parameters, const std::wstring& fps) {
    // A second Run in one test replaces m_part and m_taker, so the earlier thread must be stopped
    // and destroyed first: it still uses the old part.
    m_part = NewImagePart(parameters);
    m_taker = NewTaker();
    Init(*m_taker, {{Code::Image, m_part.get()}}, CMotionConfig(L"JPEG", L"HTTP", fps));
    std::unique_ptr<IThread> thread;
    m_taker->StartMotionThread(thread, m_host.MotionCallback());
    return thread;
  }
  KestraTest::CCallbackJournal& Journal() { return m_host.Journal(); }
  // Milliseconds between the time stamps of consecutive frames.
  std::vector<int> Intervals() {
    const auto frames = Journal().Records(Stream::Motion, Call::Binary);
    std::vector<int> out;
    // Starts at the second frame; fewer than two frames give an empty list, which Median must not
    // be given.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      out.push_back(frames[i - 1].binary->GetTimeStamp().DiffMilliseconds(frames[i].binary->GetTimeStamp()));
    }
    return out;
  }
  // Sorts its own copy, so the caller's order stays. An even count yields the upper middle value:
  // for 1, 2, 3, 4 the index is 2 and the result 3. The list must not be empty.
  static int Median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  // Members are destroyed in reverse order, so the taker goes before the part it uses, and both go
  // before the probe and the hosts.
  KestraTest::CTestHost m_host{KestraTest::TestModuleFolder()};
  KestraTest::CTestHost m_plugins;
  KestraTest::CProbe m_probe;
  KestraTest::PluginPtr<IBinaryTakerLive> m_part;
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
};

TEST_F(StillsTest, GetDependConfigTable) {
  auto taker = NewTaker();
  const CNetworkConfig network(L"cam", 80, L"", L"");
  const CImageConfig image(L"JPEG", L"HTTP", 50, 320, 240);
  const CAudioConfig audio(L"G711", L"HTTP");
  std::unique_ptr<CTakerConfigSet> out = std::make_unique<CTakerConfigSet>();

  // Quality 80 and 640x480 differ from the image configuration's 50 and 320x240, so the checks
  // show which side each value came from.
  const CMotionConfig full(L"JPEG", L"HTTP", L"5", 80, 640, 480);
  taker->GetDependConfig(out, Code::Image, nullptr, nullptr, nullptr,
                         CTakerConfigSet(network, full, image, audio, CRetryConfig(CRetryConfig::RetryMode_Limited, 3, 5)));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetImageConfig().GetResolutionWidth(), 640);
  EXPECT_EQ(out->GetImageConfig().GetResolutionHeight(), 480);
  EXPECT_EQ(out->GetImageConfig().GetQuality(), 80);
  EXPECT_EQ(out->GetImageConfig().GetFormat(), L"JPEG");
  EXPECT_EQ(out->GetImageConfig().GetTransport(), L"HTTP");
  EXPECT_EQ(out->GetNetworkConfig(), network);
  EXPECT_EQ(out->GetMotionConfig(), full);
  EXPECT_EQ(out->GetAudioConfig(), audio);
  // The input held a limited retry configuration, yet the result carries the default one.
  EXPECT_EQ(out->GetRetryConfig(), CRetryConfig());

  // Has a resolution but no quality: the size is taken over, while the image configuration's own
  // quality stays.
  const CMotionConfig noQuality(L"JPEG", L"HTTP", L"5", 800, 600);
  taker->GetDependConfig(out, Code::Image, nullptr, nullptr, nullptr, CTakerConfigSet(network, noQuality, image, audio));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetImageConfig().GetResolutionWidth(), 800);
  EXPECT_EQ(out->GetImageConfig().GetQuality(), 50);  // kept

  // Without a resolution no set can be derived, and the set left in out by the previous call must
  // be dropped.
  const CMotionConfig noResolution(L"JPEG", L"HTTP", L"5");
  taker->GetDependConfig(out, Code::Image, nullptr, nullptr, nullptr, CTakerConfigSet(network, noResolution, image, audio));
  EXPECT_EQ(out, nullptr);

  // Filled again so that the null check below proves that the refused call clears out as well.
  out = std::make_unique<CTakerConfigSet>();
  EXPECT_EQ(LineOf<CException_LogicError>([&] {
              taker->GetDependConfig(out, Code::Motion, nullptr, nullptr, nullptr,
                                     CTakerConfigSet(network, full, image, audio));
            }), 93);
  EXPECT_EQ(out, nullptr);
}

TEST_F(StillsTest, InitializeAndRefusedSlots) {
  auto part = NewImagePart({});
  auto other = NewImagePart({});
  const CMotionConfig fps(L"JPEG", L"HTTP", L"5");
  using Cant = IBinaryTakerLive::CException_CannotAccessDependFunc;
  using Non = IBinaryTakerLive::CException_NonSupportFunc;
  {
    auto taker = NewTaker();
    // A missing frame rate and a rate of 0 are refused at the same line.
    EXPECT_EQ(LineOf<CException_LogicError>([&] { Init(*taker, {{Code::Image, part.get()}}, CMotionConfig(L"JPEG", L"HTTP")); }), 124);
    EXPECT_EQ(LineOf<CException_LogicError>([&] { Init(*taker, {{Code::Image, part.get()}}, CMotionConfig(L"JPEG", L"HTTP", L"0")); }), 124);
    EXPECT_EQ(LineOf<Cant>([&] { Init(*taker, {}, fps); }), 129);
    EXPECT_EQ(LineOf<Cant>([&] { Init(*taker, {{Code::Image, nullptr}}, fps); }), 129);
    std::unique_ptr<IThread> thread;
    // Written out instead of using LineOf because the message and revision are checked too. A
    // rfind from position 0 that returns 0 means the message begins with the text.
    try {
      taker->StartMotionThread(thread, m_host.MotionCallback());
      ADD_FAILURE() << "no throw";
    } catch (const CException_LogicError& e) {
      EXPECT_EQ(e.GetLine(), 163);
      EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"未初期化", 0), 0u);
      EXPECT_STREQ(e.GetRevision(), "$Rev: 1042 $");
    }
  }
  auto taker = NewTaker();
  Init(*taker, {{Code::Image, part.get()}}, fps);
  // After one success a further Initialize is refused, even with a valid other part.
  EXPECT_EQ(LineOf<CException_LogicError>([&] { Init(*taker, {{Code::Image, other.get()}}, fps); }), 120);
  std::unique_ptr<IThread> thread;
  std::unique_ptr<IMotionAudioThread> both;
  EXPECT_EQ(LineOf<Non>([&] { taker->StartMotionAudioThread(both, m_host.MotionCallback(), true, m_host.AudioCallback(), true); }), 149);
  EXPECT_EQ(LineOf<Non>([&] { taker->StartAudioThread(thread, m_host.AudioCallback()); }), 179);
  EXPECT_EQ(LineOf<Non>([&] { taker->TakeImage(); }), 186);
  EXPECT_EQ(LineOf<Non>([&] { taker->Check(); }), 193);
  // The first part stays in use.
  taker->StartMotionThread(thread, m_host.MotionCallback());
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 10s));
  // The refused part can still be called directly and returns its three-byte still.
  EXPECT_EQ(other->TakeImage()->GetSize(), 3u);
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
}

TEST(StillsPeriod, Table) {
  using LiveStillsToMotion::CMotionThread;
  // 1001 * 1000 / 30000 is 33.37, truncated to 33.
  EXPECT_EQ(CMotionThread::PeriodMs(30000, 1001), 33);
  EXPECT_EQ(CMotionThread::PeriodMs(5, 1), 200);
  EXPECT_EQ(CMotionThread::PeriodMs(1, 2), 2000);
  EXPECT_EQ(CMotionThread::PeriodMs(5, 0), 0);
  // 1 * 1000 / -5 is -200, which counts as no wait.
  EXPECT_LE(CMotionThread::PeriodMs(-5, 1), 0);
  // A zero numerator gives 0 instead of dividing by zero.
  EXPECT_EQ(CMotionThread::PeriodMs(0, 1), 0);
}

TEST_F(StillsTest, SlowImagePartIsTakenBackToBack) {
  auto thread = Run({{L"ImageDelayMs", L"300"}}, L"5");
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 5, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const int median = Median(Intervals());
  // The take of 300 ms outlasts the 200 ms period, so the interval is the take alone; 5 ms are
  // allowed for rounding.
  EXPECT_GE(median, 295);
  EXPECT_LT(median, 480);  // a wait of the period after each take would give 500
}

TEST_F(StillsTest, EmptyHandlesGiveNoWorkUntilImagesCome) {
  auto thread = Run({{L"ImageEmptyFirst", L"3"}}, L"50");
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 2, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  EXPECT_EQ(Journal().Count(Stream::Motion, Call::EnterWork), 1u);
  const auto calls = Journal().Calls(Stream::Motion);
  const auto work = std::find(calls.begin(), calls.end(), Call::EnterWork);
  const auto frame = std::find(calls.begin(), calls.end(), Call::Binary);
  EXPECT_LT(work, frame);
  // The thread has ended, so the last two entries are final.
  EXPECT_EQ(std::vector<Call>(calls.end() - 2, calls.end()), (std::vector<Call>{Call::EnterCleanup, Call::ThreadStop}));

  thread.reset();
  Journal().Clear();
  // Calls of the first run would otherwise count towards the eight awaited below.
  m_probe.calls = 0;
  auto empty = Run({{L"ImageMode", L"empty"}}, L"50");
  // Empty handles produce no frame to wait for in the journal, so the probe is polled, for about 2
  // s at least before giving up. At 50 fps eight takes need only some 140 ms.
  for (int i = 0; i < 200 && m_probe.calls < 8; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(KestraTest::StopAndWait(*empty, 10s));
  EXPECT_GE(m_probe.calls, 8);
  EXPECT_EQ(Journal().Count(Stream::Motion, Call::EnterWork), 0u);
  EXPECT_EQ(Journal().Count(Stream::Motion, Call::Binary), 0u);
}

TEST_F(StillsTest, ThrowingImagePartEndsTheThreadWithItsError) {
  auto thread = Run({{L"ImageMode", L"throw"}}, L"50");
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  // ThreadStop is journaled while the worker is still running, so its real end is awaited before
  // the calls are compared.
  thread->BlockWhileRunning(INFINITE);
  // The first take fails, so neither the working state nor the cleanup is reported.
  EXPECT_EQ(Journal().Calls(Stream::Motion), (std::vector<Call>{Call::ThreadStart, Call::EnterEnable,
                                                                 Call::EnterConnect, Call::ThreadStop}));
  EXPECT_NE(Journal().Records(Stream::Motion, Call::ThreadStop)[0].ErrorAs<CException_CameraError>(), nullptr);
  // One call only: the error ends the thread without another take.
  EXPECT_EQ(m_probe.calls, 1);
}

TEST_F(StillsTest, StopDuringTheWaitEndsItAtOnce) {
  auto thread = Run({}, L"0.5");  // a period of 2000 ms
  // Once the first frame has arrived, the worker has nearly the whole 2000 ms still to wait.
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 10s));
  const std::uint64_t start = platform::GetTickCount64();
  thread->RequestStop();
  thread->BlockWhileRunning(INFINITE);
  const std::uint64_t took = platform::GetTickCount64() - start;
  EXPECT_LT(took, 1000u);  // far less than what is left of the period
  RecordProperty("stop_ms", int(took));
  const auto calls = Journal().Calls(Stream::Motion);
  EXPECT_EQ(std::vector<Call>(calls.end() - 2, calls.end()), (std::vector<Call>{Call::EnterCleanup, Call::ThreadStop}));
  // A requested stop is reported without an error.
  EXPECT_EQ(Journal().Records(Stream::Motion, Call::ThreadStop)[0].error, nullptr);
}

TEST_F(StillsTest, ZeroByteStillGivesAZeroLengthFrame) {
  auto thread = Run({{L"ImageMode", L"zero"}}, L"50");
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  // A still of zero bytes is an image and is forwarded, unlike the empty handle, which gives no
  // frame.
  EXPECT_EQ(Journal().Records(Stream::Motion, Call::Binary)[0].binary->GetSize(), 0u);
}

// An Image part answering in 50 ms at 5 fps: a frame every 200 ms, the 26th 5 s after the first.
TEST_F(StillsTest, PacesFramesAtTheFrameRate) {
  auto thread = Run({{L"ImageDelayMs", L"50"}}, L"5");
  ASSERT_TRUE(Journal().WaitForCount(Stream::Motion, Call::Binary, 26, 30s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const auto frames = Journal().Records(Stream::Motion, Call::Binary);
  const int median = Median(Intervals());
  // The 50 ms take counts as part of the 200 ms period; waiting a full period after it would give
  // about 250.
  EXPECT_GE(median, 190);
  EXPECT_LE(median, 210);
  // Frames 0 and 25 are 25 periods apart: 25 * 200 = 5000 ms.
  const int span = frames[0].binary->GetTimeStamp().DiffMilliseconds(frames[25].binary->GetTimeStamp());
  EXPECT_GE(span, 4900);
  EXPECT_LE(span, 6000);  // a loaded machine delays wake-ups; pacing never runs ahead
  RecordProperty("span_ms", span);
}

}  // namespace
