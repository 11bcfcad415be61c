// Shared pieces of the LiveRtpMulticastGen2 tests: the network configuration, one motion-only
// acquisition through the test host run to its end, the end's error pair, and the trace of
// the stream threads captured from standard error.
#pragma once

#include "KestraLib/Exception.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gen2test {

using namespace std::chrono_literals;

inline constexpr wchar_t kModule[] = L"LiveRtpMulticastGen2";

inline KestraLib::CNetworkConfig Network(int port, const std::wstring& user = L"admin",
                                         const std::wstring& password = L"secret", int timeout = 5) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, user, password);
  network.SetTimeout(timeout);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40400);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

inline std::string Text(const std::exception* error) {
  const auto* e = dynamic_cast<const KestraLib::CException*>(error);
  if (!e || !e->GetWideMessage()) return error ? error->what() : "";
  const std::wstring text = e->GetWideMessage();
  return std::string(text.begin(), text.end());
}

struct CEnd {
  std::vector<KestraTest::Call> calls;
  std::vector<KestraTest::CCallRecord> records;
  int type = 0, code = 0;  // 0, 0 for an end without an error
  std::string error;       // the end's error text
  std::chrono::milliseconds stopToEnd{0};  // from the host's stop to the end (when it stopped)
};

// One motion acquisition of the module: started, stopped by the host when `stopWhen` holds (or
// after `stopAfter`), and run to its end.
inline CEnd RunToEnd(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network,
                     const KestraLib::CMotionConfig& motion, std::chrono::milliseconds stopAfter = 15s,
                     const std::function<bool(const KestraTest::CCallbackJournal&)>& stopWhen = {}) {
  KestraTest::CTestHost host;
  auto taker = host.Create<KestraLib::IBinaryTakerLive>(kModule);
  taker->Initialize(parameters, {}, {}, nullptr, network, motion, KestraLib::CImageConfig(), KestraLib::CAudioConfig());
  std::unique_ptr<KestraLib::IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  const auto ended = [&] { return host.Journal().Count(KestraTest::Stream::Motion, KestraTest::Call::ThreadStop) > 0; };
  const auto deadline = std::chrono::steady_clock::now() + stopAfter;
  while (!ended() && std::chrono::steady_clock::now() < deadline && !(stopWhen && stopWhen(host.Journal())))
    std::this_thread::sleep_for(20ms);
  CEnd end;
  if (!ended()) {
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(KestraTest::StopAndWait(*thread, 20s));
    end.stopToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop);
  }
  EXPECT_TRUE(host.Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::ThreadStop, 1, 20s));
  thread.reset();
  end.calls = host.Journal().Calls(KestraTest::Stream::Motion);
  end.records = host.Journal().Records(KestraTest::Stream::Motion);
  const auto stops = host.Journal().Records(KestraTest::Stream::Motion, KestraTest::Call::ThreadStop);
  if (!stops.empty() && stops[0].error) {
    end.error = Text(stops[0].error.get());
    const std::size_t type = end.error.find("ErrorType:"), code = end.error.find("ErrorCode:");
    if (type != std::string::npos) end.type = std::atoi(end.error.c_str() + type + 10);
    if (code != std::string::npos) end.code = std::atoi(end.error.c_str() + code + 10);
    if (code == std::string::npos) end.type = end.code = -99;  // an error without a pair
  }
  return end;
}

inline std::size_t CountOf(const std::vector<KestraTest::Call>& calls, KestraTest::Call call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Standard error with KESTRA_TRACE set, for the scope's life.
class CTraceCapture {
 public:
  CTraceCapture() {
    setenv("KESTRA_TRACE", "1", 1);
    testing::internal::CaptureStderr();
  }
  ~CTraceCapture() {
    if (!m_taken) testing::internal::GetCapturedStderr();
    unsetenv("KESTRA_TRACE");
  }
  std::string Take() {
    m_taken = true;
    unsetenv("KESTRA_TRACE");
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool m_taken = false;
};

}  // namespace gen2test
