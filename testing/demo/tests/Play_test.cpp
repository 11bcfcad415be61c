// tools/play, the README's command for the player: on a display it runs the player on the
// folder, which plays; without one it plays under an X server of its own and leaves a
// screenshot; a folder that is not a folder gives exit code 2; the demo is made only once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFolder.h"
#include "testxvfb/Program.h"
#include "testxvfb/Xvfb.h"

namespace fs = std::filesystem;

namespace {

using testxvfb::Capture;
using testxvfb::Pause;
using testxvfb::Quoted;
using testxvfb::Shell;

// A build folder of its own for tools/play: the real run-time tree and tools, its own demo,
// registry and screenshot.
fs::path PlayBuild(const KestraTest::CTestFolder& folder) {
  const fs::path build = folder / "build";
  const fs::path real = fs::path(KESTRA_OUT_DIR).parent_path();
  fs::create_directories(build);
  fs::create_directory_symlink(real / "out", build / "out");
  fs::create_directory_symlink(real / "bin", build / "bin");
  return build;
}

std::string PlayCommand(const fs::path& build, const std::string& arguments) {
  return "env KESTRA_BUILD=" + Quoted(build.string()) + " " + Quoted(std::string(KESTRA_SOURCE_DIR) + "/tools/play") +
         " --no-build " + arguments;
}

double Deviation(const std::string& png) {
  return std::atof(Capture("convert " + Quoted(png) + " -colorspace Gray -format '%[fx:standard_deviation]' info:").c_str());
}

}  // namespace

// On a display: the player opens the demo folder, picks its first camera and time and plays.
TEST(Play, OnADisplayThePlayerPlaysTheFolder) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP();
  KestraTest::CTestFolder folder("play-display");
  const fs::path build = PlayBuild(folder);
  const fs::path recordings = folder / "recordings";
  ASSERT_EQ(Shell("env KESTRA_COM_REGISTRY=" + Quoted((folder / "maker.ini").string()) + " sh -c " +
                  Quoted(Quoted(KESTRA_REGSVR) + " " + Quoted(std::string(KESTRA_OUT_DIR) + "/KestraLib") +
                         " >/dev/null && " + Quoted(KESTRA_DEMO_MAKER) + " " + Quoted(recordings.string()) +
                         " --minutes 1 >/dev/null")),
            0);
  testxvfb::CXvfb server(1280, 1024);
  ASSERT_TRUE(server.Started());
  testxvfb::CProgram play("/bin/sh", {"-c", PlayCommand(build, Quoted(recordings.string()))},
                         folder / "errors.txt");
  const std::string window = testxvfb::FindWindow("^KestraPlayer$", 60);
  ASSERT_FALSE(window.empty());
  // The monitor area: the player window from (290, 46) of the dialog, above its 64-pixel panel.
  const int x = 240 + 290, y = 212 + 46, width = 800 - 300, height = 600 - 56 - 64;
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                           std::to_string(y);
  const std::string first = (folder / "first.png").string(), second = (folder / "second.png").string();
  bool drawn = false;
  for (int i = 0; i < 60 && !drawn; ++i) {
    Pause(1000);
    ASSERT_TRUE(server.Screenshot(first));
    Shell("convert " + Quoted(first) + " -crop " + crop + " +repage " + Quoted(first));
    drawn = Deviation(first) > 0.05;
  }
  EXPECT_TRUE(drawn) << "no picture in the monitor area";
  Pause(1000);
  ASSERT_TRUE(server.Screenshot(second));
  Shell("convert " + Quoted(second) + " -crop " + crop + " +repage " + Quoted(second));
  const std::string differing =
      Capture("compare -metric AE " + Quoted(first) + " " + Quoted(second) + " null: 2>&1");
  EXPECT_GT(std::atof(differing.c_str()), 0.0) << "the picture does not move";

  // Alt+F4, then Return once the question has the keyboard.
  Shell("xdotool key alt+F4");
  testxvfb::WaitForFocus(window, false);
  Shell("xdotool key Return");
  const int code = play.Wait(20000);
  ASSERT_TRUE(play.Ended()) << "the player did not end";
  EXPECT_EQ(code, 1);
}

// Without a display: a screenshot that is not uniform and exit code 0; the demo is made once;
// a folder that is not a folder gives 2.
TEST(Play, WithoutADisplayItLeavesAScreenshotAndMakesTheDemoOnce) {
  KestraTest::CTestFolder folder("play-headless");
  const fs::path build = PlayBuild(folder);
  const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_PLAY_SECONDS=3 ";
  const std::string firstRun = Capture(headless + PlayCommand(build, "") + " 2>&1; echo exit=$?");
  EXPECT_NE(firstRun.find("making the demo"), std::string::npos) << firstRun;
  EXPECT_NE(firstRun.find("exit=0"), std::string::npos) << firstRun;
  const fs::path shot = build / "demo" / "screenshot.png";
  EXPECT_NE(firstRun.find(shot.string()), std::string::npos) << firstRun;
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(Deviation(shot.string()), 0.05);
  EXPECT_TRUE(fs::is_directory(build / "demo" / "recordings"));

  const std::string secondRun = Capture(headless + PlayCommand(build, "") + " 2>&1; echo exit=$?");
  EXPECT_EQ(secondRun.find("making the demo"), std::string::npos) << secondRun;
  EXPECT_NE(secondRun.find("exit=0"), std::string::npos) << secondRun;

  EXPECT_EQ(Shell(headless + PlayCommand(build, Quoted((folder / "missing").string())) + " >/dev/null 2>&1"), 2);
  EXPECT_EQ(Shell(headless + PlayCommand(build, Quoted(shot.string())) + " >/dev/null 2>&1"), 2);
}
