// A program that a window test runs on its X server (it inherits DISPLAY from CXvfb), and the
// shell and xdotool steps that drive it there.
//
//   testxvfb::CXvfb server(1280, 1024);
//   testxvfb::CProgram player(KESTRA_PLAYER_PROGRAM, {}, folder / "errors.txt");
//   const std::string window = testxvfb::FindWindow("^KestraPlayer$", 30);
//   testxvfb::Shell("xdotool key alt+F4");
//   EXPECT_EQ(player.Wait(), 1);
#pragma once

#include "testxvfb/LineReader.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testxvfb {

class CProgram {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;
  enum class Output { kInherited, kRead };
  // Its standard error goes into the file errors (none: the test's own); the variables of
  // environment are set for it alone; with Output::kRead its standard output is read with
  // WaitForLine.
  CProgram(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& errors = {}, const Environment& environment = {},
           Output output = Output::kInherited);
  // Stops it (SIGTERM, SIGKILL after 5 s) when it still runs.
  ~CProgram();
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  bool Running();
  // Its exit code once it ends within the time; -1 when it did not end or ended by a signal.
  int Wait(int timeoutMs = 20000);
  bool Ended() const { return m_done; }
  // Its process id (for reading its use of the machine from /proc).
  pid_t Pid() const { return m_pid; }
  // Lines of its standard output (with Output::kRead).
  bool WaitForLine(const std::string& line, int timeoutMs) { return m_output.WaitForLine(line, timeoutMs); }
  std::string LastLine(const std::string& prefix) const { return m_output.LastLine(prefix); }

 private:
  pid_t m_pid = -1;
  bool m_done = false;
  int m_status = 0;
  CLineReader m_output;
};

// 'text', for a shell command.
std::string Quoted(const std::string& text);
// The standard output of a shell command without its closing line feeds.
std::string Capture(const std::string& command);
// The exit code of a shell command; -1 when it did not exit.
int Shell(const std::string& command);
void Pause(int ms);
// The first shown window whose name matches the pattern, waited for up to seconds; empty when
// none came.
std::string FindWindow(const std::string& namePattern, int seconds);
// Waits up to 10 s until the window has the keyboard (has true) or another window has it.
bool WaitForFocus(const std::string& window, bool has);

}  // namespace testxvfb
