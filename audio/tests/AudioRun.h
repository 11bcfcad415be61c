// One plug-in object of an audio-in module and its audio thread in the test host, and the
// fixtures the audio-in tests share.
#pragma once

#include "KestraLib/Exception.h"
#include "testhost/TestHost.h"
#include "testhost/ThreadCount.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

// Settings for a peer on loopback. The timeout is in seconds and defaults to 1, so a test that
// needs a longer silence passes its own value.
KestraLib::CNetworkConfig Network(int port, int timeoutSeconds = 1) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(timeoutSeconds);
  network.SetRecvIntervalTime(0);
  return network;
}

// 1 s of a 440 Hz tone as 8 kHz G.711 mu-law, made once by ffmpeg:
//   ffmpeg -f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1 -f mulaw tone.ul
const std::string& MuLaw() {
  // The lambda runs on the first call only, so ffmpeg is started once per process and later calls
  // share the same string. The bytes are copied out before the temporary folder goes. Raw mu-law
  // has no header and one byte per sample, so 1 s at 8 kHz is about 8000 bytes.
  static const std::string bytes = [] {
    media_test::TempDir dir;
    media_test::RunOrFail("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1 -f mulaw " +
                          dir.File("tone.ul"));
    const auto data = media_test::ReadFile(dir.File("tone.ul"));
    return std::string(data.begin(), data.end());
  }();
  return bytes;
}

// The open descriptors of this process (sockets among them).
inline int OpenDescriptors() {
  int count = 0;
  // The folder holds one entry per open descriptor, besides "." and "..", which the dot test
  // leaves out. If it cannot be opened, the result is -1.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count - 1;  // the listing's own
}

class CAudioRun {
 public:
  explicit CAudioRun(const std::wstring& module)
      : m_taker(m_host.Create<KestraLib::IBinaryTakerLive>(module)) {}
  // The thread is stopped here, while the host and the taker it may still call are alive. Without
  // a Start there is no thread to stop.
  ~CAudioRun() {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 10s);
  }
  void Start(const KestraLib::ParameterMap& options, const KestraLib::CNetworkConfig& network,
             const KestraLib::CAudioConfig& audio = KestraLib::CAudioConfig(L"G711", L"Http"), bool callback = true) {
    // The taker gets its settings before the thread starts. With callback false the thread gets a
    // null callback.
    m_taker->Initialize(options, {KestraLib::IBinaryTakerLive::enFuncCode::Audio}, {}, nullptr, network,
                        KestraLib::CMotionConfig(), KestraLib::CImageConfig(), audio);
    m_taker->StartAudioThread(m_thread, callback ? m_host.AudioCallback() : nullptr);
  }
  const KestraLib::CException* WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, timeout));
    const auto stops = m_host.Journal().Records(Stream::Audio, Call::ThreadStop);
    if (stops.empty()) return nullptr;
    // The exception is read from this copy, not from the local list that dies on return. The
    // pointer is therefore good until the next WaitForEnd or the end of this object.
    m_stop = stops.front();
    return m_stop.ErrorAs<KestraLib::CException>();
  }
  bool WaitForBytes(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return m_host.Journal().WaitUntil(
        [&](const std::vector<KestraTest::CCallRecord>& records) {
          // The sum is made afresh from all records at each check, so audio that came before the
          // call counts too.
          std::size_t bytes = 0;
          for (const auto& record : records)
            if (record.stream == Stream::Audio && record.call == Call::Binary) bytes += record.binary->GetSize();
          return bytes >= count;
        },
        timeout);
  }
  // One string per callback call, so a test can check where the blocks were split; Audio() joins
  // them when only the bytes matter.
  std::vector<std::string> Blocks() {
    std::vector<std::string> blocks;
    for (const auto& record : m_host.Journal().Records(Stream::Audio, Call::Binary)) {
      const auto bytes = KestraTest::BytesOf(*record.binary);
      blocks.emplace_back(bytes.begin(), bytes.end());
    }
    return blocks;
  }
  std::string Audio() {
    std::string all;
    for (const std::string& b : Blocks()) all += b;
    return all;
  }
  std::vector<Call> Calls() { return m_host.Journal().Calls(Stream::Audio); }
  KestraTest::CTestHost& Host() { return m_host; }
  // Valid only after Start has filled the thread pointer.
  KestraLib::IThread& Thread() { return *m_thread; }
  KestraLib::IBinaryTakerLive& Taker() { return *m_taker; }

 private:
  // Members are destroyed in reverse order, so the host, declared first, outlives both the taker
  // and the thread.
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> m_taker;
  std::unique_ptr<KestraLib::IThread> m_thread;
  KestraTest::CCallRecord m_stop{};
};

}  // namespace audiotest
