// The body shared by the H.264-over-one-GET benchmarks: `seconds` of 1080p25 H.264 at 8 Mbit/s
// made by ffmpeg, cut into the frames of one camera stream form (the "--myboundary" parts or
// the bare stream with its time text), served at 25 frames a second by a server thread of the
// benchmark to every connection on 127.0.0.1; an untimed output check of one acquisition
// against the source frames; then paired rounds of `streams` acquisitions against `streams`
// simultaneous runs of the peer command on the same stream, in CPU seconds (user + system) per
// stream. The server's own CPU time is taken out of ours.
#pragma once

#include "BenchH264.h"
#include "BenchSupport.h"
#include "LoopbackServer.h"
#include "testhost/TestHost.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline constexpr int kHttpH264Fps = 25;

// The access units of `seconds` of 1080p25 H.264 at 8 Mbit/s, AUD-delimited; empty when ffmpeg
// fails.
inline std::vector<H264Bytes> MakeHttpH264Clip(const char* name, const fs::path& file, int seconds) {
  std::vector<H264Bytes> units;
  if (!Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t " +
           std::to_string(seconds) +
           " -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M "
           "-pix_fmt yuv420p -x264-params aud=1 -f h264 " + Quoted(file))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", name);
    return units;
  }
  std::ifstream in(file, std::ios::binary);
  return SplitAtDelimiters(H264Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Every connection on 127.0.0.1 gets, on a thread of its own, the answer header and then the
// frames, frame i at i / 25 s after the request arrived; then the connection is closed. The
// CPU seconds of its threads are summed, so that a benchmark can take them out of its own.
class CPacedStreamServer {
 public:
  CPacedStreamServer(std::string header, std::vector<std::string> frames)
      : m_header(std::move(header)), m_frames(std::move(frames)) {}
  ~CPacedStreamServer() {
    m_listener.Stop();  // no connection is added after this
    for (std::thread& connection : m_connections) connection.join();
  }
  CPacedStreamServer(const CPacedStreamServer&) = delete;
  CPacedStreamServer& operator=(const CPacedStreamServer&) = delete;

  int Port() const { return m_listener.Port(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
  // The CPU seconds of the connection threads that have ended.
  double CpuSeconds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cpuSeconds;
  }
  // Waits until every connection accepted so far has ended; false after the time-out.
  bool WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_active == 0; });
  }

 private:
  // On the listener's thread: each connection is served on a thread of its own.
  void Accept(int client) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_active;
    }
    m_connections.emplace_back([this, client] { Serve(client); });
  }

  // Gives up once the server stops, so that a stalled client cannot hold its destructor.
  bool SendAll(int client, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      pollfd fd{client, POLLOUT, 0};
      if (m_listener.Stopping() || ::poll(&fd, 1, 100) < 0) return false;
      if (!(fd.revents & POLLOUT)) {
        if (fd.revents & (POLLERR | POLLHUP)) return false;
        continue;
      }
      const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Serve(int client) {
    std::string head;
    char buffer[4096];
    while (!m_listener.Stopping() && head.find("\r\n\r\n") == std::string::npos) {
      pollfd fd{client, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto start = Clock::now();
    bool open = head.find("\r\n\r\n") != std::string::npos && SendAll(client, m_header);
    for (std::size_t i = 0; open && i < m_frames.size(); ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i / kHttpH264Fps));
      open = SendAll(client, m_frames[i]);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
    const double cpu = ThreadCpuSeconds();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cpuSeconds += cpu;
    --m_active;
    m_idle.notify_all();
  }

  const std::string m_header;
  const std::vector<std::string> m_frames;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_idle;
  double m_cpuSeconds = 0;
  int m_active = 0;
  std::vector<std::thread> m_connections;  // touched by the listener's thread alone until it is stopped
  bench::CLoopbackListener m_listener{"paced stream server", [this](int client) { Accept(client); }};
};

// `count` acquisitions of the module at once, each with videoUrl `path`, until each has
// delivered `frames` frames (or ended); the CPU seconds per stream without the server's,
// negative on failure. *first: the first acquisition's frames, when asked for.
inline double AcquireHttpH264(const std::wstring& module, int count, const CPacedStreamServer& server,
                              const std::string& path, std::size_t frames, int seconds,
                              std::vector<std::string>* first = nullptr) {
  using KestraTest::Call;
  using KestraTest::Stream;
  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraLib::IThread>> threads(static_cast<std::size_t>(count));
  KestraLib::CNetworkConfig network(L"127.0.0.1", server.Port(), L"bench", L"http-h264");
  network.SetTimeout(10);
  network.SetRtpKeepBufSize(64 * 1024 * 1024);
  const KestraLib::ParameterMap options{{L"videoUrl", std::wstring(path.begin(), path.end())}};
  const double start = CpuSeconds(RUSAGE_SELF), serverStart = server.CpuSeconds();
  for (int i = 0; i < count; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(module));
    takers.back()->Initialize(options, {}, {}, nullptr, network, KestraLib::CMotionConfig(L"H264", L"Http"),
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig());
    takers.back()->StartMotionThread(threads[static_cast<std::size_t>(i)], motions.back().get());
  }
  bool ok = true;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds + 60);
  for (auto& journal : journals) {
    const bool whole = journal->WaitUntil(
        [frames](const std::vector<KestraTest::CCallRecord>& records) {
          std::size_t taken = 0;
          for (const auto& record : records) {
            if (record.call == Call::ThreadStop) return true;
            if (record.call == Call::Binary) ++taken;
          }
          return taken >= frames;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    ok = ok && whole && journal->Count(Stream::Motion, Call::Binary) >= frames;
  }
  for (auto& thread : threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  threads.clear();
  // The server's threads of these connections end once the frames are sent or the takers left.
  ok = server.WaitIdle(std::chrono::seconds(30)) && ok;
  const double used = CpuSeconds(RUSAGE_SELF) - start;
  if (first) {
    for (const auto& record : journals.front()->Records(Stream::Motion, Call::Binary)) {
      const auto bytes = KestraTest::BytesOf(*record.binary);
      first->emplace_back(bytes.begin(), bytes.end());
    }
  }
  const double serverSeconds = server.CpuSeconds() - serverStart;
  return ok ? (used - serverSeconds) / count : -1.0;
}

// One benchmark: the module, the stream it reads, what it must deliver, and the peer's command.
struct HttpH264Bench {
  const char* name;
  std::wstring module;
  std::string header;                           // the answer header
  std::vector<std::string> frames;              // the stream's frames as sent
  std::vector<std::string> expected;            // what the taker delivers, in order
  std::function<std::string(const std::string& url)> peer;  // the peer's command line
};

// The output check, then the paired rounds of `streams` acquisitions against `streams` peers;
// answers the exit code.
inline int RunHttpH264Bench(const HttpH264Bench& b, int streams, int seconds) {
  if (b.frames.empty() || b.expected.empty()) return OutputDiffers(b.name, "no frames");
  const std::string path = "/bench";
  CPacedStreamServer server(b.header, b.frames);

  // Output check, untimed: one acquisition delivers every frame, byte for byte.
  std::vector<std::string> got;
  if (AcquireHttpH264(b.module, 1, server, path, b.expected.size(), seconds, &got) <= 0)
    return OutputDiffers(b.name, std::to_string(got.size()) + " frames of " + std::to_string(b.expected.size()));
  got.resize(std::min(got.size(), b.expected.size()));
  if (got != b.expected) return OutputDiffers(b.name, "the frames differ from the source");

  const PairedTimes times = PairedRounds(
      [&] { return AcquireHttpH264(b.module, streams, server, path, b.expected.size(), seconds); },
      [&] { return ParallelClientsCpuSeconds(streams, b.peer(server.Url(path))); });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", b.name);
    return 1;
  }
  PrintLine(b.name, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}

}  // namespace bench
