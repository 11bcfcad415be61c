// The snapshot item coupled with the fake player's monitor view: where its files go (the name
// table, the day folder, the hundredths, "_2" for a second file), what it writes (a JPEG of the
// view's picture that djpeg reads back) and when it writes nothing but tells the user.
#include "ItemTestSupport.h"

#include "fakeplayer/FakeMonitorView.h"
#include "platform/text.h"
#include "base/CResourceText.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Takes the file-permission override of root away from this thread while it lives, so that a
// read-only folder refuses us as it refuses every other user.
class CWithoutPermissionOverride {
 public:
  CWithoutPermissionOverride() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~CWithoutPermissionOverride() {
    if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
  }
  CWithoutPermissionOverride(const CWithoutPermissionOverride&) = delete;
  CWithoutPermissionOverride& operator=(const CWithoutPermissionOverride&) = delete;

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_dropped = false;
};

fs::path SnapshotRoot() { return fs::read_symlink("/proc/self/exe").parent_path() / "Snapshot"; }

std::u16string Text(int id) { return platform::WideToUtf16(CResourceText::GetInstance()->GetText(id)); }

class SnapshotItem : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    m_camera = u"snapshot-test-" + platform::Utf8ToUtf16(std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    host.cameraName = m_camera;
    host.SetClock({1767268815, 429999});  // 2026-01-01 12:00:15.42 UTC
    view.resize(320, 240);
    view.SetImageSource(&source);
    bar.resize(200, 32);
    bar.Fill({*itemtest::Library(2)});
    item = bar.Item(2);
    ASSERT_NE(item, nullptr);
    bar.Couple(host, &view);
    button = item->GetWindow()->findChild<QAbstractButton*>("1024");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
  }
  void TearDown() override {
    bar.Clear();
    for (const fs::path& folder : m_made) {
      std::error_code ec;
      fs::permissions(folder, fs::perms::owner_all, ec);
      for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) fs::permissions(entry.path(), fs::perms::owner_all, ec);
      fs::remove_all(folder, ec);
    }
  }

  // The camera's folder under Snapshot, removed at the end.
  fs::path CameraFolder(const std::u16string& folderName) {
    const fs::path folder = SnapshotRoot() / platform::Utf16ToUtf8(folderName);
    m_made.push_back(folder);
    return folder;
  }
  fs::path CameraFolder() { return CameraFolder(m_camera); }

  std::vector<std::u16string> Click() {
    itemtest::CMessageWatcher watcher;
    button->click();
    return watcher.texts;
  }

  static std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder));
    std::sort(files.begin(), files.end());
    return files;
  }

  std::u16string m_camera;
  fakeplayer::CFakeHost host;
  fakeplayer::CFakeImageSource source{fakeplayer::TestPicture(320, 240)};
  fakeplayer::CFakeMonitorView view;
  fakeplayer::CFakeToolbar bar;
  ICameraToolbarItem* item = nullptr;
  QAbstractButton* button = nullptr;
  std::vector<fs::path> m_made;
};

TEST_F(SnapshotItem, FileUnderTheCameraAndDayNamedAfterTheClock) {
  const fs::path folder = CameraFolder();
  EXPECT_TRUE(Click().empty());
  EXPECT_EQ(Files(folder), (std::vector<fs::path>{"20260101/120015_42.jpg"}));
  EXPECT_EQ(source.begun, source.ended);
  // Two in the same hundredth, then a third.
  EXPECT_TRUE(Click().empty());
  EXPECT_TRUE(Click().empty());
  EXPECT_EQ(Files(folder), (std::vector<fs::path>{"20260101/120015_42.jpg", "20260101/120015_42_2.jpg",
                                                  "20260101/120015_42_3.jpg"}));
  host.SetClock({1767312000 - 1, 0});  // 2026-01-01 23:59:59.00
  EXPECT_TRUE(Click().empty());
  EXPECT_TRUE(fs::is_regular_file(folder / "20260101/235959_00.jpg"));
}

// A snapshot is the user's to keep or hand on: it gets the mode any new file of the user's gets.
TEST_F(SnapshotItem, TheFileHasTheModeTheUmaskGives) {
  const mode_t saved = ::umask(022);
  EXPECT_TRUE(Click().empty());
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::lstat((CameraFolder() / "20260101/120015_42.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SnapshotItem, CameraNamesBecomeFolderNames) {
  const struct {
    std::u16string name, folder;
  } cases[] = {
      {u"a:b/c?d", u"a\uFF1Ab\uFF0Fc\uFF1Fd"},
      {u"x\\y*z\"<>|", u"x\uFFE5y\uFF0Az\u201D\uFF1C\uFF1E\uFF5C"},
      {u"dot.", u"dot._"},
      {u"space ", u"space _"},
      {u"mid.dle name", u"mid.dle name"},
      {u"..", u".._"},
  };
  for (const auto& c : cases) {
    host.cameraName = m_camera + u"-" + c.name;
    const fs::path folder = CameraFolder(m_camera + u"-" + c.folder);
    EXPECT_TRUE(Click().empty()) << platform::Utf16ToUtf8(c.name);
    EXPECT_EQ(Files(folder), (std::vector<fs::path>{"20260101/120015_42.jpg"})) << platform::Utf16ToUtf8(c.name);
  }
}

TEST_F(SnapshotItem, TheFileIsAJpegOfThePictureAtItsSize) {
  const fs::path file = CameraFolder() / "20260101/120015_42.jpg";
  ASSERT_TRUE(Click().empty());
  const std::string command = "djpeg -pnm '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char magic[3] = {};
  int width = 0, height = 0, maximum = 0;
  ASSERT_EQ(std::fscanf(pipe, "%2s %d %d %d", magic, &width, &height, &maximum), 4);
  std::fgetc(pipe);
  std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
  const std::size_t read = std::fread(pixels.data(), 1, pixels.size(), pipe);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(std::string(magic), "P6");
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  ASSERT_EQ(read, pixels.size());
  // The picture itself: a pixel away from the grid lines, within JPEG's error.
  const QColor expected = source.Picture().pixelColor(100, 60);
  const unsigned char* p = &pixels[(std::size_t(60) * 320 + 100) * 3];
  EXPECT_NEAR(p[0], expected.red(), 12);
  EXPECT_NEAR(p[1], expected.green(), 12);
  EXPECT_NEAR(p[2], expected.blue(), 12);
}

TEST_F(SnapshotItem, NothingToSaveIsToldAndWritesNothing) {
  const fs::path folder = CameraFolder();
  fakeplayer::CFakeImageSource placard;  // leaves the picture without a bitmap
  view.SetImageSource(&placard);
  EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  EXPECT_EQ(placard.begun, 1);
  EXPECT_EQ(placard.ended, 1);

  fakeplayer::CFakeImageSource failing{fakeplayer::TestPicture(8, 8)};
  failing.throwInGetImage = true;
  view.SetImageSource(&failing);
  EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  EXPECT_EQ(failing.ended, 1);  // also after the throw

  view.SetImageSource(nullptr);
  EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  EXPECT_TRUE(Files(folder).empty());
}

TEST_F(SnapshotItem, WithoutTheHostListenerNothingIsSaved) {
  item->GetModel()->m_hostListener = nullptr;
  EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  EXPECT_EQ(source.begun, 0);
  EXPECT_FALSE(fs::exists(CameraFolder()));
}

TEST_F(SnapshotItem, FoldersThatRefuseTheFileLeaveNothing) {
  // The camera's folder read-only: no day folder can be made in it.
  const fs::path folder = CameraFolder();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    CWithoutPermissionOverride asAUser;
    EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  }
  EXPECT_TRUE(Files(folder).empty());
  // The day folder there but read-only: the file cannot be written, no temporary stays.
  fs::permissions(folder, fs::perms::owner_all);
  fs::create_directories(folder / "20260101");
  fs::permissions(folder / "20260101", fs::perms::owner_read | fs::perms::owner_exec);
  {
    CWithoutPermissionOverride asAUser;
    EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
  }
  EXPECT_TRUE(Files(folder).empty());
  // A name the file system refuses (a folder name over 255 bytes).
  host.cameraName = m_camera + std::u16string(300, u'n');
  EXPECT_EQ(Click(), (std::vector<std::u16string>{Text(106049)}));
}

}  // namespace
