#include "testprograms/PythonPeer.h"

#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testprograms {

CPythonPeer::CPythonPeer(const std::string& what, const std::string& script, const std::vector<std::string>& arguments) {
  const std::string python = RequireProgram("/usr/bin/python3");
  std::vector<std::string> args = {"python3", script};
  args.insert(args.end(), arguments.begin(), arguments.end());

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(what + ": no pipe");
  ChildSpec spec(python, args);
  spec.descriptors.push_back(ChildSpec::Copy(pipeFds[1], 1));
  m_pid = StartChild(spec);
  ::close(pipeFds[1]);
  if (m_pid < 0) {
    ::close(pipeFds[0]);
    m_pid = -1;
    throw std::runtime_error(what + ": python3 did not start");
  }
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  m_port = std::atoi(line.c_str());
  if (m_port <= 0) {
    Stop();
    throw std::runtime_error(what + ": no port");
  }
}

void CPythonPeer::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // A peer that handles SIGTERM itself may not get to its handler (Python runs it on the main
  // thread only): after two seconds it is killed, so that no owner waits for it forever.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    ::usleep(10000);
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace testprograms
