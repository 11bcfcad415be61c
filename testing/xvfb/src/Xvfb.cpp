/*
 * Starts an X server, or a second run of the test program, as a child and talks to it over pipes.
 * CXvfb reads the display number from its pipe and puts it into this process's environment, so the
 * server has to be up before the programs that should inherit it. CSceneChild connects two pipes
 * to its child's standard input and output, and the free functions are the child's side of them:
 * SceneLine feeds WaitForLine, WaitForParentLine reads what Send wrote, and the closed input is
 * the signal to end.
 */
#include "testxvfb/Xvfb.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testxvfb {
namespace {

using Clock = std::chrono::steady_clock;

// An unset variable stays distinct from an empty one, so that PutEnv can unset it again.
std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void PutEnv(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

namespace detail {

int Reap(pid_t pid, int timeoutMs, int firstSignal) {
  // kill takes 0 and -1 as whole groups of processes, so an unset id must not get further.
  if (pid <= 0) return -1;
  if (firstSignal != 0) kill(pid, firstSignal);
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 || Clock::now() >= end) break;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be ignored, so this blocking wait collects the child and leaves no zombie.
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace detail

CXvfb::CXvfb(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string xvfb = testprograms::RequireProgram("Xvfb");
  testprograms::RequireProgram("xdotool");  // every window test drives its windows with it
  testprograms::ChildSpec spec(xvfb, {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"});
  // Descriptor 3 is the number given to -displayfd above; the three standard ones go to /dev/null.
  spec.descriptors = {testprograms::ChildSpec::Copy(fds[1], 3), testprograms::ChildSpec::Open("/dev/null", O_RDWR, 0),
                      testprograms::ChildSpec::Open("/dev/null", O_RDWR, 1),
                      testprograms::ChildSpec::Open("/dev/null", O_RDWR, 2)};
  m_pid = testprograms::StartChild(spec);
  // With the parent's copy closed, a server that dies early ends the read loop at once instead of
  // after 20 seconds.
  close(fds[1]);
  if (m_pid < 0) {
    close(fds[0]);
    return;
  }
  // The server writes its display number and a line feed once it accepts clients.
  std::string number;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(end)) <= 0) break;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The shortest valid answer is a digit and a line feed: "7\n" becomes ":7". Anything less means
  // that the server did not come up.
  if (number.size() < 2 || number.back() != '\n') {
    detail::Reap(m_pid, 2000, SIGTERM);
    m_pid = -1;
    return;
  }
  number.pop_back();
  m_display = ":" + number;
  m_savedDisplay = GetEnv("DISPLAY");
  m_savedPlatform = GetEnv("QT_QPA_PLATFORM");
  setenv("DISPLAY", m_display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

CXvfb::~CXvfb() {
  // The environment was changed only if the server started. Otherwise the saved values are empty,
  // and restoring them would unset the variables the test began with.
  if (Started()) {
    PutEnv("DISPLAY", m_savedDisplay);
    PutEnv("QT_QPA_PLATFORM", m_savedPlatform);
  }
  if (m_pid > 0) detail::Reap(m_pid, 5000, SIGTERM);
}

bool CXvfb::Screenshot(const std::string& pngPath) const {
  if (!Started()) return false;
  const std::string command =
      "DISPLAY='" + m_display + "' " + testprograms::RequireProgram("import") + " -window root 'png:" + pngPath + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && access(pngPath.c_str(), R_OK) == 0;
}

CSceneChild::CSceneChild(const std::string& testFilter) {
  int in[2], out[2];
  // O_CLOEXEC keeps other children from inheriting the writing end, which would hold this child's
  // input open after Finish closes it.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  const std::string filter = "--gtest_filter=" + testFilter;
  // /proc/self/exe is the running test program, wherever it was started from.
  testprograms::ChildSpec spec("/proc/self/exe", {"scene", filter});
  spec.environment = {"KESTRA_XVFB_SCENE=1"};
  spec.descriptors = {testprograms::ChildSpec::Copy(in[0], 0), testprograms::ChildSpec::Copy(out[1], 1)};
  m_pid = testprograms::StartChild(spec);
  close(in[0]);
  close(out[1]);
  m_input = in[1];
  if (m_pid < 0) {
    close(m_input);
    close(out[0]);
    m_input = -1;
    return;
  }
  m_output.Attach(out[0]);
}

CSceneChild::~CSceneChild() { Finish(2000); }

bool CSceneChild::WaitForLine(const std::string& line, int timeoutMs) { return m_output.WaitForLine(line, timeoutMs); }

bool CSceneChild::Send(const std::string& line) {
  if (m_input < 0) return false;
  const std::string text = line + "\n";
  return write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string CSceneChild::LastLine(const std::string& prefix) const { return m_output.LastLine(prefix); }

int CSceneChild::Finish(int timeoutMs) {
  // The closed input is the request to end, so Reap sends no first signal and kills only after the
  // time. Everything is reset below, which makes a second call, such as the destructor's after an
  // explicit Finish, return -1 at once.
  if (m_input >= 0) close(m_input);
  m_input = -1;
  const int code = detail::Reap(m_pid, timeoutMs, 0);
  m_pid = -1;
  m_output.Close();
  return code;
}

bool InScene() { return std::getenv("KESTRA_XVFB_SCENE") != nullptr; }

void SceneLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Standard output to a pipe is fully buffered; without the flush the parent would wait for a
  // line still held here.
  std::fflush(stdout);
}

bool WaitForParentLine(const std::string& line, const std::function<void()>& pump, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string pending;
  while (Clock::now() < end) {
    pump();
    pollfd p{0, POLLIN, 0};
    // The short poll lets pump run about every 10 ms while no input comes.
    if (poll(&p, 1, 10) <= 0) continue;
    char c;
    // One byte at a time leaves whatever follows the line feed in the pipe for the next call.
    if (read(0, &c, 1) <= 0) return false;
    if (c != '\n') {
      pending += c;
      continue;
    }
    if (pending == line) return true;
    pending.clear();
  }
  return false;
}

bool Released() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  // poll also reports a closed pipe as ready; only the read tells the end (0) from data, and it
  // consumes a byte of that data.
  return read(0, &c, 1) <= 0;
}

void WaitForRelease(const std::function<void()>& pump, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    pump();
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char c;
      if (read(0, &c, 1) <= 0) return;  // the parent closed the input
    }
  }
}

}  // namespace testxvfb
