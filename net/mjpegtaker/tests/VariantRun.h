// One plug-in object of a motion-JPEG module and its stream thread in a test host, for the tests
// of the camera lines.
#pragma once

#include "KestraLib/Exception.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mjpegtest {

// The module of the camera line these tests are built for (KESTRA_MJPEG_VARIANT).
#if KESTRA_MJPEG_VARIANT == 1
inline constexpr wchar_t kVariantModule[] = L"LiveHttpMjpegSx";
#elif KESTRA_MJPEG_VARIANT == 2
inline constexpr wchar_t kVariantModule[] = L"LiveHttpMjpegTorvik";
#elif KESTRA_MJPEG_VARIANT == 3
inline constexpr wchar_t kVariantModule[] = L"LiveHttpMjpegTeli2";
#else
// An undefined macro counts as 0 in #if, so it ends up here too.
inline constexpr wchar_t kVariantModule[] = L"LiveHttpMjpeg";
#endif

using namespace std::chrono_literals;

// The time-out of 1 s keeps tests with a silent camera short; tests that must tell a stop from a
// time-out raise it afterwards.
inline KestraLib::CNetworkConfig Network(int port, int recvInterval = 0) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(1);
  network.SetRecvIntervalTime(recvInterval);
  return network;
}

// Start() must come before Thread(), which dereferences a pointer that is null until then.
class CRun {
 public:
  explicit CRun(const std::wstring& module) : m_taker(m_host.Create<KestraLib::IBinaryTakerLive>(module)) {}
  // Runs after a failed ASSERT as well, so a test that returns early still stops its thread. The
  // check covers a run that was never started.
  ~CRun() {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 10s);
  }
  void Start(const KestraLib::ParameterMap& options, const KestraLib::CNetworkConfig& network,
             const KestraLib::CMotionConfig& motion = KestraLib::CMotionConfig(L"JPEG", L"Http")) {
    m_taker->Initialize(options, {KestraLib::IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, network, motion,
                        KestraLib::CImageConfig(), KestraLib::CAudioConfig());
    m_taker->StartMotionThread(m_thread, m_host.MotionCallback());
  }
  // Waits for OnBeforeThreadStop; its error, or null for a clean end.
  const KestraLib::CException* WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    // EXPECT, because ASSERT needs a function returning void. After a time-out the result is null
    // too, but the test has already failed.
    EXPECT_TRUE(m_host.Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::ThreadStop, 1, timeout));
    const auto stops = m_host.Journal().Records(KestraTest::Stream::Motion, KestraTest::Call::ThreadStop);
    if (stops.empty()) return nullptr;
    // The local list dies on return, so the error is taken from a copy in the member. The next
    // call replaces that copy.
    m_stop = stops.front();
    return m_stop.ErrorAs<KestraLib::CException>();
  }
  std::vector<KestraTest::Call> Calls() { return m_host.Journal().Calls(KestraTest::Stream::Motion); }
  std::vector<std::string> Frames() {
    std::vector<std::string> frames;
    for (const auto& record : m_host.Journal().Records(KestraTest::Stream::Motion, KestraTest::Call::Binary)) {
      const auto bytes = KestraTest::BytesOf(*record.binary);
      frames.emplace_back(bytes.begin(), bytes.end());
    }
    return frames;
  }
  KestraTest::CTestHost& Host() { return m_host; }
  KestraLib::IThread& Thread() { return *m_thread; }

 private:
  // The order matters: the host creates the taker, and destruction runs backwards, so thread and
  // taker go before the host.
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> m_taker;
  std::unique_ptr<KestraLib::IThread> m_thread;
  KestraTest::CCallRecord m_stop{};
};

}  // namespace mjpegtest
