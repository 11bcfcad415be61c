// audio-take: LiveHttpAudio, loaded through the factory with RecvIntervalTime 0, taking a plain
// mu-law reply of 256 MiB from loopback, against ffmpeg reading the same bytes:
//   ffmpeg -f mulaw -ar 8000 -i http://127.0.0.1:PORT/ -c copy -f null -
// The reply body is 1 s of mu-law made at run time
//   ffmpeg -f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1 -f mulaw tone.ul
// repeated by a server thread of this program (the length announced), which closes the connection
// after the last byte.
// Paired rounds; prints the MB/s of each and the median ratio, and checks (outside the timed
// part) that the bytes our taker delivered equal the bytes served.
//   bench_audio_take [MiB]     (default 256)
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "platform/text.h"

#include "BenchSupport.h"
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Answers every connection with a plain audio header and `total` body bytes cut from the
// pattern in turn, then closes it.
class CAudioServer {
 public:
  CAudioServer(const std::string& pattern, std::size_t total) : m_total(total), m_block(Block(pattern)) {}
  int Port() const { return m_listener.Port(); }
  // The byte at position i of every body.
  char At(std::size_t i) const { return m_block[i % m_pattern]; }
  void SetPatternLength(std::size_t n) { m_pattern = n; }

 private:
  void Serve(int client) {
    std::string request;
    bench::ReadRequestHead(client, request);
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\nContent-Length: " + std::to_string(m_total) + "\r\n\r\n";
    bool open = bench::SendAll(client, header);
    // Whole blocks keep the pattern's phase: the block is a multiple of the pattern.
    for (std::size_t sent = 0; open && !m_listener.Stopping() && sent < m_total;) {
      const std::size_t n = std::min(m_whole, m_total - sent);
      open = bench::SendAll(client, m_block.data(), n);
      sent += n;
    }
    ::close(client);
  }

 public:
  std::size_t m_whole = 0;  // bytes per write: a whole number of patterns

 private:
  static std::string Block(const std::string& pattern) {
    std::string block;
    while (block.size() < (1u << 20)) block += pattern;
    return block;
  }

  const std::size_t m_total;
  const std::string m_block;
  std::size_t m_pattern = 1;
  // Last: its thread starts once the body is built and is joined before it goes.
  bench::CLoopbackListener m_listener{"audio-take: server", [this](int client) { Serve(client); }};
};

// Counts the audio bytes (and, when asked, compares them with the served ones); notes when the
// stream ended.
class CCountingCallback final : public KestraLib::IAudioThreadCallback {
 public:
  CCountingCallback(std::size_t target, const CAudioServer* check) : m_target(target), m_check(check) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp&) override {}
  void OnEnterEnable(const KestraLib::CTimeStamp&) override {}
  void OnEnterConnect(const KestraLib::CTimeStamp&) override {}
  void OnEnterWork(const KestraLib::CTimeStamp&) override {}
  void OnEnterCleanup(const KestraLib::CTimeStamp&) override {}
  void OnEnterSleep(const KestraLib::CTimeStamp&, const std::exception*) override {}
  void OnEnterDisable(const KestraLib::CTimeStamp&) override {}
  void OnBeforeThreadStop(const KestraLib::CTimeStamp&, const std::exception*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_done.notify_all();
  }
  void OnAfterChangeAudioConfig(const KestraLib::CAudioConfig&) override {}
  void OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary> block) override {
    const std::size_t size = block->GetBlock().GetSize();
    if (m_check != nullptr) {
      const char* data = reinterpret_cast<const char*>(block->GetBlock().GetData());
      for (std::size_t i = 0; i < size && m_same; ++i) m_same = data[i] == m_check->At(m_count + i);
    }
    block.reset();
    m_count += size;
    if (m_count >= m_target) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_end == bench::Clock::time_point{}) m_end = bench::Clock::now();
      m_done.notify_all();
    }
  }
  bool Wait(bench::Clock::time_point* end) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_count >= m_target || m_ended; });
    *end = m_end;
    return m_count >= m_target;
  }
  bool Same() const { return m_same && m_count == m_target; }

 private:
  const std::size_t m_target;
  const CAudioServer* m_check;
  std::atomic<std::size_t> m_count{0};
  bool m_same = true;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_ended = false;
  bench::Clock::time_point m_end{};
};

// One run of our taker: seconds, negative when the bytes did not all come; with check, also
// whether they equal the served ones.
double Ours(CAudioServer& server, std::size_t total, bool* same) {
  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto taker = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::IBinaryTakerLive>(paths, L"LiveHttpAudio");
  KestraLib::CNetworkConfig network(L"127.0.0.1", server.Port(), L"user", L"pass");
  network.SetBufSize(1 << 20);
  network.SetTimeout(10);
  network.SetRecvIntervalTime(0);
  taker->Initialize({{L"type", L"GET"}, {L"object", L"/"}}, {KestraLib::IBinaryTakerLive::enFuncCode::Audio}, {}, nullptr,
                    network, KestraLib::CMotionConfig(), KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"G711", L"Http"));
  CCountingCallback callback(total, same ? &server : nullptr);
  std::unique_ptr<KestraLib::IThread> thread;
  const auto start = bench::Clock::now();
  taker->StartAudioThread(thread, &callback);
  bench::Clock::time_point end;
  const bool reached = callback.Wait(&end);
  thread->RequestStop();
  thread->BlockWhileRunning(KestraLib::INFINITE);
  thread.reset();
  if (same) *same = callback.Same();
  if (!reached) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double Peer(int port) {
  const std::string command = "ffmpeg -hide_banner -nostats -loglevel error -f mulaw -ar 8000 -i http://127.0.0.1:" +
                              std::to_string(port) + "/ -c copy -f null -";
  const auto start = bench::Clock::now();
  if (!bench::Run(command)) return -1;
  return bench::Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::size_t total = mib << 20;
  bench::TempFolder folder("audio-take");
  if (!folder) return 1;
  const auto file = folder.Path() / "tone.ul";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1 -f mulaw " +
                  bench::Quoted(file))) {
    std::fprintf(stderr, "audio-take: ffmpeg did not make the audio\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string tone((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (tone.empty()) return 1;
  CAudioServer server(tone, total);
  server.SetPatternLength(tone.size());
  server.m_whole = ((1u << 20) / tone.size()) * tone.size();
  // The check, outside the timed rounds.
  bool same = false;
  if (Ours(server, total, &same) < 0 || !same) return bench::OutputDiffers("audio-take", "bytes delivered");
  const bench::PairedTimes times = bench::PairedRounds([&] { return Ours(server, total, nullptr); },
                                                       [&] { return Peer(server.Port()); });
  if (times.ours <= 0 || times.peer <= 0) {
    std::fprintf(stderr, "audio-take: a run failed\n");
    return 1;
  }
  const double megabytes = double(total) / 1e6;
  bench::PrintPairedResult("audio-take", megabytes, times, "MB/s");
  return 0;
}
