// One acquisition of an H.264-over-one-GET module in a test host, for the end-to-end tests of
// LiveRtspTunnelSx and LiveRtspTunnelSx2 against the fake camera.
#pragma once

#include "KestraLib/Exception.h"
#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace httph264test {

using namespace std::chrono_literals;

// Fixed loopback address and credentials, so the tests differ only in port and time-out; the
// time-out is in seconds.
inline KestraLib::CNetworkConfig Network(int port, int timeoutSeconds = 5) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(timeoutSeconds);
  return network;
}

// Holds the host, the taker it creates and the running thread. Call Start first: Thread()
// dereferences m_thread, which is null until then, and the waits read what the callbacks have put
// in the host's journal.
class CRun {
 public:
  explicit CRun(const std::wstring& module) : m_taker(m_host.Create<KestraLib::IBinaryTakerLive>(module)) {}
  // Stops the thread while the host and taker still exist. m_thread is null when Start was not
  // called, and then there is nothing to wait for. EXPECT records a stop that takes over 20 s
  // without leaving the destructor early.
  ~CRun() {
    if (m_thread) {
      EXPECT_TRUE(KestraTest::StopAndWait(*m_thread, 20s));
    }
  }
  // Video only, or both media (with "SplitAudioVideo" as the options say).
  void Start(const KestraLib::ParameterMap& options, const KestraLib::CNetworkConfig& network, bool audio = false,
             bool video = true) {
    m_taker->Initialize(options, {KestraLib::IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, network,
                        KestraLib::CMotionConfig(L"H264", L"Http"), KestraLib::CImageConfig(),
                        KestraLib::CAudioConfig(L"G711", L"Http"));
    std::unique_ptr<KestraLib::IMotionAudioThread> thread;
    // The motion callback is passed even when video is false, so the flag alone turns video off;
    // audio needs both its flag and a callback.
    m_taker->StartMotionAudioThread(thread, m_host.MotionCallback(), video, audio ? m_host.AudioCallback() : nullptr,
                                    audio);
    m_thread = std::move(thread);
  }
  // Waits for the stream's OnBeforeThreadStop; its error, or null for a clean end.
  const KestraLib::CException* WaitForEnd(std::chrono::milliseconds timeout = 20s,
                                          KestraTest::Stream stream = KestraTest::Stream::Motion) {
    EXPECT_TRUE(m_host.Journal().WaitForCount(stream, KestraTest::Call::ThreadStop, 1, timeout));
    const auto stops = m_host.Journal().Records(stream, KestraTest::Call::ThreadStop);
    // No record means the wait ran out. The null then looks like a clean end, but the EXPECT above
    // has already failed the test.
    if (stops.empty()) return nullptr;
    // Kept in a member because the local list dies on return. The returned error belongs to this
    // record, so use it before the next WaitForEnd and while this object lives.
    m_stop = stops.front();
    return m_stop.ErrorAs<KestraLib::CException>();
  }
  bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout = 20s) {
    return m_host.Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, count, timeout);
  }
  std::vector<std::string> Frames(KestraTest::Stream stream = KestraTest::Stream::Motion) {
    std::vector<std::string> frames;
    for (const auto& record : m_host.Journal().Records(stream, KestraTest::Call::Binary)) {
      // Built from a byte range, so zero bytes inside a frame stay in the string.
      const auto bytes = KestraTest::BytesOf(*record.binary);
      frames.emplace_back(bytes.begin(), bytes.end());
    }
    return frames;
  }
  KestraTest::CTestHost& Host() { return m_host; }
  KestraLib::IThread& Thread() { return *m_thread; }

 private:
  // Declared first and so destroyed last, after the thread and the taker that use its callbacks.
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> m_taker;
  std::unique_ptr<KestraLib::IThread> m_thread;
  KestraTest::CCallRecord m_stop{};
};

// The request that reached the camera first.
inline std::string FirstRequest(const fakecamera::CFakeCamera& camera) {
  // An empty string stands for no request yet, so a caller can compare without checking the count.
  const auto requests = camera.Requests();
  return requests.empty() ? std::string() : requests.front();
}

}  // namespace httph264test
