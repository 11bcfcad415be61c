// KestraPlayer itself under an X server of each test's own (no window manager): the window it
// shows with and without a command line, the places of the band and the selector, the caption
// drag, the maximise toggle, the refused shrinking, and the close question with its exit code
// and close order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testxvfb/Program.h"
#include "testxvfb/Xvfb.h"

namespace fs = std::filesystem;

namespace {

using testxvfb::Capture;
using testxvfb::Pause;
using testxvfb::Quoted;
using testxvfb::Shell;
using testxvfb::WaitForFocus;

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry GeometryOf(const std::string& window) {
  std::istringstream lines(Capture("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  return Geometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// Waits until the window's geometry is the expected one (X requests are asynchronous).
bool WaitForGeometry(const std::string& window, const Geometry& expected, Geometry& seen) {
  for (int i = 0; i < 100; ++i) {
    seen = GeometryOf(window);
    if (seen == expected) return true;
    Pause(50);
  }
  return false;
}

// "r,g,b" of one pixel of a PNG.
std::string Pixel(const std::string& png, int x, int y) {
  const std::string text = Capture("convert " + Quoted(png) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.b)]' info:");
  return text;
}

constexpr const char* kBackground = "48,48,48";
constexpr const char* kBorder = "143,142,137";
constexpr const char* kSelector = "68,68,68";  // the record selector's background

// The player traces its close steps into its standard error (the file each test names).
const testxvfb::CProgram::Environment kTrace = {{"KESTRA_TRACE", "1"}};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KestraPlayerWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string out = KESTRA_OUT_DIR;
    ASSERT_EQ(Shell(Quoted(KESTRA_REGSVR) + " " + Quoted(out + "/KestraLib") + " " + Quoted(out + "/UiResources.so") +
                    " >/dev/null 2>&1"),
              0);
  }
  void SetUp() override {
    if (testxvfb::kThreadSanitizer) GTEST_SKIP();
    m_folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "player-window";
    fs::create_directories(m_folder);
  }
  fs::path m_folder;
};

}  // namespace

// With and without arguments the same 800 x 600 window, centred, the band and the selector in
// their places; Cancel on the close question keeps it, OK ends it with 1 after the close steps
// in their order.
TEST_F(KestraPlayerWindow, ShowsTheCentredDialogWhateverTheCommandLineAndClosesWithOne) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"-platform", "offscreen", "-geometry", "100x100+0+0"}, {"/nonexistent/folder", "--help"}};
  int run = 0;
  for (const std::vector<std::string>& arguments : commandLines) {
    SCOPED_TRACE(run);
    testxvfb::CXvfb server(1280, 1024);
    ASSERT_TRUE(server.Started());
    const fs::path errors = m_folder / ("errors-" + std::to_string(run) + ".txt");
    const std::string shot = (m_folder / ("shown-" + std::to_string(run++) + ".png")).string();
    testxvfb::CProgram player(KESTRA_PLAYER_PROGRAM, arguments, errors, kTrace);
    const std::string window = testxvfb::FindWindow("^KestraPlayer$", 30);
    ASSERT_FALSE(window.empty());
    Geometry seen;
    EXPECT_TRUE(WaitForGeometry(window, Geometry{240, 212, 800, 600}, seen)) << seen;
    Pause(500);
    ASSERT_TRUE(server.Screenshot(shot));
    // The band at (10, 10) with its title image, 36 pixels high; the selector from (10, 46),
    // 280 pixels wide; the player window from x = 290.
    const int x0 = 240, y0 = 212;
    EXPECT_EQ(Pixel(shot, x0 + 400, y0 + 5), kBackground);        // the margin above the band
    EXPECT_EQ(Pixel(shot, x0 + 400, y0 + 1), kBorder);            // the border line
    EXPECT_NE(Pixel(shot, x0, y0), kBorder);                      // a rounded corner: cut away
    EXPECT_NE(Pixel(shot, x0, y0), kBackground);
    EXPECT_NE(Pixel(shot, x0 + 10 + 5 + 4, y0 + 10 + 8 + 10), kBackground);  // the title's play mark
    EXPECT_EQ(Pixel(shot, x0 + 9, y0 + 300), kBackground);        // the margin left of the selector
    EXPECT_EQ(Pixel(shot, x0 + 10, y0 + 300), kSelector);         // the selector's first column
    EXPECT_EQ(Pixel(shot, x0 + 289, y0 + 300), kSelector);        // and its last
    EXPECT_EQ(Pixel(shot, x0 + 15, y0 + 46), kSelector);          // its top row, below the band
    EXPECT_EQ(Pixel(shot, x0 + 15, y0 + 45), kBackground);        // the band's last row
    EXPECT_NE(Pixel(shot, x0 + 290, y0 + 300), kSelector);        // the player window's first column

    // The keys go to the window that has the keyboard: the dialog, then the question.
    ASSERT_TRUE(WaitForFocus(window, true)) << "the dialog does not have the keyboard";
    ASSERT_EQ(Shell("xdotool key alt+F4"), 0);
    ASSERT_TRUE(WaitForFocus(window, false)) << "no question";
    ASSERT_EQ(Shell("xdotool key Escape"), 0);
    ASSERT_TRUE(WaitForFocus(window, true)) << "the dialog does not have the keyboard again";
    EXPECT_TRUE(player.Running());
    ASSERT_EQ(Shell("xdotool key alt+F4"), 0);
    ASSERT_TRUE(WaitForFocus(window, false)) << "no question";
    ASSERT_EQ(Shell("xdotool key Return"), 0);
    EXPECT_EQ(player.Wait(), 1);
    const std::string log = ReadAll(errors);
    const char* steps[] = {"camera record information reset", "menu band destroyed", "player window destroyed",
                           "tool-bar item loader shut down", "main dialog destroyed"};
    std::size_t at = 0;
    for (const char* step : steps) {
      const std::size_t found = log.find(std::string("KestraPlayer: close: ") + step, at);
      EXPECT_NE(found, std::string::npos) << step << "\n" << log;
      if (found != std::string::npos) at = found;
    }
  }
}

// The band drags the window while it is restored; maximised, the corners are square and the
// drag does nothing; the borders never make the window smaller than 800 x 600.
TEST_F(KestraPlayerWindow, DragsMaximisesAndRefusesToShrink) {
  testxvfb::CXvfb server(1280, 1024);
  ASSERT_TRUE(server.Started());
  testxvfb::CProgram player(KESTRA_PLAYER_PROGRAM, {}, m_folder / "errors-drag.txt", kTrace);
  const std::string window = testxvfb::FindWindow("^KestraPlayer$", 30);
  ASSERT_FALSE(window.empty());
  Geometry seen;
  ASSERT_TRUE(WaitForGeometry(window, Geometry{240, 212, 800, 600}, seen)) << seen;
  Pause(300);

  auto drag = [](int fromX, int fromY, int toX, int toY) {
    const std::string from = std::to_string(fromX) + " " + std::to_string(fromY);
    const std::string mid = std::to_string((fromX + toX) / 2) + " " + std::to_string((fromY + toY) / 2);
    const std::string to = std::to_string(toX) + " " + std::to_string(toY);
    Shell("xdotool mousemove " + from + " sleep 0.3 mousedown 1 sleep 0.5 mousemove " + mid +
          " sleep 0.3 mousemove " + to + " sleep 0.5 mouseup 1 sleep 0.3");
  };
  // The band drags the window by the mouse's way.
  drag(240 + 300, 212 + 25, 240 + 300 + 60, 212 + 25 + 40);
  EXPECT_TRUE(WaitForGeometry(window, Geometry{300, 252, 800, 600}, seen)) << seen;

  // The bottom-right border cannot make it smaller.
  drag(300 + 797, 252 + 597, 300 + 600, 252 + 400);
  Pause(300);
  seen = GeometryOf(window);
  EXPECT_EQ(seen.width, 800);
  EXPECT_EQ(seen.height, 600);
  // It grows.
  drag(300 + 797, 252 + 597, 300 + 897, 252 + 647);
  EXPECT_TRUE(WaitForGeometry(window, Geometry{300, 252, 900, 650}, seen)) << seen;

  // Double-clicking the band maximises: the whole screen, square corners, no drag.
  Shell("xdotool mousemove 700 270 sleep 0.2 click --repeat 2 --delay 80 1 sleep 0.3");
  EXPECT_TRUE(WaitForGeometry(window, Geometry{0, 0, 1280, 1024}, seen)) << seen;
  Pause(500);
  const std::string shot = (m_folder / "maximised.png").string();
  ASSERT_TRUE(server.Screenshot(shot));
  EXPECT_EQ(Pixel(shot, 0, 0), kBorder);
  EXPECT_EQ(Pixel(shot, 1279, 1023), kBorder);
  drag(600, 25, 700, 125);
  Pause(300);
  EXPECT_EQ(GeometryOf(window), (Geometry{0, 0, 1280, 1024}));

  // Restored, it is where it was, and the band drags it again.
  Shell("xdotool mousemove 600 25 sleep 0.2 click --repeat 2 --delay 80 1 sleep 0.3");
  EXPECT_TRUE(WaitForGeometry(window, Geometry{300, 252, 900, 650}, seen)) << seen;
  drag(300 + 300, 252 + 25, 300 + 300 - 50, 252 + 25 - 50);
  EXPECT_TRUE(WaitForGeometry(window, Geometry{250, 202, 900, 650}, seen)) << seen;
}
