// The exceptions of a sender's start when the platform cannot make what it needs: the stop
// event or the sending thread. Both are made with the non-throwing new, which this test
// replaces process-wide (the modules' calls included) by one that fails the n-th call once
// armed. Each build's exception carries its revision text and the frame's lines. Plain build
// only: the sanitizers replace the allocation functions themselves.
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/Sender.h"
#include "platform/text.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

namespace {
// 0: off; n: the n-th non-throwing allocation from now fails.
std::atomic<int> g_failNothrowAt{0};
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failNothrowAt.load() > 0 && g_failNothrowAt.fetch_sub(1) == 1) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Build {
  const wchar_t* module;
  const char* revision;
};

class SenderStartFailure : public ::testing::TestWithParam<Build> {};

// Starts the build's sending thread with the n-th non-throwing allocation of the start failing;
// the fatal-system error it raised.
std::optional<KestraLib::CException_FatalSystemError> StartFailingAllocation(const Build& build, int n) {
  KestraTest::CTestHost host;
  auto sender = host.Create<KestraLib::IBinarySender>(build.module);
  KestraLib::CNetworkConfig network(L"127.0.0.1", 9, L"user", L"pass");
  network.SetTimeout(5);
  sender->Initialize({{L"object", L"/audio"}, {L"type", L"POST"}, {L"sendsize", L"1280"}}, network,
                     KestraLib::CAudioOutConfig(L"G711", L"HTTP"));
  std::unique_ptr<KestraLib::IAudioOutThread> thread;
  std::optional<KestraLib::CException_FatalSystemError> error;
  g_failNothrowAt = n;
  try {
    sender->StartAudioOutThread(thread, host.SendCallback());
  } catch (const KestraLib::CException_FatalSystemError& e) {
    error = e;
  }
  g_failNothrowAt = 0;
  if (thread) KestraTest::StopAndWait(*thread, std::chrono::seconds(10));
  return error;
}

TEST_P(SenderStartFailure, NoStopEvent) {
  const auto error = StartFailingAllocation(GetParam(), 1);
  ASSERT_TRUE(error.has_value()) << "the start was not refused";
  EXPECT_STREQ(error->GetRevision(), GetParam().revision);
  EXPECT_EQ(error->GetLine(), 822);
  EXPECT_EQ(platform::WideToUtf8(error->GetWideMessage()), "Fail CreateEvent.");
}

TEST_P(SenderStartFailure, NoSendingThread) {
  const auto error = StartFailingAllocation(GetParam(), 2);
  ASSERT_TRUE(error.has_value()) << "the start was not refused";
  EXPECT_STREQ(error->GetRevision(), GetParam().revision);
  EXPECT_EQ(error->GetLine(), 837);
  EXPECT_EQ(platform::WideToUtf8(error->GetWideMessage()), "Fail _beginthreadex.");
}

INSTANTIATE_TEST_SUITE_P(Builds, SenderStartFailure,
                         ::testing::Values(Build{L"TalkElmo", "$Rev: 1312 $"}, Build{L"TalkAxis", "$Rev: 1496 $"},
                                           Build{L"TalkPanasonicBB", "$Rev: 1312 $"},
                                           Build{L"TalkTeli2", "$Rev: 2582 $"}),
                         [](const auto& info) { return platform::WideToUtf8(info.param.module); });

}  // namespace
