// The FTP test peer (pyftpdlib on 127.0.0.1) and its uploader, run as child processes of
// /usr/bin/python3 that get the generated password on standard input and die with the test.
#pragma once

#include "SncfFixture.h"
#include "testprograms/ChildProcess.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace eventtest {

using namespace std::chrono_literals;

inline const std::string kScripts = std::string(KESTRA_SOURCE_DIR) + "/events/tests/";

// A child process of /usr/bin/python3 whose standard input gets one line (the password).
class CChild {
 public:
  CChild(const std::vector<std::string>& arguments, const std::string& line) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    testprograms::ChildSpec spec("/usr/bin/python3", {"/usr/bin/python3"});
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.descriptors = {testprograms::ChildSpec::Copy(fds[0], 0)};
    m_pid = testprograms::StartChild(spec);
    ::close(fds[0]);
    if (m_pid < 0) {
      ::close(fds[1]);
      return;
    }
    const std::string text = line + "\n";
    if (::write(fds[1], text.data(), text.size()) < 0) {}
    ::close(fds[1]);
  }
  ~CChild() {
    if (m_pid > 0 && !m_done) {
      ::kill(m_pid, SIGTERM);
      Wait(5s);
      if (!m_done) {
        ::kill(m_pid, SIGKILL);
        Wait(5s);
      }
    }
  }
  // The exit status, or -1 when it still runs after the time-out.
  int Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && !m_done) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_done = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  bool m_done = false;
  int m_status = -1;
};

inline std::string Md5(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  char text[2 * EVP_MAX_MD_SIZE + 1] = {};
  for (unsigned i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

inline std::string NewPassword() {
  std::random_device random;
  std::string text;
  for (int i = 0; i < 24; ++i) text += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
  return text;
}

}  // namespace eventtest
