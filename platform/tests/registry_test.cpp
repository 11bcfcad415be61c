/*
 * Checks the settings layer against real files: the XDG folder lookup, the registry kept in
 * registry.ini, the profile functions and the class registry behind CoCreateInstance. The paths
 * follow environment variables, which belong to the whole process, so CEnvOverride redirects them
 * for one scope and puts them back. RegistryTest writes a small registry file before each test and
 * deletes it afterwards. HostileSettingsFiles instead prepares a FIFO and an oversized file and
 * runs every access through Bounded, so that a blocked read becomes a test failure and not a hang.
 */
#include "platform/registry.h"
#include "platform/xdg.h"
#include "platform/com.h"
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <chrono>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;

// Sets an environment variable for the life of the object and restores it afterwards.
class CEnvOverride {
 public:
  // A null value unsets the variable for the scope. Only the pointer to the name is kept, so the
  // name must outlive the object, as the string literals used here do.
  CEnvOverride(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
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
  // Empty when the variable was not set at all, which the destructor restores with unsetenv; a
  // variable set to an empty string is held as a present, empty string.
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
  // Unset, empty and relative values must all give the defaults under HOME. The cast is needed
  // because a bare nullptr has a type of its own and the list could not deduce one common element
  // type.
  for (const char* unset : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    CEnvOverride config("XDG_CONFIG_HOME", unset);
    CEnvOverride data("XDG_DATA_HOME", unset);
    EXPECT_EQ(platform::ConfigHome(), fs::path("/home/someone/.config"));
    EXPECT_EQ(platform::DataHome(), fs::path("/home/someone/.local/share"));
  }
}

class RegistryTest : public testing::Test {
 protected:
  // This replaces the registry.ini at the path in force and TearDown deletes it, so the config
  // folder must be one the tests may overwrite.
  void SetUp() override {
    fs::create_directories(platform::RegistryFilePath().parent_path());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it. The last section has a lower-case root and a trailing backslash
    // on purpose: the lookups must still match it.
    std::ofstream(platform::RegistryFilePath(), std::ios::binary)
        << "[HKEY_CURRENT_USER\\Software\\Kestra]\n"
           "useProxy=off\n"
           "ProxyServerList=proxy1:8080;proxy2:8080\n"
           "Empty=\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Torvik\\AS]\n"
           "[hkey_local_machine\\SOFTWARE\\Other\\]\n"
           "Path=/opt/other\n";
  }
  // Removing a file that is already gone is no error, so a test may delete the file itself.
  void TearDown() override { fs::remove(platform::RegistryFilePath()); }
};

TEST_F(RegistryTest, FileLivesInTheConfigFolder) {
  EXPECT_EQ(platform::RegistryFilePath(), platform::ConfigHome() / "Kestra" / "registry.ini");
}

TEST_F(RegistryTest, ReadsValuesOfTheRightHive) {
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"useProxy"), L"off");
  // Key paths and value names match without regard to case, while the value comes back exactly as
  // written.
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"software\\KESTRA", L"proxyserverlist"),
            L"proxy1:8080;proxy2:8080");
  // Leading, doubled and trailing backslashes in the path asked for do not matter.
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"\\Software\\\\Kestra\\", L"useProxy"), L"off");
  // A name with nothing after its equals sign is present with an empty value, which differs from
  // the absent result of the next test.
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"Empty"), L"");
  EXPECT_EQ(platform::RegistryReadString(RegistryHive::LocalMachine, L"Software\\Other", L"path"), L"/opt/other");
}

TEST_F(RegistryTest, AbsentKeysAndValuesReadAsAbsent) {
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"missing"));
  // The same path under the other hive does not match.
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::LocalMachine, L"Software\\Kestra", L"useProxy"));
  // A parent key does not take over the values of its sub-keys.
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software", L"useProxy"));
  fs::remove(platform::RegistryFilePath());
  EXPECT_FALSE(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"useProxy"));
  EXPECT_FALSE(platform::RegistryKeyExists(RegistryHive::CurrentUser, L"Software\\Kestra"));
}

// A key exists when a section names it or lies below it, compared by whole path components. The
// section Software\Torvik\AS therefore makes Software\Torvik and Software exist, but not
// Software\Torv, which is only a prefix of the text.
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

// Settings and class-registry files that are no regular file, or are too large, read as
// missing at once: a FIFO does not stall the reader, /dev/zero does not fill memory, and no
// exception leaves CoCreateInstance.
class HostileSettingsFiles : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "hostile-settings";
    // Files left by an aborted run must go first, since mkfifo fails when the name already exists.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ASSERT_EQ(mkfifo((m_dir / "fifo.ini").c_str(), 0600), 0);
    std::ofstream big(m_dir / "big.ini", std::ios::binary);
    // The file starts with a valid entry, so a reader that parsed just the beginning would find
    // InprocServer32 and fail the test.
    big << "[CLSID]\nInprocServer32=/nowhere.so\n";
    // The filler alone is as long as the limit, so the 35 header bytes before it put the file 35
    // bytes over.
    big << std::string(platform::kMaxProfileBytes, ';');
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs the read on a thread of its own; a read still blocked after some seconds is the fault,
  // and a writer that opens and closes the FIFO then releases it.
  void Bounded(const fs::path& file, const std::function<void()>& read) {
    // The async policy forces a real thread; a deferred call would not start before get() and
    // wait_for would never report it ready.
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << file << ": the read blocks";
      // With O_NONBLOCK this open fails at once if no reader has the FIFO open, so the rescue
      // cannot block in its turn. If a reader is waiting, the open releases it and the close gives
      // it end of file.
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // Waits for the thread to end and rethrows in the test's own thread whatever exception the
    // read let out.
    done.get();
  }
  fs::path m_dir;
};

TEST_F(HostileSettingsFiles, ReadAsMissingAtOnce) {
  for (const fs::path& file : {m_dir / "fifo.ini", fs::path("/dev/zero"), m_dir / "big.ini"}) {
    SCOPED_TRACE(file.string());
    Bounded(file, [&] {
      EXPECT_EQ(platform::ReadProfileValue(file, L"CLSID", L"InprocServer32"), std::nullopt);
      // The 7 is the default passed in, so getting it back shows that no value was read.
      EXPECT_EQ(platform::GetPrivateProfileInt(L"CLSID", L"Count", 7, file), 7);
      EXPECT_TRUE(platform::ReadProfileSectionNames(file).empty());
    });
    // A write neither stalls nor replaces what is there.
    if (file != fs::path("/dev/zero")) {
      Bounded(file, [&] { EXPECT_FALSE(platform::WritePrivateProfileString(L"s", L"k", L"v", file)); });
    }
  }
  // Writing a new file and renaming it over the old one would have left a regular file here.
  EXPECT_TRUE(fs::is_fifo(m_dir / "fifo.ini"));
  EXPECT_GT(fs::file_size(m_dir / "big.ini"), platform::kMaxProfileBytes);
}

TEST_F(HostileSettingsFiles, RegistryFileReadsAsEmpty) {
  // This makes the registry path resolve to Kestra/registry.ini below m_dir, where the FIFO is
  // then created.
  CEnvOverride config("XDG_CONFIG_HOME", m_dir.c_str());
  fs::create_directories(m_dir / "Kestra");
  ASSERT_EQ(mkfifo((m_dir / "Kestra" / "registry.ini").c_str(), 0600), 0);
  Bounded(m_dir / "Kestra" / "registry.ini", [] {
    EXPECT_EQ(platform::RegistryReadString(RegistryHive::CurrentUser, L"Software\\Kestra", L"useProxy"),
              std::nullopt);
    EXPECT_FALSE(platform::RegistryKeyExists(RegistryHive::CurrentUser, L"Software\\Kestra"));
  });
}

TEST_F(HostileSettingsFiles, ClassRegistryAnswersNotRegistered) {
  const GUID someClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const fs::path& file : {m_dir / "fifo.ini", fs::path("/dev/zero"), m_dir / "big.ini"}) {
    SCOPED_TRACE(file.string());
    // Set before Bounded starts its thread and restored after that thread has ended, so the
    // environment does not change while the lookup reads it.
    CEnvOverride registry("KESTRA_COM_REGISTRY", file.c_str());
    Bounded(file, [&] {
      // Starts as a non-null dummy, so the check for nullptr proves that the failing call clears
      // the output.
      void* object = reinterpret_cast<void*>(1);
      EXPECT_EQ(CoCreateInstance(someClass, nullptr, CLSCTX_ALL, IUnknown::kIid, &object), REGDB_E_CLASSNOTREG);
      EXPECT_EQ(object, nullptr);
    });
  }
}

}  // namespace
