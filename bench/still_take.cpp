// still-take: single pictures from a loopback camera. One JPEG (1920x1080 testsrc2, made by
// ffmpeg at run time) is served by a server thread of this program that answers every
// connection with a 200 answer carrying the picture and then closes. Ours: 1000 sequential
// TakeImage calls of LiveHttpStill (plain HTTP, one connection per picture). Peer: one curl
// process making the same 1000 requests, each on a new connection. Pictures per second.
#include "BenchSupport.h"
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "platform/text.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

constexpr int kPictures = 1000;

// Answers every connection: reads the request head, writes the answer, closes.
class CPictureServer {
 public:
  explicit CPictureServer(std::string answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 128);
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CPictureServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  int Port() const { return m_port; }
  long Served() const { return m_served; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd fd{m_listener, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t sent = 0; sent < m_answer.size();) {
        const ssize_t n = ::send(client, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
      ++m_served;
    }
  }

  std::string m_answer;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_served{0};
  std::thread m_thread;
};

}  // namespace

int main() {
  bench::TempFolder folder("still-take");
  if (!folder) return 1;
  const auto jpeg = folder.Path() / "still.jpg";
  if (!bench::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -q:v 3 " + bench::Quoted(jpeg)))
    return 1;
  std::ifstream in(jpeg, std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CPictureServer server("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        std::to_string(picture.size()) + "\r\nConnection: close\r\n\r\n" + picture);

  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto taker = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::IBinaryTakerLive>(paths, L"LiveHttpStill");
  KestraLib::CNetworkConfig network(L"127.0.0.1", server.Port(), L"admin", L"admin");
  taker->Initialize({{L"object", L"/still.jpg"}}, {KestraLib::IBinaryTakerLive::enFuncCode::Image}, {}, nullptr, network,
                    KestraLib::CMotionConfig(L"JPEG", L"Http"), KestraLib::CImageConfig(), KestraLib::CAudioConfig());
  const auto start = bench::Clock::now();
  for (int i = 0; i < kPictures; ++i) {
    const auto block = taker->TakeImage();
    if (!block || block->GetSize() != picture.size()) return bench::OutputDiffers("still-take", "picture " + std::to_string(i));
  }
  const double ours = kPictures / bench::Seconds(start);

  const long before = server.Served();
  const double peerSeconds = bench::BestRun("curl -s -H 'Connection: close' 'http://127.0.0.1:" +
                                                std::to_string(server.Port()) + "/still.jpg?n=[1-1000]' > /dev/null",
                                            1);
  if (peerSeconds <= 0 || server.Served() - before != kPictures)
    return bench::OutputDiffers("still-take", "curl made " + std::to_string(server.Served() - before) + " requests");
  bench::PrintResult("still-take", ours, kPictures / peerSeconds, "pictures/s");
  return 0;
}
