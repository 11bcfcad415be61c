// Replays the seeds of the settings fuzz targets, and bounded deterministic mutations of each,
// through their entries (under AddressSanitizer in the sanitizer build).
#include "SettingsFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies each seed by its full length, so zero bytes inside a seed survive the conversion.
std::vector<fuzzreplay::Bytes> AsBytes(const std::vector<std::string>& seeds) {
  std::vector<fuzzreplay::Bytes> bytes;
  for (const std::string& seed : seeds) bytes.emplace_back(seed.begin(), seed.end());
  return bytes;
}

// Gives each test a scratch folder and puts KESTRA_COM_REGISTRY back afterwards, so a value set
// during a replay does not reach later tests.
class SettingsFuzzSeeds : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "settings-fuzz";
    fs::create_directories(m_dir);
    // The test for null is needed because a std::string must not be assigned a null pointer;
    // m_registry stays empty if the variable is unset.
    if (const char* registry = std::getenv("KESTRA_COM_REGISTRY")) m_registry = registry;
  }
  void TearDown() override {
    setenv("KESTRA_COM_REGISTRY", m_registry.c_str(), 1);
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
  std::string m_registry;
};

TEST_F(SettingsFuzzSeeds, Profile) {
  const fs::path file = m_dir / "settings.ini";
  // The replay passes only bytes and a size, so the lambda adds the path. Every input of this test
  // shares that one file name.
  fuzzreplay::ReplayWithMutations(AsBytes(SettingsFuzz::ProfileSeeds()), 21, 60,
                                  [&](const std::uint8_t* data, std::size_t size) {
                                    SettingsFuzz::ProfileBytes(file, data, size);
                                  });
}

TEST_F(SettingsFuzzSeeds, ClassRegistry) {
  const fs::path file = m_dir / "classes.ini";
  fuzzreplay::ReplayWithMutations(AsBytes(SettingsFuzz::ClassRegistrySeeds()), 22, 40,
                                  [&](const std::uint8_t* data, std::size_t size) {
                                    SettingsFuzz::ClassRegistryBytes(file, data, size);
                                  });
}

}  // namespace
