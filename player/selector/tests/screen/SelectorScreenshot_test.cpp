// The record selector on a screen of its own: a folder, a camera, a date, an hour and a slot
// chosen as a user would; the panel's grey, its labels and the chosen slot highlighted in the
// screenshot, which is kept under the build's test home.
#include "selector/CRecordSelectorWnd.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "SelectorTestSupport.h"
#include "TestFolder.h"
#include "recordtree/RecordTree.h"
#include "testxvfb/Xvfb.h"
#include "testzone/ScopedZone.h"

namespace {

using selectortest::Local;

// Spells a colour as "red,green,blue" in decimal, so that a failed comparison prints readable
// numbers; alpha is left out.
std::string Rgb(QRgb pixel) {
  return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

// Runs in the child process that ChosenSlot starts. It drives the selector to a chosen slot,
// reports pixel positions as scene lines, then holds the window open until the parent releases it.
TEST(SelectorScreenshot, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of SelectorScreenshot.ChosenSlot";
  const testzone::CScopedZone zone("Asia/Tokyo");
  KestraTest::CTestFolder folder("selector-screen");
  recordtree::CRecordTree tree(folder / "rec");
  recordtree::CameraSpec camera{"Gate", u"Gate", "BSIC", 1, {}};
  // Half an hour in pieces of 300 seconds makes 1800 / 300 = 6 slots, the count waited for below
  // once the hour is picked.
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 30), 300);
  tree.Add(camera);
  selectortest::CSelectorBench bench;
  // Without a frame and at (0, 0), the window's coordinates are also the screenshot's, so the
  // parent can use the reported positions unchanged.
  bench.window->setWindowFlags(Qt::FramelessWindowHint);
  bench.window->setGeometry(0, 0, 276, 600);
  bench.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bench.window.get()));
  bench.ChooseFolder(tree.WideRoot());
  ASSERT_TRUE(bench.WaitRows(1));
  bench.PickRow(L"Gate");
  ASSERT_TRUE(bench.Pick(L"20091023"));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  ASSERT_TRUE(selectortest::PumpUntil([&] { return bench.Labels(L"2009102310").size() == 6; }));
  ASSERT_TRUE(bench.Pick(L"20091023101000000"));
  // Gives the highlight time to be painted before "ready" lets the parent take its picture.
  QTest::qWait(300);
  QTreeWidgetItem* slot = bench.Tree()->currentItem();
  const QRect rect = bench.Tree()->visualItemRect(slot);
  // visualItemRect answers in the viewport's coordinates; the parent needs the window's.
  const QPoint at = bench.Tree()->viewport()->mapTo(bench.window.get(), rect.topLeft());
  testxvfb::SceneLine("slot " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                      std::to_string(rect.width()) + " " + std::to_string(rect.height()));
  const QPoint other = bench.Tree()->viewport()->mapTo(
      bench.window.get(), bench.Tree()->visualItemRect(bench.window->ItemOf(L"20091023102000000")).topLeft());
  testxvfb::SceneLine("other " + std::to_string(other.x()) + " " + std::to_string(other.y()));
  // Sent last: once the parent sees it, the "slot" and "other" lines have already been written.
  testxvfb::SceneLine("ready");
  // Events keep running here so that the window can still repaint while the parent works.
  testxvfb::WaitForRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

TEST(SelectorScreenshot, ChosenSlot) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "no window tests under the thread checker";
  testxvfb::CXvfb server(480, 640);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("SelectorScreenshot.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready", 60000));
  int x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
  ASSERT_EQ(std::sscanf(scene.LastLine("slot ").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
  ASSERT_EQ(std::sscanf(scene.LastLine("other ").c_str(), "%d %d", &ox, &oy), 2);
  const std::filesystem::path shots = std::filesystem::path(KESTRA_TEST_HOME) / "screenshots";
  std::filesystem::create_directories(shots);
  const std::string file = (shots / "record-selector.png").string();
  // The picture must be taken before Finish, while the child still shows its window.
  ASSERT_TRUE(server.Screenshot(file));
  EXPECT_EQ(scene.Finish(), 0);
  const QImage shot(QString::fromStdString(file));
  ASSERT_EQ(shot.size(), QSize(480, 640));
  EXPECT_EQ(Rgb(shot.pixel(3, 3)), "68,68,68") << "the panel's grey";
  EXPECT_EQ(Rgb(shot.pixel(3, 300)), "68,68,68") << "left of the tree";
  // The chosen slot's row is highlighted; the row of another slot is not.
  const QRgb chosen = shot.pixel(x + w - 4, y + h / 2);
  // Both samples lie 4 pixels inside the row's right edge at half its height, away from the start
  // of the label. The chosen row's width and height serve for both rows.
  const QRgb plain = shot.pixel(ox + w - 4, oy + h / 2);
  EXPECT_NE(Rgb(chosen), Rgb(plain));
  EXPECT_EQ(Rgb(plain), "255,255,255");
}

}  // namespace
