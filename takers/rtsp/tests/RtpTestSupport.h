// Helpers of the RTP session tests: RTP and RTCP datagrams built in the test, a loopback
// "camera" of two UDP sockets, and child programs (ffmpeg, the Python sender) run by argv.
#pragma once

#include "rtsp/RtspSession.h"
#include "testprograms/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace rtptest {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// An RTP datagram: version 2, the marker clear, no CSRC, the payload given.
inline Bytes Rtp(std::uint16_t sequence, std::uint32_t timestamp, const Bytes& payload, int payloadType = 96,
                 std::uint32_t ssrc = 0x11223344) {
  Bytes b{0x80, static_cast<std::uint8_t>(payloadType & 0x7F), static_cast<std::uint8_t>(sequence >> 8),
          static_cast<std::uint8_t>(sequence)};
  Put32(b, timestamp);
  Put32(b, ssrc);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// An RTCP sender report of the NTP time (seconds since 1900 with a fraction) and RTP timestamp.
inline Bytes SenderReport(std::uint32_t ssrc, std::uint32_t ntpSeconds, std::uint32_t ntpFraction,
                          std::uint32_t rtpTimestamp) {
  Bytes b{0x80, 200, 0, 6};
  Put32(b, ssrc);
  Put32(b, ntpSeconds);
  Put32(b, ntpFraction);
  Put32(b, rtpTimestamp);
  Put32(b, 10);
  Put32(b, 1000);
  return b;
}

inline Bytes Sdes(std::uint32_t ssrc) {
  Bytes b{0x81, 202, 0, 2};
  Put32(b, ssrc);
  b.insert(b.end(), {1, 2, 'c', 'a'});
  return b;
}

inline Bytes Bye(std::uint32_t ssrc) {
  Bytes b{0x81, 203, 0, 1};
  Put32(b, ssrc);
  return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline constexpr double kNtpToUnix = 2208988800.0;

// A folder of the test's own under the runtime folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/rtp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// A UDP socket on 127.0.0.1 (port 0: ephemeral).
class CUdp {
 public:
  explicit CUdp(int port = 0) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_port = ntohs(a.sin_port);
  }
  ~CUdp() { ::close(m_fd); }
  CUdp(const CUdp&) = delete;
  CUdp& operator=(const CUdp&) = delete;

  int Port() const { return m_port; }
  void SendTo(int port, const Bytes& b) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram within the time, or empty.
  Bytes Receive(int milliseconds) const {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1) return {};
    Bytes b(65536);
    const ssize_t n = ::recv(m_fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }

 private:
  int m_fd;
  int m_port = 0;
};

// Waits for the condition, testing it every few milliseconds, at most the time given.
template <class Predicate>
bool WaitFor(Predicate predicate, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True when some socket of this network namespace is bound to the UDP port (read from
// /proc/net/udp, so that looking does not take the port from the program about to bind it).
inline bool IsUdpPortBound(int port) {
  FILE* table = std::fopen("/proc/net/udp", "r");
  if (table == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, table)) {
    unsigned address = 0, localPort = 0;
    if (std::sscanf(line, " %*d: %x:%x", &address, &localPort) == 2 && static_cast<int>(localPort) == port) found = true;
  }
  std::fclose(table);
  return found;
}

// The program's path on PATH (or as given when it holds a slash); empty when missing.
inline std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A child program run by argv; stopped (SIGTERM, then SIGKILL) and reaped by its destructor.
class CChild {
 public:
  // stdoutFile: where its standard output goes (empty: the test's own); its standard error
  // goes to /dev/null unless KESTRA_TRACE is set; its standard input is /dev/null.
  explicit CChild(const std::vector<std::string>& argv, const std::string& stdoutFile = "") {
    testprograms::ChildSpec spec(argv.front(), argv);
    if (!stdoutFile.empty())
      spec.descriptors.push_back(testprograms::ChildSpec::Open(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 1));
    spec.descriptors.push_back(testprograms::ChildSpec::Open("/dev/null", O_RDONLY, 0));
    if (!std::getenv("KESTRA_TRACE")) spec.descriptors.push_back(testprograms::ChildSpec::Open("/dev/null", O_WRONLY, 2));
    m_pid = testprograms::StartChild(spec);
  }
  ~CChild() { Stop(SIGTERM, 3000); }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  // Waits for its end within the time: its exit code, or -1 (then it is killed).
  int Wait(int milliseconds) {
    if (m_pid <= 0) return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop(SIGKILL, 0);
    return -1;
  }
  // Its exit code once it has ended (-1 by a signal), else -2; it keeps running.
  int Poll() {
    if (m_pid <= 0) return m_status;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return -2;
    m_pid = 0;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
  }
  // Sends the signal, waits up to the time, then kills.
  int Stop(int signal, int milliseconds) {
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    for (;;) {
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = 0;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
  int m_status = -1;
};

// A session of the loopback camera's two ports, opened on a free client port pair.
struct COpenedSession {
  COpenedSession(int rtpPort, int rtcpPort, bool h264, CFirstSenderReport* first = nullptr,
                 unsigned clockRate = 90000) {
    auto hold = AcquireRtpBindLock();
    clientPort = FindFreeRtpPortPair(30000, 39999);
    CRtspSession::TransportMap map{{"Session", "12345678"}, {"destination", "127.0.0.1"},
                                   {"port1", std::to_string(rtpPort)}, {"port2", std::to_string(rtcpPort)}};
    session = std::make_unique<CRtspSession>(map, "trackID=0", 96, clockRate);
    opened = session->Open(h264, first, false, clientPort);
  }
  int clientPort = -1;
  bool opened = false;
  std::unique_ptr<CRtspSession> session;
};

}  // namespace rtptest
