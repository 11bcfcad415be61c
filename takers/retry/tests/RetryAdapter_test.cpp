// The adapter alone: the forward-once filters, the armed window for frames and the clock watch
// with an injected wall clock.
#include "retry/RetryAdapter.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;
using LiveRetry::CMotionAdapter;

// Both parts of the time come from one count of milliseconds: 1'700'000'001'900 gives
// 1'700'000'001 s and 900 ms.
std::atomic<std::int64_t> g_clockMs{1'700'000'000'000};
CTimeStamp InjectedClock() { return CTimeStamp(g_clockMs / 1000, int(g_clockMs % 1000)); }

// The helper takes the no-data limit first, but the constructor wants the clock limit before it.
// Network(30, 2) therefore means 30 s without data and a 2 s clock step.
CNetworkConfig Network(int noData, int clock) {
  return CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, clock, noData);
}

std::unique_ptr<CBinary> Frame() { return KestraTest::MakeFrame({1, 2, 3}, CTimeStamp()); }

TEST(RetryAdapter, ForwardsStartOnceAndEnableOncePerDisable) {
  KestraTest::CTestHost host;
  CMotionAdapter adapter(host.MotionCallback(), Network(30, 30));
  const CTimeStamp now;
  adapter.OnAfterThreadStart(now);
  adapter.OnAfterThreadStart(now);
  adapter.OnEnterEnable(now);
  adapter.OnEnterEnable(now);
  adapter.OnEnterDisable(now);
  adapter.OnEnterDisable(now);
  adapter.OnEnterEnable(now);
  // The stop is not passed to the client: the expected calls hold no ThreadStop. The adapter keeps
  // it as a result for its owner and counts it as a failure even with a null error.
  adapter.OnBeforeThreadStop(now, nullptr);
  EXPECT_EQ(host.Journal().Calls(Stream::Motion),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterDisable, Call::EnterEnable}));
  EXPECT_EQ(adapter.GetFailureCount(), 1u);
  EXPECT_FALSE(adapter.HasLastError());
}

// Entering work arms the adapter; cleanup, sleep and stop disarm it. Of the six frames sent here
// two arrive, each directly after an EnterWork.
TEST(RetryAdapter, FramesPassOnlyWhileArmed) {
  KestraTest::CTestHost host;
  CMotionAdapter adapter(host.MotionCallback(), Network(30, 30));
  const CTimeStamp now;
  adapter.OnAfterTakeMotionBinary(Frame());  // before work
  adapter.OnEnterWork(now);
  adapter.OnAfterTakeMotionBinary(Frame());
  adapter.OnEnterCleanup(now);
  adapter.OnEnterCleanup(now);  // not armed any more: not forwarded
  adapter.OnAfterTakeMotionBinary(Frame());
  adapter.OnEnterWork(now);
  adapter.OnAfterTakeMotionBinary(Frame());
  const CException_NetworkError error("$Rev: 1 $", "./Test.cpp", 1, L"gone");
  // Unlike the second cleanup, a sleep is forwarded, and it closes the window for the frame that
  // follows.
  adapter.OnEnterSleep(now, &error);
  adapter.OnAfterTakeMotionBinary(Frame());
  adapter.OnEnterWork(now);
  adapter.OnBeforeThreadStop(now, &error);
  adapter.OnAfterTakeMotionBinary(Frame());
  EXPECT_EQ(host.Journal().Calls(Stream::Motion),
            (std::vector<Call>{Call::EnterWork, Call::Binary, Call::EnterCleanup, Call::EnterWork, Call::Binary,
                               Call::EnterSleep, Call::EnterWork}));
  // The adapter holds its own copy of the error, and the cast shows that the copy was not cut down
  // to a base class.
  ASSERT_NE(dynamic_cast<const CException_NetworkError*>(adapter.GetLastError()), nullptr);
  EXPECT_STREQ(adapter.GetLastError()->what(), "gone");
}

TEST(RetryAdapter, LastErrorCopiesKeepClassAndText) {
  KestraTest::CTestHost host;
  CMotionAdapter adapter(host.MotionCallback(), Network(30, 30));
  const std::runtime_error plain("plain text");
  adapter.OnBeforeThreadStop(CTimeStamp(), &plain);
  EXPECT_STREQ(adapter.GetLastError()->what(), "plain text");
  const std::bad_alloc memory;
  adapter.OnBeforeThreadStop(CTimeStamp(), &memory);
  EXPECT_NE(dynamic_cast<const std::bad_alloc*>(adapter.GetLastError()), nullptr);
  // A later stop without an error clears the stored one, while the failure count still goes up.
  adapter.OnBeforeThreadStop(CTimeStamp(), nullptr);
  EXPECT_FALSE(adapter.HasLastError());
  EXPECT_EQ(adapter.GetFailureCount(), 3u);
}

// Steps of the wall clock between the entry into work and a frame, at a 2 s threshold.
TEST(RetryAdapter, ClockWatchTable) {
  // The comparison is strict, so exactly 2.0 s passes, and the sign does not matter. Thirty days
  // are 2'592'000'000 ms, above the signed 32-bit limit of 2'147'483'647, so the step needs 64
  // bits.
  struct Case {
    const char* name;
    std::int64_t stepMs;
    bool forwarded;
  };
  const Case cases[] = {
      {"1.9 s", 1900, true},
      {"2.0 s", 2000, true},
      {"2.5 s", 2500, false},
      {"-2.5 s", -2500, false},
      {"30 days (a 32-bit step wraps to a small one)", 30LL * 86400 * 1000, false},
      {"-30 days", -30LL * 86400 * 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestraTest::CTestHost host;
    CMotionAdapter adapter(host.MotionCallback(), Network(30, 2), nullptr, &InjectedClock);
    // The time passed here is not the reference. The adapter reads the injected clock on entry,
    // otherwise a step of 1.9 s could not pass. For the same reason the clock need not be reset
    // between cases.
    adapter.OnEnterWork(CTimeStamp());
    g_clockMs += c.stepMs;
    adapter.OnAfterTakeMotionBinary(Frame());
    EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::Binary), c.forwarded ? 1u : 0u);
    EXPECT_EQ(adapter.IsClockChanged(), !c.forwarded);
    // A forwarded frame moves the reference: the next small step passes too.
    g_clockMs += 100;
    // The 2.0 s case proves the moved reference: measured from the entry, this frame is 2100 ms
    // away and would be refused, but from the last frame it is 100 ms. After a refused frame the
    // window stays closed.
    adapter.OnAfterTakeMotionBinary(Frame());
    EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::Binary), c.forwarded ? 2u : 0u);
  }
}

TEST(RetryAdapter, ClockStepIsExactBeyond24Days) {
  // The step is the second time minus the first. The milliseconds differ by 400 - 500 = -100 in
  // the first check, and -2000 + 400 gives -1600 in the second.
  const CTimeStamp reference(1'700'000'000, 500);
  EXPECT_EQ(LiveRetry::ClockStepMs(reference, CTimeStamp(1'700'000'000 + 30 * 86400, 400)),
            30LL * 86400 * 1000 - 100);
  EXPECT_EQ(LiveRetry::ClockStepMs(reference, CTimeStamp(1'700'000'000 - 2, 900)), -1600);
}

TEST(RetryAdapter, NoDataWatchFiresOnceWhileArmed) {
  KestraTest::CTestHost host;
  // With a limit of 0 s a few milliseconds without a frame are already too long, so the test needs
  // no long wait.
  CMotionAdapter adapter(host.MotionCallback(), Network(0, 30));
  EXPECT_FALSE(adapter.IsNoDataTooLong());  // not armed
  adapter.OnEnterWork(CTimeStamp());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asking changes the state: a true answer also disarms the watch, so the caller gets it once for
  // an entry into work.
  EXPECT_TRUE(adapter.IsNoDataTooLong());
  EXPECT_FALSE(adapter.IsNoDataTooLong());  // disarmed
}

}  // namespace
