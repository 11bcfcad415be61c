// One sender object of an audio-sender module and its sending thread in the test host, fed
// with byte blocks (the host's out-wavelizer makes them in real runs; no sound device here).
#pragma once

#include "AudioRun.h"
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/Sender.h"
#include "fakecamera/FakeCamera.h"
#include "platform/text.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sendtest {

using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// `n` bytes of a pattern that differs with the seed.
inline std::string Source(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return s;
}

// The arrival (camera milliseconds) of the read holding byte `offset`.
inline double ArrivalOf(const fakecamera::CConnectionLog& log, std::size_t offset) {
  double at = -1;
  for (const auto& read : log.reads)
    if (read.offset <= offset) at = read.ms;
  return at;
}

// Made before and gone after everything of one run: no thread or socket of the plug-in may be
// left when the run's objects are gone.
class CNothingLeft {
 public:
  CNothingLeft() : m_threads(KestraTest::SettledThreadCount()), m_descriptors(audiotest::OpenDescriptors()) {}
  ~CNothingLeft() {
    EXPECT_TRUE(KestraTest::ThreadCountFallsTo(m_threads)) << "a thread of the plug-in is left";
    EXPECT_LE(audiotest::OpenDescriptors(), m_descriptors) << "a socket of the plug-in is left";
  }

 private:
  int m_threads, m_descriptors;
};

class CSendRun {
 public:
  explicit CSendRun(const std::wstring& module) : m_sender(m_host.Create<KestraLib::IBinarySender>(module)) {}
  ~CSendRun() {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 10s);
  }
  void Start(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network) {
    m_sender->Initialize(parameters, network, KestraLib::CAudioOutConfig(L"G711", L"HTTP"));
    m_sender->StartAudioOutThread(m_thread, m_host.SendCallback());
  }
  void Put(const std::string& bytes) { m_thread->PutAudio(KestraTest::MakeBlock(Bytes(bytes), KestraLib::CTimeStamp())); }
  bool HasEnded() { return m_host.Journal().Count(Stream::Send, Call::ThreadStop) > 0; }
  // Puts one block every `every` until the thread ends or `within` passes; the blocks put.
  int PutUntilEnd(const std::function<std::string(int)>& block, std::chrono::milliseconds every = 20ms,
                  std::chrono::milliseconds within = 15s) {
    const auto end = std::chrono::steady_clock::now() + within;
    int n = 0;
    while (!HasEnded() && std::chrono::steady_clock::now() < end) {
      Put(block(n++));
      std::this_thread::sleep_for(every);
    }
    return n;
  }
  bool WaitFor(Call call, std::chrono::milliseconds timeout = 10s) {
    return m_host.Journal().WaitForCount(Stream::Send, call, 1, timeout);
  }
  // The error handed with OnBeforeThreadStop (null: none), after waiting for it.
  const KestraLib::CException* WaitForEnd(std::chrono::milliseconds timeout = 15s) {
    EXPECT_TRUE(WaitFor(Call::ThreadStop, timeout));
    const auto stops = m_host.Journal().Records(Stream::Send, Call::ThreadStop);
    if (stops.empty()) return nullptr;
    m_stop = stops.front();
    return m_stop.ErrorAs<KestraLib::CException>();
  }
  // (type, code) of the end, (0, 0) without an error.
  std::pair<int, int> EndPair(std::chrono::milliseconds timeout = 15s) {
    const KestraLib::CException* e = WaitForEnd(timeout);
    return e ? std::pair<int, int>(e->GetErrorType(), e->GetErrorCode()) : std::pair<int, int>(0, 0);
  }
  bool Stop() { return KestraTest::StopAndWait(*m_thread, 10s); }
  std::vector<Call> Calls() { return m_host.Journal().Calls(Stream::Send); }
  KestraLib::IAudioOutThread& Thread() { return *m_thread; }
  void Release() { m_thread.reset(); }
  bool HasThread() const { return m_thread != nullptr; }

 private:
  CNothingLeft m_nothingLeft;  // first: checks after every other member is gone
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<KestraLib::IBinarySender> m_sender;
  std::unique_ptr<KestraLib::IAudioOutThread> m_thread;
  KestraTest::CCallRecord m_stop{};
};

// The callbacks of a run that connected and worked, then ended by a stop or with an error.
inline std::vector<Call> WorkedAndStopped() {
  return {Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork, Call::EnterCleanup,
          Call::ThreadStop};
}
inline std::vector<Call> WorkedAndFailed() {
  return {Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork, Call::ThreadStop};
}

}  // namespace sendtest
