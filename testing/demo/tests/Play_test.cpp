// tools/play, the README's command for the player: without a display it plays under an X
// server of its own and leaves a screenshot; a folder that is not a folder gives exit code 2;
// the demo is made only once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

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
