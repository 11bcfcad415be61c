/*
 * Starts a program in a forked child with its own arguments, environment, folder and descriptors.
 * StartChild builds the argument and environment arrays in the parent, and the child ties its life
 * to the parent before it changes folder, sets descriptors in order and runs the program. Failures
 * in the child show only in its exit status, which the caller has to collect by waiting.
 */
#include "testprograms/ChildProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace testprograms {

void DieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended between the fork and the prctl: the signal would never come.
  if (::getppid() != parent) ::raise(SIGKILL);
}

namespace {

// Compares names up to the '=' of entry. "PATH=/x" does not match "PATHEXT=y", because the
// character after the four equal ones is 'E' and not '='.
bool SameName(const std::string& entry, const char* other) {
  const std::size_t equals = entry.find('=');
  const std::size_t length = equals == std::string::npos ? entry.size() : equals;
  return std::strncmp(entry.c_str(), other, length) == 0 && other[length] == '=';
}

}  // namespace

pid_t StartChild(const ChildSpec& spec) {
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<std::string> arguments = spec.arguments;
  if (arguments.empty()) arguments.push_back(spec.program);
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, so that vector must not change from here
  // on.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& set : spec.environment) replaced = replaced || SameName(set, *entry);
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), spec.environment.begin(), spec.environment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  DieWithParent(parent);
  if (!spec.directory.empty() && ::chdir(spec.directory.c_str()) != 0) ::_exit(126);
  for (const ChildSpec::Descriptor& descriptor : spec.descriptors) {
    int source = descriptor.source;
    if (!descriptor.path.empty()) {
      source = ::open(descriptor.path.c_str(), descriptor.flags | O_CLOEXEC, descriptor.mode);
      if (source < 0) ::_exit(126);
    }
    // dup2 onto the same number would leave close-on-exec set and the descriptor would vanish at
    // exec, so the flag is cleared instead.
    if (source == descriptor.target) {
      ::fcntl(source, F_SETFD, 0);  // kept across exec
      continue;
    }
    if (::dup2(source, descriptor.target) < 0) ::_exit(126);  // the copy is kept across exec
    if (!descriptor.path.empty()) ::close(source);
  }
  ::execve(spec.program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace testprograms
