#include "testprograms/PythonPeer.h"

#include "testprograms/Programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testprograms {

CPythonPeer::CPythonPeer(const std::string& what, const std::string& script, const std::vector<std::string>& arguments) {
  const std::string python = RequireProgram("/usr/bin/python3");
  std::vector<std::string> args = {"python3", script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error(what + ": no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const int spawned = posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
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
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace testprograms
