// A sound server that takes the connection and never answers (the sound system's own time-out
// is half a minute): opening the Qt sink gives up within its bounded waits, the buffer is
// invalid and its owner goes on; the device thread ends once the server goes away.
#include "platform/audio/QtSink.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Accepts every connection on a socket of its own and keeps it open without a word.
class CSilentServer {
 public:
  explicit CSilentServer(const std::filesystem::path& path) : m_path(path) {
    std::filesystem::remove(path);
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    m_ok = m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           listen(m_listener, 8) == 0;
    if (m_ok) m_thread = std::thread([this] { Run(); });
  }
  ~CSilentServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_accepted) close(fd);
    if (m_listener >= 0) close(m_listener);
    std::filesystem::remove(m_path);
  }
  bool Ok() const { return m_ok; }
  int Accepted() {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_accepted.size());
  }

 private:
  void Run() {
    while (!m_stop) {
      pollfd wait{m_listener, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> hold(m_lock);
      m_accepted.push_back(fd);
    }
  }

  std::filesystem::path m_path;
  int m_listener = -1;
  bool m_ok = false;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<int> m_accepted;
  std::thread m_thread;
};

TEST(SilentSoundServer, OpeningGivesUpWithinItsBoundedWaits) {
  CSilentServer server(std::filesystem::path(std::getenv("HOME")) / "silent-sound-server");
  ASSERT_TRUE(server.Ok());
  setenv("PULSE_SERVER", ("unix:" + (std::filesystem::path(std::getenv("HOME")) / "silent-sound-server").string()).c_str(), 1);
  const platform::WAVEFORMATEX format{1, 1, 8000, 16000, 2, 16, 0};
  const auto before = std::chrono::steady_clock::now();
  {
    platform::audio::CSoundBuffer buffer(10000, format, std::make_unique<platform::audio::CQtSink>());
    EXPECT_FALSE(buffer.IsValid());
  }
  // Two waits of three seconds at most (open, then the device thread's end); the server would
  // hold an unbounded open for its full half minute.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
  EXPECT_GE(server.Accepted(), 1) << "the output never reached the server";
}

}  // namespace
