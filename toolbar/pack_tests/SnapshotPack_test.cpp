// The snapshot item under a resource pack whose format texts do not fit their arguments and
// which lacks the item names: the built-in formats name the files, and the name export answers
// the binder's "(<id> : no text)".
#include "ItemTestSupport.h"

#include "fakeplayer/FakeMonitorView.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A copy of the resource server with the hostile pack beside it, registered before any item
// library reads a text.
const std::vector<fakeplayer::CItemLibrary>& HostileLibraries() {
  static const fs::path server = [] {
    const fs::path folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "hostile-pack-server";
    fs::remove_all(folder);
    fs::create_directories(folder / "res");
    fs::copy_file(fs::path(KESTRA_OUT_DIR) / "UiResources.so", folder / "UiResources.so");
    fs::copy_file(HOSTILE_PACK, folder / "res/default.dat");
    return folder / "UiResources.so";
  }();
  return itemtest::Libraries(server);
}

TEST(SnapshotPack, FormatsThatDoNotFitFallBackToTheBuiltInOnes) {
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_FALSE(HostileLibraries().empty());
  fakeplayer::CFakeHost host;
  const std::string camera = "snapshot-pack-" + std::to_string(::getpid());
  host.cameraName = platform::Utf8ToUtf16(camera);
  host.SetClock({1767268815, 429999});
  fakeplayer::CFakeImageSource source(fakeplayer::TestPicture(64, 48));
  fakeplayer::CFakeMonitorView view;
  view.SetImageSource(&source);
  fakeplayer::CFakeToolbar bar;
  bar.Fill({*itemtest::Library(2)});
  bar.Couple(host, &view);
  auto* button = bar.Item(2)->GetWindow()->findChild<QAbstractButton*>("1024");
  ASSERT_NE(button, nullptr);
  std::vector<std::u16string> messages;
  {
    itemtest::CMessageWatcher watcher;
    button->click();
    messages = watcher.texts;
  }
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "Snapshot" / camera;
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(fs::is_regular_file(folder / "20260101/120015_42.jpg"));
  bar.Clear();
  fs::remove_all(folder);
}

TEST(SnapshotPack, MissingNamesReadNoText) {
  const struct {
    int id;
    std::u16string name;
  } cases[] = {{1, u"(106040 : no text)"}, {2, u"(106041 : no text)"}, {9, u"(106046 : no text)"}};
  ASSERT_FALSE(HostileLibraries().empty());
  for (const auto& c : cases) {
    const fakeplayer::CItemLibrary* library = itemtest::Library(c.id);
    ASSERT_NE(library, nullptr);
    int size = 0;
    EXPECT_NE(library->name(nullptr, &size), 0);
    EXPECT_EQ(size, int(c.name.size()) + 1);
    EXPECT_EQ(library->Name(), c.name);
  }
}

}  // namespace
