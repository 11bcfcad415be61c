#include "platform/registry.h"
#include "platform/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;

// Sets an environment variable for the life of the object and restores it afterwards.
class CEnvOverride {
 public:
  CEnvOverride(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~CEnvOverride() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(Xdg, FoldersFollowTheVariablesOrTheirDefaults) {
  CEnvOverride home("HOME", "/home/someone");
  {
    CEnvOverride config("XDG_CONFIG_HOME", "/cfg");
    CEnvOverride data("XDG_DATA_HOME", "/dat");
    EXPECT_EQ(platform::ConfigHome(), fs::path("/cfg"));
    EXPECT_EQ(platform::DataHome(), fs::path("/dat"));
  }
  for (const char* unset : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    CEnvOverride config("XDG_CONFIG_HOME", unset);
    CEnvOverride data("XDG_DATA_HOME", unset);
    EXPECT_EQ(platform::ConfigHome(), fs::path("/home/someone/.config"));
    EXPECT_EQ(platform::DataHome(), fs::path("/home/someone/.local/share"));
  }
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(platform::RegistryFilePath().parent_path());
    std::ofstream(platform::RegistryFilePath(), std::ios::binary)
        << "[HKEY_CURRENT_USER\\Software\\Kestra]\n"
           "useProxy=off\n"
           "ProxyServerList=proxy1:8080;proxy2:8080\n"
           "Empty=\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Torvik\\AS]\n"
           "[hkey_local_machine\\SOFTWARE\\Other\\]\n"
           "Path=/opt/other\n";
  }
  void TearDown() override { fs::remove(platform::RegistryFilePath()); }
};

TEST_F(RegistryTest, FileLivesInTheConfigFolder) {
  EXPECT_EQ(platform::RegistryFilePath(), platform::ConfigHome() / "Kestra" / "registry.ini");
}

TEST_F(RegistryTest, ReadsValuesOfTheRightHive) {
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"useProxy"), L"off");
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"software\\KESTRA", L"proxyserverlist"),
            L"proxy1:8080;proxy2:8080");
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"\\Software\\\\Kestra\\", L"useProxy"), L"off");
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"Empty"), L"");
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::LocalMachine, L"Software\\Other", L"path"), L"/opt/other");
}

TEST_F(RegistryTest, AbsentKeysAndValuesReadAsAbsent) {
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"missing"));
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::LocalMachine, L"Software\\Kestra", L"useProxy"));
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software", L"useProxy"));
  fs::remove(platform::RegistryFilePath());
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"useProxy"));
  EXPECT_FALSE(platform::RegistryKeyExists(RegistryHive::CurrentUser, L"Software\\Kestra"));
}

TEST_F(RegistryTest, KeyExistsWithItsSectionOrASubKey) {
  struct Case {
    RegistryHive hive;
    const wchar_t* path;
    bool exists;
  };
  const Case cases[] = {
      {RegistryHive::LocalMachine, L"Software\\Torvik\\AS", true},
      {RegistryHive::LocalMachine, L"software\\torvik\\as", true},
      {RegistryHive::LocalMachine, L"Software\\Torvik", true},
      {RegistryHive::LocalMachine, L"Software", true},
      {RegistryHive::LocalMachine, L"Software\\Torv", false},
      {RegistryHive::LocalMachine, L"Software\\Wow6432Node\\Torvik\\AS", false},
      {RegistryHive::CurrentUser, L"Software\\Torvik\\AS", false},
      {RegistryHive::CurrentUser, L"Software\\Kestra", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::RegistryKeyExists(c.hive, c.path), c.exists) << std::wstring(c.path).size();
}

}  // namespace
