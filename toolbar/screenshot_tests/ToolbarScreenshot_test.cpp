// The three items in a fake monitor's camera tool bar on a screen of their own: laid out from
// x = 2, 2 pixels apart, each window on the bar's grey with its button or name and status bar.
#include "ItemTestSupport.h"

#include "fakeplayer/FakeMonitorView.h"
#include "testxvfb/Xvfb.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string Rgb(QRgb pixel) {
  return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

// Child half of the pair: it builds the bar, reports its geometry as text lines and keeps the
// window up until the parent has finished with it. Run outside a scene it skips itself.
TEST(ToolbarScreenshot, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of ToolbarScreenshot.ThreeItems";
  fakeplayer::CFakeHost host;
  host.cameraName = u"Gate";
  fakeplayer::CFakeImageSource source(fakeplayer::TestPicture(320, 240));
  fakeplayer::CFakeMonitorView view;
  view.resize(320, 240);
  view.SetImageSource(&source);
  fakeplayer::CFakeToolbar bar;
  bar.setWindowFlags(Qt::FramelessWindowHint);
  // Widths with 2-pixel gaps and margins: 2 + 96 + 2 + 28 + 2 + 28 + 2 = 160; height 2 + 28 + 2 =
  // 32.
  bar.setGeometry(0, 0, 160, 32);  // exactly the three items' needed widths
  std::vector<fakeplayer::CItemLibrary> three;
  for (int id : {1, 2, 9}) three.push_back(*itemtest::Library(id));
  bar.Fill(three);
  bar.Couple(host, &view);
  bar.Layout();
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // Exposure alone does not prove that all painting is done, so events run a little longer before
  // the parent is told to look.
  QTest::qWait(300);
  std::string line = "items";
  for (ICameraToolbarItem* item : bar.Items()) {
    const QRect g = item->GetWindow()->geometry();
    line += " " + std::to_string(item->GetID()) + ":" + std::to_string(g.x()) + ":" + std::to_string(g.width());
  }
  testxvfb::SceneLine(line);
  const QRect g = bar.geometry();
  testxvfb::SceneLine("bar " + std::to_string(g.x()) + " " + std::to_string(g.y()));
  // Sent last, because the parent waits for this line and then reads the two before it.
  testxvfb::SceneLine("ready");
  // Events keep being handled during the wait, so the window can still repaint while the picture
  // is taken.
  testxvfb::WaitForRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// Parent half: it starts the private screen, runs Scene in a child process, and checks first the
// reported layout and then the pixels.
TEST(ToolbarScreenshot, ThreeItems) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "no window tests under the thread checker";
  testxvfb::CXvfb server(320, 240);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("ToolbarScreenshot.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  // Each entry is id:x:width, and each x follows from the item before: 2 + 96 + 2 = 100, then 100
  // + 28 + 2 = 130.
  EXPECT_EQ(scene.LastLine("items "), "1:2:96 2:100:28 9:130:28");
  int bx = -1, by = -1;
  ASSERT_EQ(std::sscanf(scene.LastLine("bar ").c_str(), "%d %d", &bx, &by), 2);
  const std::string file = (std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "toolbar.png").string();
  // Has to come before Finish(), since the bar is gone from the screen once the child ends.
  ASSERT_TRUE(server.Screenshot(file));
  EXPECT_EQ(scene.Finish(), 0);
  const QImage shot(QString::fromStdString(file));
  ASSERT_EQ(shot.size(), QSize(320, 240));
  // Takes bar coordinates and adds the bar's reported position, so the checks below don't depend
  // on where the window landed.
  auto at = [&](int x, int y) { return Rgb(shot.pixel(bx + x, by + y)); };
  const std::string bar = "20,20,20", item = "68,68,68";
  EXPECT_EQ(at(1, 1), bar) << "margin before the first item";
  EXPECT_EQ(at(2, 2), item) << "camera name at x = 2";
  EXPECT_EQ(at(50, 2), item);
  EXPECT_EQ(at(5, 13), "153,204,51") << "status bar in the player's colour";
  for (int x : {98, 99, 128, 129, 158, 159}) EXPECT_EQ(at(x, 10), bar) << "gap at " << x;
  for (int x : {100, 127, 130, 157}) {
    EXPECT_EQ(at(x, 2), item) << "item corner at " << x;
    // Row 29 is the last one of an item: 2 + 28 - 1.
    EXPECT_EQ(at(x, 29), item) << "item corner at " << x;
  }
  EXPECT_EQ(at(1, 30), bar) << "items are 28 high from y = 2";
  // The button sits at (2, 2) inside its item, so an offset of 3 lands one pixel inside its
  // corner.
  EXPECT_EQ(at(100 + 3, 2 + 3), "88,88,88") << "snapshot button, enabled";
  EXPECT_EQ(at(130 + 3, 2 + 3), "88,88,88") << "digital-zoom button";
}

}  // namespace
