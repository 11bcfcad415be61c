// The player's INI files as installers and users write them: keys, defaults, bounds, the
// choice of KesClient.ini and the per-user environment file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/text.h"
#include "platform/xdg.h"
#include "base/AppDataProfile.h"
#include "base/CClientConfig.h"
#include "base/CKvvEnvironmentConfig.h"

namespace fs = std::filesystem;

namespace {

// The configuration classes under test work out this same folder for themselves, so a file written
// here is found without passing them a path. Tests delete it whole, so the suite needs a
// ConfigHome that holds nothing worth keeping.
fs::path KestraView() { return platform::ConfigHome() / "Halden" / "KestraView2"; }

// Replaces the whole file, so no key from an earlier write leaks into the next case. The stream is
// a temporary that closes at the end of its statement, which puts the text on disk before a
// configuration object looks for it.
void WriteFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Clearing beforehand matters as much as clearing afterwards: a KesClient.ini left by an aborted
// run would win over the config copy and change which file a test reads.
class ClientConfig : public testing::Test {
 protected:
  void SetUp() override { fs::remove_all(KestraView()); }
  void TearDown() override { fs::remove_all(KestraView()); }
};

}  // namespace

// A missing key and an empty one differ: without bufferSizeForEncodingToJpeg the getter gives
// 2097152, with an empty value 0. A borderWidth of 100 falls back to 1 and is not clamped to 99,
// while a negative buffer size becomes 0.
TEST_F(ClientConfig, KeysDefaultsAndBounds) {
  using Getter = std::function<int(const CClientConfig&)>;
  struct Case {
    const char* file;  // the whole KesClient.ini
    // Takes the object as const, so a getter that is not const would not compile in a row.
    Getter get;
    int expected;
  } cases[] = {
      {"", [](auto& c) { return c.GetBufferSizeForEncodingToJpeg(); }, 2097152},
      {"[play]\nbufferSizeForEncodingToJpeg=\n", [](auto& c) { return c.GetBufferSizeForEncodingToJpeg(); }, 0},
      {"[play]\nbufferSizeForEncodingToJpeg=-5\n", [](auto& c) { return c.GetBufferSizeForEncodingToJpeg(); }, 0},
      {"[play]\nbufferSizeForEncodingToJpeg=1048576\n", [](auto& c) { return c.GetBufferSizeForEncodingToJpeg(); }, 1048576},
      {"[window]\nborderWidth=0\n", [](auto& c) { return c.GetBorderWidth(); }, 1},
      {"[window]\nborderWidth=100\n", [](auto& c) { return c.GetBorderWidth(); }, 1},
      {"[window]\nborderWidth=99\n", [](auto& c) { return c.GetBorderWidth(); }, 99},
      {"[window]\nborderWidth=1\n", [](auto& c) { return c.GetBorderWidth(); }, 1},
      {"[window]\nviewMode=3\n", [](auto& c) { return c.GetViewMode(); }, 0},
      {"[window]\nviewMode=-1\n", [](auto& c) { return c.GetViewMode(); }, 0},
      {"[window]\nviewMode=2\n", [](auto& c) { return c.GetViewMode(); }, 2},
      {"[window]\ncustomizeVersion=2\n", [](auto& c) { return c.GetCustomizeVersion(); }, 0},
      {"[window]\ncustomizeVersion=1\n", [](auto& c) { return c.GetCustomizeVersion(); }, 1},
      {"[window]\ncustomizeVersion=-1\n", [](auto& c) { return c.GetCustomizeVersion(); }, 0},
      {"[window]\ninvalidLogout=2\n", [](auto& c) { return int(c.GetInvalidLogout()); }, 0},
      {"[window]\ninvalidLogout=1\n", [](auto& c) { return int(c.GetInvalidLogout()); }, 1},
      {"[window]\nhideEnvSetting=1\n", [](auto& c) { return int(c.GetHideEnvSetting()); }, 1},
      {"", [](auto& c) { return c.GetMpeg4parsercount(); }, 2},
      {"", [](auto& c) { return c.GetFilegetterrestmsec(); }, 50},
      {"", [](auto& c) { return c.GetEventAlertColorMiddleBrightG(); }, 102},
      {"", [](auto& c) { return c.GetEventAlertColorLowDarkB(); }, 152},
      // Names in other letter case, blanks and trailing text as _wtoi reads them.
      {"[PLAY]\nMPEG4PARSERCOUNT = 7\n", [](auto& c) { return c.GetMpeg4parsercount(); }, 7},
      {"[Joystick]\nTiltReverse=  12abc\n", [](auto& c) { return c.GetTiltreverse(); }, 12},
      {"[sync]\nmainview=abc\n", [](auto& c) { return c.GetMainview(); }, 0},
      {"[lifecheckConsole]\ncanGuestRead=+3\n", [](auto& c) { return c.GetCanGuestRead(); }, 3},
      // A key in another section is not found there.
      {"[window]\nmpeg4parsercount=9\n", [](auto& c) { return c.GetMpeg4parsercount(); }, 2},
  };
  for (const auto& c : cases) {
    WriteFile(KestraView() / "KesClient.ini", c.file);
    // Built after the write and anew for each row, because the path is already settled once the
    // constructor returns.
    const CClientConfig config;
    // EXPECT lets the later rows run after a failure, and the printed file text tells which row it
    // was.
    EXPECT_EQ(c.get(config), c.expected) << c.file;
  }
}

TEST_F(ClientConfig, FileOutsideConfigFolderWins) {
  WriteFile(KestraView() / "config/KesClient.ini", "[play]\nspeed20override=30\n");
  {
    // With no KesClient.ini directly in the folder, the copy under config is used. The second
    // object below is built once both exist and must read 40.
    const CClientConfig config;
    EXPECT_EQ(config.GetSpeed20override(), 30) << "only the config copy exists";
  }
  WriteFile(KestraView() / "KesClient.ini", "[play]\nspeed20override=40\n");
  const CClientConfig config;
  EXPECT_EQ(config.GetSpeed20override(), 40);
  EXPECT_EQ(fs::path(platform::WideToUtf8(config.GetPath())), KestraView() / "KesClient.ini");
}

// Construction alone names the path under config and makes that folder, but must not create the
// file itself.
TEST_F(ClientConfig, MissingFileGivesDefaultsAndCreatesTheConfigFolder) {
  const CClientConfig config;
  EXPECT_EQ(fs::path(platform::WideToUtf8(config.GetPath())), KestraView() / "config/KesClient.ini");
  EXPECT_TRUE(fs::is_directory(KestraView() / "config"));
  EXPECT_FALSE(fs::exists(KestraView() / "config/KesClient.ini"));
  EXPECT_EQ(config.GetSpeed20override(), 20);
  EXPECT_EQ(config.GetEventAlertColorHighDarkR(), 153);
}

TEST_F(ClientConfig, LongValuesAreCutTo511Characters) {
  WriteFile(KestraView() / "KesClient.ini", "[play]\nlong=" + std::string(600, 'x') + "\n");
  const CClientConfig config;
  std::wstring value;
  config.ReadString(L"play", L"long", L"", value);
  // Of the 600 characters in the file 511 come back and 89 are dropped, without an error.
  EXPECT_EQ(value, std::wstring(511, L'x'));
  // The string still holds the 511 characters of the read before, so this also shows that the
  // fallback replaces the old content.
  config.ReadString(L"play", L"absent", L"fallback", value);
  EXPECT_EQ(value, L"fallback");
}

TEST(ConfigBase, SetPathRefusesNullAndUncreatableFolders) {
  CConfig config;
  EXPECT_THROW(config.SetPath(nullptr), std::exception);
  // A plain file in the place of a parent folder makes creating blocker/sub impossible. It lies
  // outside the folder the fixture clears, so the test removes it itself.
  const fs::path blocker = platform::ConfigHome() / "blocker";
  WriteFile(blocker, "a file where a folder should be");
  const std::wstring below = platform::Utf8ToWide((blocker / "sub/x.ini").string());
  EXPECT_THROW(config.SetPath(below.c_str()), std::exception);
  // Neither refused call may leave a half-set path behind.
  EXPECT_TRUE(config.GetPath().empty());
  // Nothing is written without a path.
  config.WriteInt(L"s", L"k", 1);
  // The 1 written just before went nowhere, so the default 5 comes back. Neither call throws for
  // want of a path.
  EXPECT_EQ(config.ReadInt(L"s", L"k", 5), 5);
  fs::remove(blocker);
}

TEST(ConfigBase, ReadOnlyConfigurationWritesNothing) {
  // Overriding this one method is enough to stop both the folder creation in SetPath and the later
  // write.
  struct CReadOnly : CConfig {
    bool IsWritable() const override { return false; }
  } config;
  const fs::path file = platform::ConfigHome() / "readonly-cfg/settings.ini";
  config.SetPath(platform::Utf8ToWide(file.string()).c_str());
  // Holds only if the folder is absent beforehand, so no other test should use this name.
  EXPECT_FALSE(fs::exists(file.parent_path())) << "no folder is made for a read-only file";
  config.WriteString(L"s", L"k", L"v");
  EXPECT_FALSE(fs::exists(file));
}

// These free functions take a path below the configuration home, with either kind of slash, and
// know no class defaults: whatever can't be read gives 0. The test has no fixture, hence its own
// clean-up at the end.
TEST(AppDataProfile, ReadsWithoutDefaults) {
  WriteFile(KestraView() / "KesClient.ini",
            "[play]\nmpeg4parsercount=4\nempty=\nfilelistgettercount=3\n");
  struct Case {
    const wchar_t* file;
    const wchar_t* section;
    const wchar_t* key;
    int expected;
  } cases[] = {
      {L"\\Halden\\KestraView2\\KesClient.ini", L"play", L"mpeg4parsercount", 4},
      {L"/Halden/KestraView2/KesClient.ini", L"PLAY", L"FileListGetterCount", 3},
      {L"\\Halden\\KestraView2\\KesClient.ini", L"play", L"mpeg4iframeonlymaxrate", 0},  // not the class default
      {L"\\Halden\\KestraView2\\KesClient.ini", L"play", L"empty", 0},
      {L"\\Halden\\KestraView2\\KesClient.ini", L"window", L"mpeg4parsercount", 0},
      {L"\\Halden\\KestraView2\\Missing.ini", L"play", L"mpeg4parsercount", 0},
      // No fallback to the config folder.
      {L"\\Halden\\KestraView2\\config\\KesClient.ini", L"play", L"mpeg4parsercount", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadAppDataProfileInt(c.file, c.section, c.key), c.expected)
        << platform::WideToUtf8(c.file) << " " << platform::WideToUtf8(c.key);

  // An empty value counts as not found, and the output keeps what it held. GetToolbarInfo differs:
  // it empties its output when the key is missing.
  std::wstring out = L"unchanged";
  EXPECT_FALSE(ReadAppDataProfileString(L"\\Halden\\KestraView2\\KesClient.ini", L"play", L"empty", out));
  EXPECT_EQ(out, L"unchanged");
  EXPECT_TRUE(ReadAppDataProfileString(L"\\Halden\\KestraView2\\KesClient.ini", L"play", L"mpeg4parsercount", out));
  EXPECT_EQ(out, L"4");
  fs::remove_all(KestraView());
}

TEST(EnvironmentConfig, FailsUntilAUserFileNameIsSetThenReadsAndWrites) {
  // The user file name is static and lasts for the whole process. If an earlier test has set one,
  // only this check is left out and the rest still runs.
  if (CKvvEnvironmentConfig::GetUserFileName().empty()) {
    EXPECT_THROW(CKvvEnvironmentConfig(), std::exception);
  }
  CKvvEnvironmentConfig::SetUserFileName(L"a", L"b");
  EXPECT_EQ(CKvvEnvironmentConfig::GetUserFileName(), L"a_b.ini");
  const fs::path file = KestraView() / "config/a_b.ini";
  // The defaults below need the file to be absent. Removing a file that does not exist is no
  // error.
  fs::remove(file);
  {
    // This object is gone before the second one reads, so the values checked there must have come
    // from the file.
    CKvvEnvironmentConfig config;
    EXPECT_EQ(fs::path(platform::WideToUtf8(config.GetPath())), file);
    std::wstring info = L"stale";
    config.GetToolbarInfo(info);
    EXPECT_EQ(info, L"") << "missing text key";
    EXPECT_EQ(config.GetCameraToolbar(), 1);
    EXPECT_EQ(config.GetCameraImageHalftone(), 0);
    EXPECT_EQ(config.GetRecPlayAutoPlay(), 1);
    config.SetToolbarInfo(L"1=1,2=0,3=1");
    config.SetCameraImageHalftone(1);
  }
  CKvvEnvironmentConfig config;
  std::wstring info;
  config.GetToolbarInfo(info);
  EXPECT_EQ(info, L"1=1,2=0,3=1");
  EXPECT_EQ(config.GetCameraImageHalftone(), 1);
  std::ifstream in(file);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.find("[environment]"), std::string::npos);
  // The value contains equals signs and is stored as it is, so a reader must split the line at the
  // first one only.
  EXPECT_NE(content.find("toolbarinfo=1=1,2=0,3=1"), std::string::npos);
  EXPECT_NE(content.find("cameraimagehalftone=1"), std::string::npos);

  // A value that would break the file is refused and the file stays as it was.
  config.SetToolbarInfo(L"1=1\n[other]");
  // Written out, the line break would have made [other] a section header of its own. The setter
  // drops the value without throwing.
  config.GetToolbarInfo(info);
  EXPECT_EQ(info, L"1=1,2=0,3=1");

  // A name that reaches outside the config folder is refused.
  CKvvEnvironmentConfig::SetUserFileName(L"../x", L"y");
  // The setter accepts the name and the constructor is what refuses it: ../x_y.ini would lie
  // beside the config folder, not in it.
  EXPECT_THROW(CKvvEnvironmentConfig(), std::exception);
  // Puts a usable name back, since later tests in the same process share it.
  CKvvEnvironmentConfig::SetUserFileName(L"a", L"b");
}
