// mjpeg-take: LiveHttpMjpeg, loaded through the factory, taking 20,000 frames of a loopback
// multipart stream, against ffmpeg's multipart demuxer splitting the same stream:
//   ffmpeg -f mpjpeg -i http://127.0.0.1:PORT/ -frames:v 20000 -c copy -f null -
// The stream is one 1280x720 JPEG made at run time
//   ffmpeg -f lavfi -i testsrc2=size=1280x720 -frames:v 1 -q:v 3 frame.jpg
// in a buffer of 16 parts that a server thread of this program writes again and again to each
// connection until the client closes it. Prints the frames per second of each and their ratio.
//   bench_mjpeg_take [frames]     (default 20000)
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
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Answers every connection with the multipart header and the parts, until the client closes.
class CStreamServer {
 public:
  explicit CStreamServer(const std::string& jpeg) : m_parts(Parts(jpeg)) {}
  int Port() const { return m_listener.Port(); }

 private:
  void Serve(int client) {
    // The request ends with an empty line; what it asks does not matter here.
    std::string request;
    bench::ReadRequestHead(client, request);
    bool open = bench::SendAll(client, m_stream);
    while (open && !m_listener.Stopping()) open = bench::SendAll(client, m_parts);
    ::close(client);
  }

  static std::string Parts(const std::string& jpeg) {
    std::string parts;
    for (int i = 0; i < 16; ++i)
      parts += "--kestra\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
               jpeg + "\r\n";
    return parts;
  }

  const std::string m_stream = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=kestra\r\n\r\n";
  const std::string m_parts;
  // Last: its thread starts once the answer is built and is joined before it goes.
  bench::CLoopbackListener m_listener{"mjpeg-take: server", [this](int client) { Serve(client); }};
};

// Counts the frames and frees each; notes the time of the one that completes the count.
class CCountingCallback final : public KestraLib::IMotionThreadCallback {
 public:
  explicit CCountingCallback(long target) : m_target(target) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp&) override {}
  void OnEnterEnable(const KestraLib::CTimeStamp&) override {}
  void OnEnterConnect(const KestraLib::CTimeStamp&) override {}
  void OnEnterWork(const KestraLib::CTimeStamp&) override {}
  void OnEnterCleanup(const KestraLib::CTimeStamp&) override {}
  void OnEnterSleep(const KestraLib::CTimeStamp&, const std::exception*) override {}
  void OnEnterDisable(const KestraLib::CTimeStamp&) override {}
  void OnBeforeThreadStop(const KestraLib::CTimeStamp&, const std::exception* error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    if (error) std::fprintf(stderr, "mjpeg-take: the stream ended: %s\n", error->what());
    m_done.notify_all();
  }
  void OnAfterChangeMotionConfig(const KestraLib::CMotionConfig&) override {}
  void OnAfterTakeMotionBinary(std::unique_ptr<KestraLib::CBinary> frame) override {
    frame.reset();
    if (++m_count == m_target) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_end = bench::Clock::now();
      m_done.notify_all();
    }
  }
  // Waits for the count (or the stream's end); false when the count was not reached.
  bool Wait(bench::Clock::time_point* end) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_count >= m_target || m_ended; });
    *end = m_end;
    return m_count >= m_target;
  }

 private:
  const long m_target;
  std::atomic<long> m_count{0};
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_ended = false;
  bench::Clock::time_point m_end{};
};

double Ours(int port, long frames) {
  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto taker = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::IBinaryTakerLive>(paths, L"LiveHttpMjpeg");
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetBufSize(1 << 20);
  network.SetTimeout(10);
  network.SetRecvIntervalTime(0);
  taker->Initialize({{L"object", L"/"}}, {KestraLib::IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, network,
                    KestraLib::CMotionConfig(L"JPEG", L"Http"), KestraLib::CImageConfig(), KestraLib::CAudioConfig());
  CCountingCallback callback(frames);
  std::unique_ptr<KestraLib::IThread> thread;
  const auto start = bench::Clock::now();
  taker->StartMotionThread(thread, &callback);
  bench::Clock::time_point end;
  const bool reached = callback.Wait(&end);
  thread->RequestStop();
  thread->BlockWhileRunning(KestraLib::INFINITE);
  thread.reset();
  if (!reached) return 0.0;
  return double(frames) / std::chrono::duration<double>(end - start).count();
}

double Peer(int port, long frames) {
  const std::string command = "ffmpeg -hide_banner -nostats -loglevel error -f mpjpeg -i http://127.0.0.1:" +
                              std::to_string(port) + "/ -frames:v " + std::to_string(frames) + " -c copy -f null -";
  const auto start = bench::Clock::now();
  if (!bench::Run(command)) return 0.0;
  return double(frames) / bench::Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 20000;
  bench::TempFolder folder("mjpeg-take");
  if (!folder) return 1;
  const auto jpegFile = folder.Path() / "frame.jpg";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720 -frames:v 1 -q:v 3 " +
                  bench::Quoted(jpegFile))) {
    std::fprintf(stderr, "mjpeg-take: ffmpeg did not make the picture\n");
    return 1;
  }
  std::ifstream in(jpegFile, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CStreamServer server(jpeg);
  const double ours = Ours(server.Port(), frames);
  const double peer = Peer(server.Port(), frames);
  if (ours <= 0.0 || peer <= 0.0) {
    std::fprintf(stderr, "mjpeg-take: a run failed (ours %.0f, peer %.0f frames/s)\n", ours, peer);
    return 1;
  }
  bench::PrintResult("mjpeg-take", ours, peer, "frames/s");
  return 0;
}
