/*
 * Writes a stunnel configuration, starts stunnel on it as a child process and polls the accepting
 * port until a connection succeeds. If the child ends or the time runs out first, the constructor
 * reaps it and throws with the contents of the log. Otherwise the destructor terminates the child
 * and waits for it.
 */
#include "tlstest/Stunnel.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace tlstest {
namespace {

// A successful check is a real TCP connection, closed at once without a TLS handshake. A socket
// that cannot be created counts as not accepting.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

CStunnel::CStunnel(const CCertificate& certificate, int acceptPort, int connectPort, const std::filesystem::path& folder)
    : m_port(acceptPort) {
  const std::string stunnel = testprograms::RequireProgram("stunnel4");
  std::filesystem::create_directories(folder);
  const std::filesystem::path config = folder / "stunnel.conf", log = folder / "stunnel.log";
  {
    // The inner block closes the stream, which puts the whole configuration on disk before stunnel
    // starts and reads it. Running in the foreground keeps stunnel in the process that m_pid
    // names, so the signals and waits below reach it.
    std::ofstream out(config);
    out << "foreground = yes\npid =\ndebug = 5\noutput = " << log.string() << "\n\n[tunnel]\naccept = 127.0.0.1:"
        << acceptPort << "\nconnect = 127.0.0.1:" << connectPort << "\ncert = " << certificate.cert.string()
        << "\nkey = " << certificate.key.string() << "\n";
  }
  testprograms::ChildSpec spec(stunnel, {"stunnel4", config.string()});
  spec.descriptors = {testprograms::ChildSpec::Open("/dev/null", O_RDONLY, 0),
                      testprograms::ChildSpec::Open("/dev/null", O_WRONLY, 1), testprograms::ChildSpec::Copy(1, 2)};
  m_pid = testprograms::StartChild(spec);
  if (m_pid < 0) throw std::runtime_error("stunnel did not start");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Accepts(acceptPort)) {
    // WNOHANG makes this a poll. Once it has reaped the child, the id is no longer valid and must
    // not be signalled.
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("stunnel ended: " + ReadText(log));
    }
    // Checked after a failed connection attempt, so at least one attempt is made however slow the
    // start was.
    if (std::chrono::steady_clock::now() > until) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
      throw std::runtime_error("stunnel does not listen: " + ReadText(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

CStunnel::~CStunnel() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // Waiting after SIGTERM leaves no zombie and means stunnel has exited when the destructor
  // returns.
  waitpid(m_pid, nullptr, 0);
}

}  // namespace tlstest
