// The private environment of one test process: its own configuration, data and runtime folders
// (XDG_*), its own COM class registry and no sound server, so that tests run in parallel never
// share settings and never touch the developer's own. Used by the test mains only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testhome {

class CTestHome {
 public:
  CTestHome() : m_home(std::filesystem::path(KESTRA_TEST_HOME) / ("p" + std::to_string(getpid()))) {
    namespace fs = std::filesystem;
    fs::remove_all(m_home);
    for (const char* sub : {"config", "data", "run"}) fs::create_directories(m_home / sub);
    fs::permissions(m_home / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
    setenv("KESTRA_COM_REGISTRY", (m_home / "config" / "classes.ini").c_str(), 1);
    setenv("HOME", m_home.c_str(), 1);
    // A sound server that is not there: sound output in tests never reaches the developer's
    // own server nor starts one; a test of the real output starts its own and names it.
    setenv("PULSE_SERVER", ("unix:" + (m_home / "run" / "no-sound-server").string()).c_str(), 1);
  }
  CTestHome(const CTestHome&) = delete;
  CTestHome& operator=(const CTestHome&) = delete;
  ~CTestHome() {
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
  }

 private:
  std::filesystem::path m_home;
};

}  // namespace testhome
