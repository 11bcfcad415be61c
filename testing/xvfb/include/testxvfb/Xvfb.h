// The one way window tests get a screen: each test starts its own X server on the display the
// server chooses (Xvfb -displayfd, so parallel tests never collide), shows its window in a child
// run of the same test program under that server, and takes screenshots with ImageMagick.
//
//   TEST(Box, Screenshot) {
//     testxvfb::CXvfb server(640, 480);           // DISPLAY and QT_QPA_PLATFORM=xcb are set
//     ASSERT_TRUE(server.Started());
//     testxvfb::CSceneChild scene("Box.Scene");   // runs TEST(Box, Scene) under the server
//     ASSERT_TRUE(scene.WaitForLine("ready"));
//     ASSERT_TRUE(server.Screenshot(file));
//   }
//   TEST(Box, Scene) {
//     if (!testxvfb::InScene()) GTEST_SKIP();      // only as the child
//     ... show the window, then testxvfb::SceneLine("ready") and testxvfb::WaitForRelease(pump);
//   }
#pragma once

#include "testxvfb/LineReader.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testxvfb {

class CXvfb {
 public:
  // Starts "Xvfb -displayfd 3 -screen 0 <width>x<height>x24 -nolisten tcp" and, once it
  // answers with its display, sets DISPLAY and QT_QPA_PLATFORM=xcb for this process (and its
  // children) until the server is stopped.
  CXvfb(int width, int height);
  // Stops the server and puts the environment back.
  ~CXvfb();
  CXvfb(const CXvfb&) = delete;
  CXvfb& operator=(const CXvfb&) = delete;

  bool Started() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display; }
  // "import -window root" of the whole screen into a PNG file.
  bool Screenshot(const std::string& pngPath) const;

 private:
  pid_t m_pid = -1;
  std::string m_display;
  std::optional<std::string> m_savedDisplay, m_savedPlatform;
};

// This test program run again as a child, limited to one test, with KESTRA_XVFB_SCENE set;
// its standard output is read line by line. The child is stopped at the end at the latest.
class CSceneChild {
 public:
  explicit CSceneChild(const std::string& testFilter);
  ~CSceneChild();
  CSceneChild(const CSceneChild&) = delete;
  CSceneChild& operator=(const CSceneChild&) = delete;

  // Waits for a line of the child's output; false at its end or after the time.
  bool WaitForLine(const std::string& line, int timeoutMs = 15000);
  // Writes one line to the child's input (read there with WaitForParentLine).
  bool Send(const std::string& line);
  // The last line read that started with prefix (without it).
  std::string LastLine(const std::string& prefix) const;
  // Tells the child to end (closes its input) and waits; its exit code, -1 when it had to be
  // killed.
  int Finish(int timeoutMs = 10000);

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  CLineReader m_output;
};

// True in the child run of a scene.
bool InScene();

// True in a ThreadSanitizer build. The X platform of Debian's Qt runs threads of its own whose
// locks the checker cannot see, so window tests under Xvfb are left to the other builds.
inline constexpr bool kThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif
// Writes one line to the parent.
void SceneLine(const std::string& line);
// Waits for a line from the parent, calling pump meanwhile; false when the input ends first or
// the time runs out.
bool WaitForParentLine(const std::string& line, const std::function<void()>& pump, int timeoutMs = 15000);
// Whether the parent has closed the child's input, without waiting.
bool Released();
// Calls pump (the event loop's processEvents) until the parent closes the child's input, or for
// at most timeoutMs.
void WaitForRelease(const std::function<void()>& pump, int timeoutMs = 20000);

}  // namespace testxvfb
