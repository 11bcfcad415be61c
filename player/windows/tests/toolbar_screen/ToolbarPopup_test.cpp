// The overflow pop-up on a small screen of its own, clicked with the X server's pointer: near the
// screen's right and bottom edges it opens shifted inside the screen, a click elsewhere hides it,
// and the overflow button toggles it. Screenshots of both states go to build/test-artifacts/.
#include "windows/CCameraToolbar.h"
#include "windows/CToolbarItemLoader.h"
#include "ToolbarTestSupport.h"
#include "widgets/CGdiplusBtn.h"
#include "testxvfb/Xvfb.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kScreenWidth = 320, kScreenHeight = 200;
const QColor kDesk(20, 40, 90);

std::string Point(const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

// One monitor window with its tool bar (150 x 24) of the four test items, too narrow for them.
struct CMonitor {
  CMonitor(QPoint place) : window(nullptr, Qt::FramelessWindowHint) {
    window.setGeometry(QRect(place, QSize(150, 24)));
    window.setStyleSheet("background: rgb(0, 0, 0)");
    bar = CToolbarItemLoader::Instance()->CreateCameraToolbar(&window, 0);
    bar->SetBackgroundColor(platform::RGB(68, 68, 68));
    bar->setGeometry(0, 0, 150, 24);
    window.show();
  }
  ~CMonitor() { CToolbarItemLoader::Instance()->DestroyCameraToolbar(bar); }
  std::string State() const {
    CCameraToolbar* popup = bar->Popup();
    const char* button = bar->OverflowButton()->GetState() ? " pressed" : " raised";
    if (!popup->isVisible()) return std::string("closed") + button;
    const QRect g = popup->frameGeometry();
    return "open " + Point(g.topLeft()) + " " + std::to_string(g.width()) + " " + std::to_string(g.height()) + button;
  }

  QWidget window;
  CCameraToolbar* bar = nullptr;
};

// The child: a desk window over the whole screen, monitor A at the screen's bottom-right corner
// and monitor B near its top-left corner.
TEST(ToolbarPopup, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of ToolbarPopup.OpensInsideTheScreenAndHides";
  ToolbarTest::CProgramFolder program("popup_scene");
  program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  program.Copy("ToolbarTestItem2", "ToolbarTwo.so");
  program.Copy("ToolbarTestItem8", "ToolbarEight.so");
  program.Copy("ToolbarTestItem9", "ToolbarNine.so");
  ASSERT_TRUE(program.Initialize());

  QWidget desk(nullptr, Qt::FramelessWindowHint);
  desk.setGeometry(0, 0, kScreenWidth, kScreenHeight);
  desk.setStyleSheet("background: rgb(20, 40, 90)");
  desk.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
  auto a = std::make_unique<CMonitor>(QPoint(kScreenWidth - 150, kScreenHeight - 24));
  auto b = std::make_unique<CMonitor>(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&a->window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b->window));
  QTest::qWait(200);

  for (const auto& [name, monitor] : {std::pair{"a", a.get()}, std::pair{"b", b.get()}}) {
    CGdiplusBtn* button = monitor->bar->OverflowButton();
    testxvfb::SceneLine(std::string("button ") + name + " " + Point(button->mapToGlobal(button->rect().center())));
    testxvfb::SceneLine(std::string("corner ") + name + " " + Point(monitor->bar->mapToGlobal(QPoint(monitor->bar->width(), 0))));
    testxvfb::SceneLine(std::string("inbar ") + name + " " + std::to_string(monitor->bar->GetItemCount(false)) + " of " +
                        std::to_string(monitor->bar->GetItemCount(true)));
  }
  testxvfb::SceneLine("ready");
  // Every "query" is answered with both pop-ups' states.
  while (testxvfb::WaitForParentLine("query", Pump, 60000)) {
    testxvfb::SceneLine("popup a " + a->State());
    testxvfb::SceneLine("popup b " + b->State());
    testxvfb::SceneLine("answered");
  }
}

// A screenshot in the test's own folder, copied to build/test-artifacts/ for a person to look at;
// the private copy's path, empty when the shot failed.
std::string Shot(const testxvfb::CXvfb& server, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path own = fs::path(std::getenv("XDG_RUNTIME_DIR")) / name;
  if (!server.Screenshot(own.string())) return {};
  std::error_code error;
  fs::create_directories(KESTRA_ARTIFACTS_DIR, error);
  fs::copy_file(own, fs::path(KESTRA_ARTIFACTS_DIR) / name, fs::copy_options::overwrite_existing, error);
  return own.string();
}

class CDriver {
 public:
  explicit CDriver(testxvfb::CSceneChild& scene) : m_scene(scene) {}
  static bool Click(int x, int y) {
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
  }
  bool Click(const std::string& what) {
    int x = -1, y = -1;
    return std::sscanf(m_scene.LastLine(what + " ").c_str(), "%d %d", &x, &y) == 2 && Click(x, y);
  }
  // Queries the child until monitor's pop-up state starts with expected, for a few seconds at
  // most; answers the last state.
  std::string WaitFor(const std::string& monitor, const std::string& expected) {
    std::string last;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (!m_scene.Send("query") || !m_scene.WaitForLine("answered", 5000)) return "no answer";
      last = m_scene.LastLine("popup " + monitor + " ");
      if (last.rfind(expected, 0) == 0) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
  }
  std::string State(const std::string& monitor) { return WaitFor(monitor, ""); }

 private:
  testxvfb::CSceneChild& m_scene;
};

TEST(ToolbarPopup, OpensInsideTheScreenAndHides) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "no window tests under the thread checker";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (tools/install-deps)";
  testxvfb::CXvfb server(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("ToolbarPopup.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  // 4 x 42 - 2 + 4 > 150; with the button's 22, one item off leaves 146 <= 150.
  EXPECT_EQ(scene.LastLine("inbar a "), "3 of 4");
  EXPECT_EQ(scene.LastLine("corner a "), Point(QPoint(kScreenWidth, kScreenHeight - 24)));
  EXPECT_EQ(scene.LastLine("corner b "), "160 10");
  CDriver driver(scene);

  // A's pop-up (one wide item, 128 x 28) would open at the screen's right edge and stick out
  // below: it is shifted left and up inside the screen.
  ASSERT_TRUE(driver.Click("button a"));
  const std::string opened = driver.WaitFor("a", "open");
  EXPECT_EQ(opened, "open " + Point(QPoint(kScreenWidth - 128, kScreenHeight - 28)) + " 128 28 pressed");

  const std::string openShot = Shot(server, "toolbar_popup_open.png");
  ASSERT_FALSE(openShot.empty());
  const QImage open(QString::fromStdString(openShot));
  ASSERT_EQ(open.size(), QSize(kScreenWidth, kScreenHeight));
  const QPoint inPopup(kScreenWidth - 128 + 60, kScreenHeight - 28 + 1);  // above monitor A, over the desk
  EXPECT_NE(open.pixelColor(inPopup), kDesk) << "the pop-up covers the desk there";

  // A click on the desk: the pop-up loses the focus and hides.
  ASSERT_TRUE(CDriver::Click(20, 150));
  EXPECT_EQ(driver.WaitFor("a", "closed"), "closed raised");

  // B's pop-up opens at its bar's top-right corner, where it fits; B's button toggles it.
  ASSERT_TRUE(driver.Click("button b"));
  EXPECT_EQ(driver.WaitFor("b", "open"), "open 160 10 128 28 pressed");
  EXPECT_EQ(driver.State("a"), "closed raised");
  ASSERT_TRUE(driver.Click("button b"));
  EXPECT_EQ(driver.WaitFor("b", "closed"), "closed raised");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the double-click time
  ASSERT_TRUE(driver.Click("button b"));
  EXPECT_EQ(driver.WaitFor("b", "open"), "open 160 10 128 28 pressed");
  ASSERT_TRUE(driver.Click("button b"));
  EXPECT_EQ(driver.WaitFor("b", "closed"), "closed raised");

  const std::string closedShot = Shot(server, "toolbar_popup_closed.png");
  ASSERT_FALSE(closedShot.empty());
  const QImage closed(QString::fromStdString(closedShot));
  EXPECT_EQ(closed.pixelColor(inPopup), kDesk) << "the desk shows again";
  EXPECT_EQ(closed.pixelColor(160 + 60, 10 + 14), kDesk);
  EXPECT_EQ(scene.Finish(), 0);
}

}  // namespace
