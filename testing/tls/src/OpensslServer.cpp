/*
 * Starts openssl s_server as a child process and learns its port by polling the file that receives
 * the child's output. The constructor returns only once a complete ACCEPT line has been read; if
 * the child ends early or ten seconds pass, it throws after reaping the child. From then on the
 * process id belongs to the object, and the destructor stops the server.
 */
#include "tlstest/OpensslServer.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace tlstest {

COpensslServer::COpensslServer(const CCertificate& certificate, const std::filesystem::path& documentRoot,
                               const std::filesystem::path& sendFile) {
  // The output file lies inside the document root, so that folder must be writable.
  const std::filesystem::path output = documentRoot / ".s_server.out";
  const std::string openssl = testprograms::RequireProgram("openssl");
  // The child truncates it only after the fork returned here: a line of the last server must
  // not be read as this one's port.
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  const std::string input = sendFile.empty() ? std::string("/dev/null") : sendFile.string();
  testprograms::ChildSpec spec(openssl, {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                         certificate.cert.string(), "-key", certificate.key.string()});
  if (sendFile.empty()) spec.arguments.push_back("-WWW");
  spec.directory = documentRoot.string();
  // Standard error joins standard output in the same file, so the text thrown when the server ends
  // early includes its error messages.
  spec.descriptors = {testprograms::ChildSpec::Open(input, O_RDONLY, 0),
                      testprograms::ChildSpec::Open(output.string(), O_WRONLY | O_CREAT | O_TRUNC, 1),
                      testprograms::ChildSpec::Copy(1, 2)};
  m_pid = testprograms::StartChild(spec);
  if (m_pid < 0) throw std::runtime_error("openssl s_server did not start");

  // "ACCEPT 127.0.0.1:PORT" once it listens.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_port == 0 && std::chrono::steady_clock::now() < until) {
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::size_t at = s.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos && s.find('\n', at) != std::string::npos) {
      m_port = std::atoi(s.c_str() + at + 17);
      break;
    }
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("openssl s_server ended: " + s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (m_port == 0) {
    // A throwing constructor never reaches the destructor, so the child has to be killed and
    // reaped here.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    throw std::runtime_error("openssl s_server gave no port");
  }
}

COpensslServer::~COpensslServer() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

}  // namespace tlstest
