// A loopback server of the benchmarks: a thread of its own answers every connection by
// reading the request head, writing one fixed answer and closing.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace bench {

// Answers every connection: reads the request head, writes the answer, closes.
class CAnswerServer {
 public:
  explicit CAnswerServer(std::string answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Zero-filled, so the port stays 0 and bind lets the system pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 128);
    // Reads the picked port back into address, in network byte order.
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    // Started last, since Serve uses the listener and the answer at once.
    m_thread = std::thread([this] { Serve(); });
  }
  ~CAnswerServer() {
    m_stop = true;
    // Joined before the listener is closed, because Serve may still be polling it; an idle loop
    // sees m_stop within 100 ms.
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
      // Searches all the bytes so far, so a blank line split between two reads is still found.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t sent = 0; sent < m_answer.size();) {
        // May take only part of the answer, hence the loop; MSG_NOSIGNAL makes a vanished client
        // an error return instead of a SIGPIPE.
        const ssize_t n = ::send(client, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
      // Counts connections cut short too.
      ++m_served;
    }
  }

  std::string m_answer;
  int m_listener = -1;
  int m_port = 0;
  // Set by the destroying thread, read by the serving one.
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_served{0};
  std::thread m_thread;
};

}  // namespace bench
