// talk-send: TalkPanasonicBB (the direct-port build of the HTTP sender frame), loaded through
// the factory, sending 256 MiB in blocks of 16 KiB to a receiving server thread of this
// program, against curl uploading the same bytes to the same receiver:
//   curl -s -T FILE http://127.0.0.1:PORT/upload
// The bench puts a block whenever fewer than four are outstanding (queued or being sent; a
// block is released once sent), so that the queue rule drops none. Paired rounds; prints the
// MB/s received by each and the median ratio, and checks (outside the timed part) that the
// receiver got our bytes in order.
//   bench_talk_send [MiB]     (default 256)
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Sender.h"
#include "KestraLib/TimeStamp.h"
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
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kBlock = 16 * 1024;

// The byte at position i of the stream.
inline char PatternAt(std::size_t i) { return static_cast<char>((i * 31 + (i >> 14)) & 0xFF); }

// Takes one request per connection: the header, then the body (its Content-Length, or
// `expected` bytes for an open-length body), answering "100 Continue" when asked; notes the
// time the last byte came and, when asked, whether the body equals the pattern.
class CReceiver {
 public:
  int Port() const { return m_listener.Port(); }
  // Before each run: the open-length body's size and whether to compare.
  void Expect(std::size_t bytes, bool check) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expected = bytes;
    m_check = check;
    m_received = 0;
    m_done = false;
    m_same = true;
  }
  // Until the body is complete; false when the connection ended first.
  bool Wait(bench::Clock::time_point* end) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    *end = m_end;
    return m_received >= m_expected;
  }
  bool Same() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_same && m_received == m_expected;
  }
  std::size_t Received() const { return m_receivedNow; }

 private:
  void Serve(int client) {
    std::vector<char> buffer(1 << 20);
    std::string header;
    const std::size_t bodyStart = bench::ReadRequestHead(client, header) ? header.find("\r\n\r\n") + 4 : std::string::npos;
    std::size_t expected = 0;
    bool check = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      expected = m_expected;
      check = m_check;
    }
    std::string lower = header.substr(0, bodyStart == std::string::npos ? 0 : bodyStart);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t announced = lower.find("content-length:");
    if (announced != std::string::npos) expected = std::strtoull(lower.c_str() + announced + 15, nullptr, 10);
    if (lower.find("expect: 100-continue") != std::string::npos)
      bench::SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n");
    std::size_t received = 0;
    bool same = true;
    auto take = [&](const char* data, std::size_t n) {
      if (check)
        for (std::size_t i = 0; i < n && same; ++i) same = data[i] == PatternAt(received + i);
      received += n;
      m_receivedNow = received;
    };
    if (bodyStart != std::string::npos) take(header.data() + bodyStart, header.size() - bodyStart);
    while (received < expected) {
      const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      take(buffer.data(), static_cast<std::size_t>(n));
    }
    const auto end = bench::Clock::now();
    bench::SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_received = received;
      m_same = same;
      m_end = end;
      m_done = true;
    }
    m_changed.notify_all();
    // Our sender closes when it is stopped; curl when the answer came.
    while (::recv(client, buffer.data(), buffer.size(), 0) > 0) {
    }
    ::close(client);
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_expected = 0;
  std::size_t m_received = 0;
  std::atomic<std::size_t> m_receivedNow{0};
  bool m_check = false, m_done = false, m_same = true;
  bench::Clock::time_point m_end{};
  bench::CLoopbackListener m_listener{"talk-send: receiver", [this](int client) { Serve(client); }};
};

// A block of the pattern that tells the bench when the sender released it.
class CCountedBlock final : public KestraLib::IBinaryBlock {
 public:
  CCountedBlock(const std::uint8_t* data, std::atomic<int>& outstanding, std::mutex& mutex,
                std::condition_variable& released)
      : m_data(data), m_outstanding(outstanding), m_mutex(mutex), m_released(released) {}
  ~CCountedBlock() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      --m_outstanding;
    }
    m_released.notify_all();
  }
  std::uint32_t GetSize() const override { return kBlock; }
  const std::uint8_t* GetData() const override { return m_data; }
  const KestraLib::CTimeStamp& GetTimeStamp() const override { return m_time; }

 private:
  const std::uint8_t* m_data;
  std::atomic<int>& m_outstanding;
  std::mutex& m_mutex;
  std::condition_variable& m_released;
  KestraLib::CTimeStamp m_time;
};

class CQuietCallback final : public KestraLib::INetworkThreadCallback {
 public:
  void OnAfterThreadStart(const KestraLib::CTimeStamp&) override {}
  void OnEnterEnable(const KestraLib::CTimeStamp&) override {}
  void OnEnterConnect(const KestraLib::CTimeStamp&) override {}
  void OnEnterWork(const KestraLib::CTimeStamp&) override {}
  void OnEnterCleanup(const KestraLib::CTimeStamp&) override {}
  void OnEnterSleep(const KestraLib::CTimeStamp&, const std::exception*) override {}
  void OnEnterDisable(const KestraLib::CTimeStamp&) override {}
  void OnBeforeThreadStop(const KestraLib::CTimeStamp&, const std::exception* e) override { failed = e != nullptr; }
  std::atomic<bool> failed{false};
};

// One run of our sender: seconds until the receiver had every byte, negative on failure.
double Ours(CReceiver& receiver, const std::string& stream, bool check) {
  receiver.Expect(stream.size(), check);
  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto sender = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::IBinarySender>(paths, L"TalkPanasonicBB");
  KestraLib::CNetworkConfig network(L"127.0.0.1", receiver.Port(), L"user", L"pass");
  network.SetTimeout(10);
  sender->Initialize({{L"type", L"POST"}, {L"object", L"/talk"}}, network, KestraLib::CAudioOutConfig(L"G711", L"HTTP"));
  CQuietCallback callback;
  std::atomic<int> outstanding{0};
  std::mutex mutex;
  std::condition_variable released;
  std::unique_ptr<KestraLib::IAudioOutThread> thread;
  const auto start = bench::Clock::now();
  sender->StartAudioOutThread(thread, &callback);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (std::size_t at = 0; at < stream.size() && !callback.failed; at += kBlock) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return outstanding < 4; });
      ++outstanding;
    }
    thread->PutAudio(KestraLib::CBlockHandle::Create(std::make_unique<CCountedBlock>(bytes + at, outstanding, mutex, released)));
  }
  bench::Clock::time_point end;
  const bool complete = !callback.failed && receiver.Wait(&end);
  thread->RequestStop();
  thread->BlockWhileRunning(KestraLib::INFINITE);
  thread.reset();
  if (!complete || (check && !receiver.Same())) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double Peer(CReceiver& receiver, const bench::TempFolder& folder, std::size_t total) {
  receiver.Expect(total, false);
  const std::string command = "curl -s -o /dev/null -T " + bench::Quoted(folder.Path() / "stream.bin") +
                              " http://127.0.0.1:" + std::to_string(receiver.Port()) + "/upload";
  const auto start = bench::Clock::now();
  if (!bench::Run(command)) return -1;
  bench::Clock::time_point end;
  if (!receiver.Wait(&end)) return -1;
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::size_t total = mib << 20;
  bench::TempFolder folder("talk-send");
  if (!folder) return 1;
  std::string stream(total, '\0');
  for (std::size_t i = 0; i < total; ++i) stream[i] = PatternAt(i);
  std::ofstream(folder.Path() / "stream.bin", std::ios::binary).write(stream.data(), static_cast<std::streamsize>(total));
  CReceiver receiver;
  // The check, outside the timed rounds.
  if (Ours(receiver, stream, true) < 0) return bench::OutputDiffers("talk-send", "bytes received in order");
  const bench::PairedTimes times =
      bench::PairedRounds([&] { return Ours(receiver, stream, false); }, [&] { return Peer(receiver, folder, total); });
  if (times.ours <= 0 || times.peer <= 0) {
    std::fprintf(stderr, "talk-send: a run failed\n");
    return 1;
  }
  bench::PrintPairedResult("talk-send", double(total) / 1e6, times, "MB/s");
  return 0;
}
