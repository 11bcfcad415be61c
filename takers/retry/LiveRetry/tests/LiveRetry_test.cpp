// The retrying taker plug-in through the test host: its Initialize table, its start functions
// and a retrying run over the scripted test taker.
#include "KestraLib/RetryConfig.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Stands in for a camera address; the tests here use the scripted taker, so its values only have
// to be accepted by Initialize.
CNetworkConfig Network() {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30);
}

// Keeps two plug-in hosts, one for the retrying taker and one for the scripted inner taker. Each
// test declares the inner part before the taker that depends on it, so the taker is destroyed
// first and does not outlive its part.
class LiveRetryTest : public testing::Test {
 protected:
  KestraTest::PluginPtr<IBinaryTakerLive> NewRetry() { return m_host.Create<IBinaryTakerLive>(L"LiveRetry"); }
  // Serves all three plain codes, so a single inner taker can fill any entry of a DependMap.
  KestraTest::PluginPtr<IBinaryTakerLive> NewInner(ParameterMap parameters) {
    auto inner = m_inners.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    inner->Initialize(parameters, {Code::Motion, Code::Audio, Code::MotionAudio}, {}, nullptr, Network(),
                      CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
    return inner;
  }
  // A null retry picks the overload without a retry configuration, which the last test needs.
  static void Init(IBinaryTakerLive& taker, IBinaryTakerLive::FuncCodeSet serve, IBinaryTakerLive::DependMap depends,
                   const CRetryConfig* retry = nullptr) {
    if (retry) {
      taker.Initialize({}, serve, depends, nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig(), *retry);
    } else {
      taker.Initialize({}, serve, depends, nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig());
    }
  }

  KestraTest::CTestHost m_host;
  KestraTest::CTestHost m_inners{KestraTest::TestModuleFolder()};
};

// The exception a call raised, or null.
std::shared_ptr<CException> Caught(const std::function<void()>& call) {
  try {
    call();
  } catch (const CException& e) {
    // The caught reference ends with the handler, so a clone is kept. The callers examine it with
    // typeid and dynamic_cast, so it has to keep the dynamic type.
    return std::shared_ptr<CException>(e.Clone());
  }
  return nullptr;
}

TEST_F(LiveRetryTest, InitializeTableOfExportAndDependSets) {
  auto inner = NewInner({});
  IBinaryTakerLive* part = inner.get();
  struct Case {
    const char* name;
    IBinaryTakerLive::FuncCodeSet serve;
    IBinaryTakerLive::DependMap depends;
    int line;  // 0: succeeds
  };
  // The expected lines also fix the order of the checks: motion-and-audio (129), motion (141),
  // audio (153). The fifth case lacks both motion and audio but reports 141, because motion is
  // looked at before audio.
  const Case cases[] = {
      {"none of the retrying codes", {Code::Motion}, {}, 0},
      {"motion retry with motion", {Code::MotionRetry}, {{Code::Motion, part}}, 0},
      {"all three", {Code::MotionRetry, Code::AudioRetry, Code::MotionAudioRetry},
       {{Code::Motion, part}, {Code::Audio, part}, {Code::MotionAudio, part}}, 0},
      {"motion-and-audio missing", {Code::MotionRetry, Code::MotionAudioRetry}, {{Code::Motion, part}}, 129},
      {"motion missing, checked after motion-and-audio", {Code::MotionRetry, Code::AudioRetry, Code::MotionAudioRetry},
       {{Code::MotionAudio, part}}, 141},
      {"audio missing", {Code::AudioRetry}, {{Code::Motion, part}}, 153},
      {"null motion part counts as missing", {Code::MotionRetry}, {{Code::Motion, nullptr}}, 141},
      {"unasked entries are ignored", {Code::AudioRetry}, {{Code::Audio, part}, {Code::Motion, nullptr}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh taker, since a second Initialize after a successful one throws.
    auto taker = NewRetry();
    const auto error = Caught([&] { Init(*taker, c.serve, c.depends); });
    if (c.line == 0) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_NE(dynamic_cast<IBinaryTakerLive::CException_CannotAccessDependFunc*>(error.get()), nullptr);
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_STREQ(error->GetFile(), "./BinaryTakerLive.cpp");
    EXPECT_STREQ(error->GetRevision(), "$Rev: 2328 $");
    // A failed Initialize leaves the taker uninitialised: a correct one succeeds afterwards.
    EXPECT_EQ(Caught([&] { Init(*taker, {Code::MotionRetry}, {{Code::Motion, part}}); }), nullptr);
  }
}

TEST_F(LiveRetryTest, DuplicateAndMissingInitialisationAndUnsupportedCalls) {
  auto inner = NewInner({});
  auto taker = NewRetry();
  std::unique_ptr<IThread> thread;
  std::unique_ptr<IMotionAudioThread> both;
  // Each start function is tried twice: before Initialize, and after an Initialize that supplied
  // no part for it. The two numbers are the lines reported in those two states.
  struct Start {
    const char* name;
    std::function<void()> call;
    int uninitialised, unsupported;
  };
  const Start starts[] = {
      {"motion and audio", [&] { taker->StartMotionAudioThread(both, m_host.MotionCallback(), true, m_host.AudioCallback(), true); }, 182, 187},
      {"motion", [&] { taker->StartMotionThread(thread, m_host.MotionCallback()); }, 210, 213},
      {"audio", [&] { taker->StartAudioThread(thread, m_host.AudioCallback()); }, 232, 235},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    const auto error = Caught(s.call);
    ASSERT_NE(error, nullptr);
    // typeid demands exactly this class, while the dynamic_cast checks elsewhere would accept a
    // derived one too.
    EXPECT_EQ(typeid(*error), typeid(CException_LogicError));
    EXPECT_STREQ(error->what(), "未初期化");
    EXPECT_EQ(error->GetLine(), s.uninitialised);
  }
  // Asking for no retrying code succeeds with an empty DependMap. The taker then counts as
  // initialised but has no parts, which the two checks below rely on.
  Init(*taker, {Code::Motion}, {});
  // These arguments would be valid on a fresh taker, so the repetition is the only cause of the
  // failure.
  const auto twice = Caught([&] { Init(*taker, {Code::MotionRetry}, {{Code::Motion, inner.get()}}); });
  ASSERT_NE(twice, nullptr);
  EXPECT_STREQ(twice->what(), "重複初期化");
  EXPECT_EQ(twice->GetLine(), 114);
  // The first (empty) parts stay.
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    const auto error = Caught(s.call);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(dynamic_cast<IBinaryTakerLive::CException_NonSupportFunc*>(error.get()), nullptr);
    EXPECT_EQ(error->GetLine(), s.unsupported);
  }
  // TakeImage and Check throw even though the taker is initialised.
  const auto image = Caught([&] { taker->TakeImage(); });
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetLine(), 247);
  const auto check = Caught([&] { taker->Check(); });
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetLine(), 256);
}

TEST_F(LiveRetryTest, MotionRetriesAFailingInnerStreamAndStops) {
  auto inner = NewInner({{L"Run1", L"frames=2,end=network"}, {L"IntervalMs", L"2"}});
  auto taker = NewRetry();
  // Unlimited mode with an interval of 0 restarts without a pause, which keeps the test short.
  const CRetryConfig retry(CRetryConfig::RetryMode_Unlimited, 0, 0);
  Init(*taker, {Code::MotionRetry}, {{Code::Motion, inner.get()}}, &retry);
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, m_host.MotionCallback());
  // The third EnterWork proves two restarts, since each run enters work once.
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::EnterWork, 3, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  // The client sees one thread start and one stop, however many inner runs lie between them.
  EXPECT_EQ(m_host.Journal().Count(Stream::Motion, Call::ThreadStart), 1u);
  EXPECT_EQ(m_host.Journal().Count(Stream::Motion, Call::ThreadStop), 1u);
  // Two runs were over before the third began, and each delivered 2 frames: 2 * 2 = 4 at least.
  // The third may have added more before the stop.
  EXPECT_GE(m_host.Journal().Count(Stream::Motion, Call::Binary), 4u);
  // A start on a holder with a stopped thread replaces it.
  taker->StartMotionThread(thread, m_host.MotionCallback());
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  thread.reset();
}

TEST_F(LiveRetryTest, InitializeWithoutRetryConfigurationFailsEveryStart) {
  auto inner = NewInner({});
  auto taker = NewRetry();
  Init(*taker, {Code::AudioRetry}, {{Code::Audio, inner.get()}});
  std::unique_ptr<IThread> thread;
  // Neither Initialize nor the start throws here. The failure arises on the new thread and reaches
  // the client as the error of its ThreadStop.
  taker->StartAudioThread(thread, m_host.AudioCallback());
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, 10s));
  // The journal can show ThreadStop while the thread is still finishing, so wait for its real end
  // before comparing the whole list of calls.
  thread->BlockWhileRunning(INFINITE);
  // Nothing between start and stop: no sleep and no work was reported, so the error was not
  // treated as a reason to retry.
  EXPECT_EQ(m_host.Journal().Calls(Stream::Audio), (std::vector<Call>{Call::ThreadStart, Call::ThreadStop}));
  EXPECT_STREQ(m_host.Journal().Records(Stream::Audio).back().error->what(), "Times");
}

}  // namespace
