// The clock watch end to end: this test runs itself again under libfaketime, and the child moves
// its own wall clock one hour ahead while a retrying motion thread runs over the test taker.
// Only the wall clock moves (FAKETIME_DONT_FAKE_MONOTONIC), so every wait keeps real time.
#include "retry/MotionThread.h"
#include "testhost/TestHost.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

// The location is fixed, and line-up with it is checked before the child starts, so a machine with
// the library elsewhere fails the test instead of skipping it.
constexpr char kLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// Its presence alone marks the child. Without it the child would take the parent's path and start
// another copy of itself.
constexpr char kChildFlag[] = "KESTRA_RETRY_FAKETIME_CHILD";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The function returns void because the ASSERT macros leave through a plain return. A failure here
// reaches the parent through the child's exit status.
void RunChild() {
  const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
  ASSERT_NE(file, nullptr);
  KestraTest::CTestHost host{KestraTest::TestModuleFolder()};
  auto taker = host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
  // 100000 frames at 25 per second last 4000 s, so the stream cannot run out before the clock is
  // moved.
  taker->Initialize({{L"Run1", L"frames=100000,fps=25"}}, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr,
                    CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30),
                    CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig());
  LiveRetry::CLifeChekerThread checker;
  LiveRetry::CMotionThread thread(taker.get(), host.MotionCallback(),
                                  CRetryConfig(CRetryConfig::RetryMode_Unlimited, 0, 0),
                                  CNetworkConfig(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30),
                                  checker);
  // Three delivered frames show that the adapter is armed and has a reference time before the
  // step.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, 10s));
  const auto before = std::chrono::system_clock::now();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the clock is read again.
  std::ofstream(file) << "+3600\n";
  // The step is 3600 s, and 3000 s leaves slack. If the preload has no effect, the test stops here
  // and not at a misleading retry error.
  ASSERT_GT(std::chrono::system_clock::now() - before, 3000s) << "the wall clock did not move";
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 10s));
  thread.BlockWhileRunning(INFINITE);
  const auto records = host.Journal().Records(Stream::Motion);
  const auto* error = records.back().ErrorAs<CException_SystemTemporaryError>();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "LocalComputer clock is changed");
  // The retry mode is unlimited, yet a changed clock must end the thread with no pause and no new
  // attempt.
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::EnterSleep), 0u);
}

TEST(RetryClockJump, WallClockOneHourAheadEndsForGood) {
  if (std::getenv(kChildFlag)) return RunChild();
  if (kSanitized) GTEST_SKIP() << "libfaketime is not preloaded under a sanitizer";
  testprograms::RequireProgram("faketime");
  ASSERT_TRUE(std::filesystem::exists(kLibrary));
  const auto dir = std::filesystem::temp_directory_path() / ("retry-faketime-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string stamp = (dir / "stamp").string();
  // The offset file has to exist with a zero step before the child starts, since the preloaded
  // library reads it from the beginning.
  std::ofstream(stamp) << "+0\n";

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter must repeat this test's suite and name. By default a filter that matches nothing
  // runs no test and still exits with 0.
  testprograms::ChildSpec spec(self, {self, "--gtest_filter=RetryClockJump.WallClockOneHourAheadEndsForGood"});
  // Without FAKETIME_NO_CACHE the library keeps the old offset for a while, and the child could
  // read the clock before its step shows.
  spec.environment = {std::string("LD_PRELOAD=") + kLibrary, "FAKETIME_TIMESTAMP_FILE=" + stamp, "FAKETIME_NO_CACHE=1",
                      "FAKETIME_DONT_FAKE_MONOTONIC=1", std::string(kChildFlag) + "=1"};
  const pid_t child = testprograms::StartChild(spec);
  ASSERT_GT(child, 0);
  int status = 0;
  // The child's last wait has no limit of its own, so this deadline is what ends a hang.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      // The second wait collects the killed child, so no zombie process stays behind.
      waitpid(child, &status, 0);
      FAIL() << "the child did not end";
    }
    std::this_thread::sleep_for(20ms);
  }
  std::filesystem::remove_all(dir);
  // A child that died from a signal has no exit code, so this must hold before the next line reads
  // one.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed";
}

}  // namespace
