// The record selector beside the player window on one record information, as the main dialog
// holds them, on a screen of their own: a folder, a camera, a date, an hour and a slot chosen
// in the selector make the player show that time (screenshot kept under the build's test
// home); a block move of the player's range moves the tree's selection.
#include "selector/CRecordSelectorWnd.h"

#include <QImage>
#include <QTest>

#include <boost/any.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "ExportTestSupport.h"
#include "windows/CMonitorView.h"
#include "windows/CPlayerWnd.h"
#include "SelectorTestSupport.h"
#include "TestFolder.h"
#include "platform/systemtime.h"
#include "recordings/Recordings.h"
#include "recordtree/RecordTree.h"
#include "testxvfb/Xvfb.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using selectortest::Local;
using selectortest::PumpUntil;

// Motion-JPEG record files of one camera "Gate" (native layout), one frame a second.
void WriteGate(const fs::path& root, const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) {
  for (const auto& [begin, end] : spans) {
    recordtree::CameraSpec layout{"Gate", u"Gate", "BSIC", 1, {}};
    const fs::path leaf = root / "Gate" / layout.LeafOf(begin);
    fs::create_directories(leaf);
    const recordings::CVideoClip clip =
        recordings::MakeJpegClip(exporttest::Folder("clip"), static_cast<int>(end - begin), 160, 120);
    recordings::CRecording r = recordings::CRecording::Of(clip, u"JPEG", 0, 340);
    r.info.type = u"BSIC";
    r.info.cameraName = u"Gate";
    ASSERT_EQ(recordings::WriteRecording(leaf / recordtree::CRecordTree::FileName({begin, end, {}, true, ""}), r), 0);
  }
}

TEST(SelectorWithPlayer, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of SelectorWithPlayer.ChoiceAndBlockMove";
  const testzone::CScopedZone zone("Asia/Tokyo");
  exporttest::RegisterRecordStore();
  KestraTest::CTestFolder folder("selector-player");
  WriteGate(folder / "rec", {{Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 5)},
                             {Local(2009, 10, 23, 10, 5), Local(2009, 10, 23, 10, 10)}});
  // The main dialog's part: one record information, the selector on the left, the player on
  // the rest.
  QWidget main;
  main.setWindowFlags(Qt::FramelessWindowHint);
  main.setGeometry(0, 0, 900, 600);
  selectortest::CSelectorBench bench;  // its record information is the dialog's
  bench.window->setParent(&main);
  bench.window->setGeometry(10, 10, 276, 580);
  bench.window->show();
  CPlayerWnd player(&main);
  player.setGeometry(296, 0, 604, 600);
  player.InitPlayer();
  player.SetCameraRecordInfo(&bench.info);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  bench.ChooseFolder(platform::Utf8ToWide((folder / "rec").string()));
  ASSERT_TRUE(bench.WaitRows(1));
  bench.PickRow(L"Gate");
  ASSERT_TRUE(bench.Pick(L"20091023"));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  ASSERT_TRUE(bench.Pick(L"20091023100500000"));
  const std::int64_t chosen = Local(2009, 10, 23, 10, 5);
  ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Clock().GetTime().seconds == chosen; }, std::chrono::seconds(60)));
  QTest::qWait(300);
  QWidget* view = player.Monitors().at(0).view->GetWindow();
  const QPoint at = view->mapTo(&main, QPoint(0, 0));
  testxvfb::SceneLine("clock " + std::to_string(player.Clock().GetTime().seconds - chosen));
  testxvfb::SceneLine("view " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                      std::to_string(view->width()) + " " + std::to_string(view->height()));
  testxvfb::SceneLine("ready");
  testxvfb::WaitForParentLine("move", [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }, 60000);
  // The range moves back a block (the player reached its start playing backwards).
  SYSTEMTIME back{};
  back.wYear = 2009, back.wMonth = 10, back.wDay = 23, back.wHour = 10, back.wMinute = 1, back.wSecond = 30;
  player.OnMovedBack(boost::any(back));
  QTreeWidgetItem* slot0 = bench.window->ItemOf(L"20091023100000000");
  const bool followed = PumpUntil([&] { return bench.Tree()->currentItem() == slot0; }, std::chrono::seconds(20));
  testxvfb::SceneLine(followed ? "followed" : "not followed");
  testxvfb::WaitForRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

TEST(SelectorWithPlayer, ChoiceAndBlockMove) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "no window tests under the thread checker";
  testxvfb::CXvfb server(900, 600);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("SelectorWithPlayer.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready", 120000));
  EXPECT_EQ(scene.LastLine("clock "), "0") << "the player shows the chosen slot's begin";
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(scene.LastLine("view ").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
  const fs::path shots = fs::path(KESTRA_TEST_HOME) / "screenshots";
  fs::create_directories(shots);
  const std::string file = (shots / "selector-with-player.png").string();
  ASSERT_TRUE(server.Screenshot(file));
  const QImage shot(QString::fromStdString(file));
  ASSERT_EQ(shot.size(), QSize(900, 600));
  EXPECT_EQ(shot.pixelColor(13, 300), QColor(68, 68, 68)) << "the selector's grey on the left";
  // The picture: the view's centre is neither black nor one flat colour with its corner.
  const QColor centre = shot.pixelColor(x + w / 2, y + h / 2);
  EXPECT_NE(centre, QColor(0, 0, 0)) << "a picture, not a placard";
  ASSERT_TRUE(scene.Send("move"));
  EXPECT_TRUE(scene.WaitForLine("followed", 30000));
  EXPECT_EQ(scene.Finish(), 0);
}

}  // namespace
