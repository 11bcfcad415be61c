// Main of every test executable: gives each test process its own configuration, data and
// runtime folders (XDG_*), and its own COM class registry, so that tests run in parallel
// never share settings and never touch the developer's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path home = fs::path(KESTRA_TEST_HOME) / ("p" + std::to_string(getpid()));
  fs::remove_all(home);
  for (const char* sub : {"config", "data", "run"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("KESTRA_COM_REGISTRY", (home / "config" / "classes.ini").c_str(), 1);
  setenv("HOME", home.c_str(), 1);

  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(home, ec);
  return rc;
}
