/*
 * Starts a program as a child, follows it until it ends, and offers shell helpers that drive
 * windows through xdotool. Running is the one place that collects the exit status while the object
 * is in use; Wait repeats it, and the destructor ends a child that it has not seen finish.
 */
#include "testxvfb/Program.h"

#include "ChildProcess.h"
#include "testprograms/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testxvfb {

CProgram::CProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& errors, const Environment& environment, Output output) {
  int out[2] = {-1, -1};
  // Returning here leaves m_pid at -1, which Running, Wait and the destructor treat as no child.
  if (output == Output::kRead && pipe2(out, O_CLOEXEC) != 0) return;
  // The program's name is argument zero; the caller's arguments follow it.
  testprograms::ChildSpec spec(program, {program});
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  for (const auto& [name, value] : environment) spec.environment.push_back(name + "=" + value);
  if (out[1] >= 0) spec.descriptors.push_back(testprograms::ChildSpec::Copy(out[1], 1));
  if (!errors.empty())
    spec.descriptors.push_back(testprograms::ChildSpec::Open(errors.string(), O_WRONLY | O_CREAT | O_TRUNC, 2));
  m_pid = testprograms::StartChild(spec);
  // While the parent held this writing end, the reader would not see the pipe's end after the
  // child exits.
  if (out[1] >= 0) close(out[1]);
  if (m_pid < 0) {
    if (out[0] >= 0) close(out[0]);
    return;
  }
  if (out[0] >= 0) m_output.Attach(out[0]);
}

CProgram::~CProgram() {
  // After m_done the process id has been given back to the system and may belong to another
  // process, so it must not be signalled.
  if (m_pid > 0 && !m_done) detail::Reap(m_pid, 5000, SIGTERM);
}

bool CProgram::Running() {
  if (m_pid <= 0 || m_done) return false;
  // waitpid delivers the status only once, hence m_status and m_done keep it for later calls.
  if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
    m_done = true;
    return false;
  }
  return true;
}

int CProgram::Wait(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running() && std::chrono::steady_clock::now() < end) Pause(50);
  if (!m_done) return -1;
  // An exit with code 3 gives 3; death by SIGTERM gives -1.
  return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string FindWindow(const std::string& namePattern, int seconds) {
  // --sync makes xdotool wait for a match, and timeout bounds that wait.
  return Capture("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible --name " +
                 Quoted(namePattern) + " 2>/dev/null | head -n 1");
}

bool WaitForFocus(const std::string& window, bool has) {
  for (int i = 0; i < 200; ++i) {
    const std::string focus = Capture("xdotool getwindowfocus 2>/dev/null");
    // A failed query prints nothing and counts for neither answer, so it cannot pass as "another
    // window has it".
    if (!focus.empty() && (focus == window) == has) return true;
    Pause(50);
  }
  return false;
}

}  // namespace testxvfb
