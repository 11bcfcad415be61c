/*
 * Runs the current test a second time in a forked child and turns the child's exit status into an
 * Outcome. The child makes its namespace, sets an environment variable and executes the same
 * binary; in that second run the variable makes RunCurrentTestInOwnNamespace return kInside at
 * once instead of forking again. Two reserved exit codes tell the parent that the set-up failed
 * and not the test. EnterOwnNamespace uses the same set-up on the calling process itself, without
 * a fork.
 */
#include "netns/NetNamespace.h"

#include "testprograms/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace netns {

namespace {

constexpr const char* kInsideVariable = "KESTRA_NETNS_INSIDE";
// Exit codes of the child before the test runs. They must differ from 0 and 1, with which a test
// binary reports its own result.
constexpr int kCannotUnshare = 77;
constexpr int kSetupFailed = 78;

// The text goes out in a single write because the kernel takes an id map in one piece; a short
// write counts as failure and is not continued.
bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string FindIp() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// Runs ip with the arguments; true when it exits with 0.
bool RunIp(const std::string& ip, const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(ip.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ip.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A failed fork gives -1 and so false, as does a child killed by a signal or one that exits with
  // 127 because ip could not be executed.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The namespace of the calling process: kCannotUnshare, kSetupFailed or 0.
int MakeOwnNamespace(const std::string& ip) {
  // Read before unshare: inside a new user namespace without a map, these calls return the
  // overflow id and not the caller's.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNET) != 0) {
    // Reached when the plain attempt is refused for lack of privilege. The order of the writes
    // matters: an unprivileged process may write gid_map only after setgroups is set to "deny".
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return kCannotUnshare;
    // As `unshare --user --map-root-user --net`: the caller is root inside.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return kCannotUnshare;
  }
  // A new namespace starts with lo down, and the route can be added only once the interface is up.
  if (!RunIp(ip, {"link", "set", "lo", "up", "multicast", "on"}) ||
      !RunIp(ip, {"route", "add", "224.0.0.0/4", "dev", "lo"}))
    return kSetupFailed;
  return 0;
}

// In the child forked from `parent`: the namespace, then the test binary again, which dies with
// the test process. Never returns.
[[noreturn]] void EnterAndRerun(pid_t parent, const std::string& filter, const std::string& ip) {
  testprograms::DieWithParent(parent);
  // Leaves with _exit so that the exit handlers and buffers inherited from the test process are
  // not run or written a second time.
  if (const int failed = MakeOwnNamespace(ip)) ::_exit(failed);
  testprograms::DieWithParent(parent);  // armed again in case the new credentials cleared it
  ::setenv(kInsideVariable, "1", 1);
  const std::string filterArgument = "--gtest_filter=" + filter;
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(filterArgument.c_str()), nullptr};
  ::execv(self, argv);
  ::_exit(127);
}

}  // namespace

// Here message must not be null, whereas EnterOwnNamespace accepts null. It is left untouched for
// kInside and kPassed.
Outcome RunCurrentTestInOwnNamespace(std::string* message, int timeoutSeconds) {
  if (std::getenv(kInsideVariable)) return Outcome::kInside;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) {
    *message = "no current test";
    return Outcome::kFailed;
  }
  const std::string ip = FindIp();
  if (ip.empty()) {
    *message = "the program ip is missing (tools/install-deps installs iproute2)";
    return Outcome::kFailed;
  }
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  // Puts the output so far ahead of whatever the child prints to the same place.
  std::fflush(nullptr);
  // Taken before the fork, so the child has the right id to compare with even if this process dies
  // straight away.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    *message = std::string("fork: ") + std::strerror(errno);
    return Outcome::kFailed;
  }
  if (child == 0) EnterAndRerun(parent, filter, ip);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    // Polls instead of blocking so that the deadline can be enforced. On time-out the child is
    // killed and then waited for, which leaves no zombie.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      *message = "the test in its namespace ran past " + std::to_string(timeoutSeconds) + " s";
      return Outcome::kFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Outcome::kPassed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotUnshare) {
    *message = "no network namespace may be made here (unshare refused)";
    return Outcome::kSkipped;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) {
    *message = "the namespace's loopback could not be set up with ip";
    return Outcome::kFailed;
  }
  *message = "the test failed in its namespace (status " + std::to_string(status) + "; its output is above)";
  return Outcome::kFailed;
}

}  // namespace netns

namespace netns {

bool EnterOwnNamespace(std::string* message) {
  const std::string ip = FindIp();
  if (ip.empty()) {
    if (message) *message = "the program ip is missing (tools/install-deps installs iproute2)";
    return false;
  }
  // A false result does not mean that nothing changed: if only the ip commands failed, the process
  // is already in the new namespace.
  if (MakeOwnNamespace(ip) != 0) {
    if (message) *message = "no network namespace may be made here";
    return false;
  }
  return true;
}

}  // namespace netns
