// The player window with the real loader over the test item libraries of ids 1, 2, 8 and 9,
// whose windows show what the player handed them: the view for the items that act on it and
// their models enabled at the attach, the camera name and colour, the monitor's model, the play
// extension and the zoom reset at a camera selection, every pressed model released by a stop
// (its listeners told), and every module unloaded once the player's bar is gone.
#include "PlayerTestSupport.h"
#include "windows/CCameraToolbar.h"
#include "windows/CMonitorView.h"
#include "windows/CPlayerWnd.h"
#include "windows/CToolbarItemLoader.h"
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarTestSupport.h"
#include "playerwindow/CTestMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace playertest;

quintptr Kept(ICameraToolbarItem* item, const char* name) {
  return item->GetWindow()->property(name).value<quintptr>();
}

QAbstractButton* Button(ICameraToolbarItem* item) { return item->GetWindow()->findChild<QAbstractButton*>(); }

struct CModelListener : IToolbarItemModel::IListener {
  std::vector<int> states;
  void OnStateChanged(int state) override { states.push_back(state); }
  void OnEnabledChanged(int) override {}
};

class PlayerToolbarItems : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterServers(); }
  PlayerToolbarItems() : program("player_items") {}

  void SetUp() override {
    for (const auto& [module, file] : {std::pair{"ToolbarTestItem1", "ToolbarOne.so"}, std::pair{"ToolbarTestItem2", "ToolbarTwo.so"},
                                       std::pair{"ToolbarTestItem8", "ToolbarEight.so"}, std::pair{"ToolbarTestItem9", "ToolbarNine.so"}})
      modules.push_back(program.Copy(module, file));
    ASSERT_TRUE(program.Initialize());
    OpenTestWindow(window);
  }
  void TearDown() override { window.reset(); }

  CPlayerWnd& Player() { return window->Player(); }
  const CPlayerWnd::MonitorEntry& Entry0() { return Player().Monitors().at(0); }
  ICameraToolbarItem* Item(int id) {
    CCameraToolbar* bar = Entry0().toolbar;
    return bar != nullptr ? bar->FindItemById(id, true) : nullptr;
  }

  ToolbarTest::CProgramFolder program;
  std::vector<std::filesystem::path> modules;
  std::unique_ptr<playerwindow::CTestMainWindow> window;
};

TEST_F(PlayerToolbarItems, TheAttachGivesTheViewAndEnablesTheModels) {
  ASSERT_NE(Entry0().toolbar, nullptr);
  for (int id : {1, 2, 8, 9}) ASSERT_NE(Item(id), nullptr) << id;
  const auto monitor = quintptr(static_cast<IExternalMonitor*>(Entry0().view.get()));
  for (int id : {2, 8}) {
    EXPECT_EQ(Kept(Item(id), "monitor"), monitor) << id;
    EXPECT_EQ(Item(id)->GetModel()->IsEnabled(), 1) << id;
    EXPECT_TRUE(Button(Item(id))->isEnabledTo(Entry0().toolbar)) << id;  // the bar itself is disabled
  }
  // The camera name has no use for the view; its model stays disabled.
  EXPECT_EQ(Kept(Item(1), "monitor"), 0u);
  EXPECT_EQ(Item(1)->GetModel()->IsEnabled(), 0);
  EXPECT_FALSE(Entry0().toolbar->isEnabled());  // until a jump is done
}

TEST_F(PlayerToolbarItems, ACameraSelectionWiresEachKind) {
  window->Select(window->FindCamera(Recording().root.wstring(), 1).value(), kHour10 + 5 * 60);
  CPlayerWindowTest::Pump();
  // 1: the camera name and the player's colour.
  EXPECT_EQ(Item(1)->GetWindow()->toolTip(), "cam1");
  EXPECT_EQ(Item(1)->GetWindow()->property("statusColor").toUInt(), 0x33CC99u);
  // 2 and 8: the monitor's model; 8 also the player's play extension.
  for (int id : {2, 8}) EXPECT_EQ(Item(id)->GetModel()->m_hostListener, Entry0().toolbarModel.get()) << id;
  EXPECT_EQ(Kept(Item(8), "playExtension"), quintptr(static_cast<IPlayExtension*>(&Player())));
  EXPECT_EQ(Kept(Item(2), "playExtension"), 0u);
  // 9: found as the digital-zoom item across the module boundary and reset.
  EXPECT_GE(Item(9)->GetWindow()->property("zoomResets").toInt(), 1);
  EXPECT_NE(dynamic_cast<CDigitalZoomItem*>(Item(9)), nullptr);
}

TEST_F(PlayerToolbarItems, AStopReleasesEveryPressedModel) {
  window->Select(window->FindCamera(Recording().root.wstring(), 1).value(), kHour10 + 5 * 60);
  CPlayerWindowTest::Pump();
  CModelListener heard;
  IToolbarItemModel* snapshot = Item(2)->GetModel();
  snapshot->AddListener(&heard);
  snapshot->SetState(1);
  Item(8)->GetModel()->SetState(1);
  ASSERT_TRUE(Button(Item(2))->isChecked());
  Player().StopPlayback(false);
  EXPECT_EQ(heard.states, (std::vector<int>{1, 0}));
  EXPECT_EQ(Item(8)->GetModel()->GetState(), 0);
  EXPECT_FALSE(Button(Item(2))->isChecked());
  snapshot->RemoveListener(&heard);
}

TEST_F(PlayerToolbarItems, ShutdownAfterThePlayerUnloadsEveryModule) {
  for (const auto& module : modules) ASSERT_TRUE(ToolbarTest::IsMapped(module)) << module;
  window.reset();  // the player gives its bar back
  ASSERT_NE(CToolbarItemLoader::Instance(), nullptr);
  EXPECT_TRUE(CToolbarItemLoader::Instance()->Toolbars().empty());
  CToolbarItemLoader::Shutdown();
  for (const auto& module : modules) EXPECT_FALSE(ToolbarTest::IsMapped(module)) << module;
}

}  // namespace
