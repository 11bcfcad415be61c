// Loopback servers of the benchmarks: a listening socket on 127.0.0.1 whose own thread hands
// each connection to a serving function, and the request and send helpers they share.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace bench {

// Listens on an ephemeral port of 127.0.0.1; its thread accepts connections one after another
// and calls `serve` with each, which owns and closes it. The destructor stops accepting and
// joins the thread, so an owner declares its listener after what `serve` uses.
class CLoopbackListener {
 public:
  CLoopbackListener(const char* name, std::function<void(int client)> serve) : m_serve(std::move(serve)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 128) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::perror(name);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Accept(); });
  }
  ~CLoopbackListener() {
    Stop();
    ::close(m_listener);
  }
  CLoopbackListener(const CLoopbackListener&) = delete;
  CLoopbackListener& operator=(const CLoopbackListener&) = delete;

  int Port() const { return m_port; }
  // Stops accepting and waits until the serving function has returned; the destructor's
  // first step, for an owner that must stop it before its own members go.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // True once stopping: a serving function that streams ends then.
  bool Stopping() const { return m_stop; }

 private:
  void Accept() {
    while (!m_stop) {
      pollfd fd{m_listener, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) m_serve(client);
    }
  }

  const std::function<void(int)> m_serve;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Reads until the empty line that ends a request head; `head` holds what came, which may run
// past it into a body. False when the connection ended first.
inline bool ReadRequestHead(int client, std::string& head) {
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// False when the peer went away before every byte was written.
inline bool SendAll(int client, const char* bytes, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(client, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}
inline bool SendAll(int client, const std::string& bytes) { return SendAll(client, bytes.data(), bytes.size()); }

// Answers every connection: reads the request head, writes the answer, closes.
class CAnswerServer {
 public:
  explicit CAnswerServer(std::string answer) : m_answer(std::move(answer)) {}
  int Port() const { return m_listener.Port(); }
  long Served() const { return m_served; }

 private:
  void Serve(int client) {
    std::string head;
    ReadRequestHead(client, head);
    SendAll(client, m_answer);
    ::close(client);
    ++m_served;
  }

  const std::string m_answer;
  std::atomic<long> m_served{0};
  CLoopbackListener m_listener{"answer server", [this](int client) { Serve(client); }};
};

}  // namespace bench
