// The customise window over the loader with real item libraries: ticks and moves show in the
// preview bar at once, the host buttons follow whether the list differs from the applied one,
// and applying stores the list and refills every bar.
#include "windows/CCameraToolbar.h"
#include "windows/CCustomizeToolbarWindow.h"
#include "windows/CToolbarItemLoader.h"
#include "ToolbarTestSupport.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Setting = CToolbarItemLoader::ItemSetting;
using ToolbarTest::CProgramFolder;

// Fixture with three libraries, the stored setting 2=1,1=1,4=0, one bar and one customise window
// on a host that is never shown. The loader makes both the bar and the window, so the tests can
// compare what is applied (monitorBar) with what is only chosen (the preview).
class CustomizeToolbarWindow : public testing::Test {
 protected:
  // The folder is named after the running test, so no test of this fixture meets the libraries of
  // another.
  CustomizeToolbarWindow() : program(std::string("customize_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  void SetUp() override {
    program.Copy("ToolbarTestItem1", "ToolbarOne.so");
    program.Copy("ToolbarTestItem2", "ToolbarTwo.so");
    program.Copy("ToolbarTestPlain", "ToolbarPlain.so");  // id 4, no settings command
    // Has to stand between the folder object, whose constructor empties the setting, and
    // Initialize, which builds the loader's list from it.
    ToolbarTest::SetToolbarInfo(L"2=1,1=1,4=0,");
    ASSERT_TRUE(program.Initialize());
    monitorBar = Loader().CreateCameraToolbar(&host, 0);
    window = Loader().CreateCustomizeToolbarWindow(&host, 0);
    ASSERT_NE(window, nullptr);
    // The buttons are members declared after host, so they are destroyed before it and leave its
    // child list; host never deletes them itself.
    ok.setParent(&host);
    apply.setParent(&host);
    window->SetHostButtons(&ok, &apply);
  }
  // Runs before the members are destroyed, so window and bar go while the loader still exists;
  // program's destructor shuts it down later. After an apply or cancel the pointer is null and the
  // delete does nothing. The loader is missing when SetUp failed at Initialize.
  void TearDown() override {
    delete window.data();
    if (CToolbarItemLoader::Instance()) Loader().DestroyCameraToolbar(monitorBar);
  }

  static CToolbarItemLoader& Loader() { return *CToolbarItemLoader::Instance(); }
  // The ids in bar order. Passing true counts the items that do not fit on the bar as well, so its
  // width does not matter here.
  static std::vector<int> Ids(CCameraToolbar* bar) {
    std::vector<int> ids;
    for (int i = 0; i < bar->GetItemCount(true); ++i) ids.push_back(bar->GetItem(i, true)->GetID());
    return ids;
  }
  // A row is a place, not an item: after a move the same row answers another entry.
  QListWidgetItem* Entry(int row) const { return window->List()->item(row); }
  void Select(int row) const { window->List()->setCurrentRow(row); }
  std::vector<Setting> List() const {
    std::vector<Setting> list;
    window->GetList(list);
    return list;
  }
  // Both buttons must agree, so one bool can stand for the two; a difference fails the test here.
  bool HostEnabled() const {
    EXPECT_EQ(ok.isEnabled(), apply.isEnabled());
    return ok.isEnabled();
  }

  CProgramFolder program;
  QWidget host;
  QPushButton ok, apply;
  CCameraToolbar* monitorBar = nullptr;
  // Turns null when the window is deleted, which is how the tests see whether a call kept it.
  QPointer<CCustomizeToolbarWindow> window;
};

TEST_F(CustomizeToolbarWindow, ShowsEveryItemInLoaderOrderWithItsButtons) {
  EXPECT_EQ(window->geometry(), QRect(0, 0, 400, 240));
  ASSERT_EQ(window->List()->count(), 3);
  EXPECT_EQ(Entry(0)->text(), "Test item 2");
  EXPECT_EQ(Entry(2)->text(), "Test item 4");
  EXPECT_EQ(Entry(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(List(), (std::vector<Setting>{{2, true}, {1, true}, {4, false}}));
  EXPECT_EQ(window->UpButton()->text(), QString::fromUtf8("\u2191"));
  EXPECT_EQ(window->UpButton()->geometry(), QRect(280, 0, 80, 22));
  EXPECT_EQ(window->DownButton()->text(), QString::fromUtf8("\u2193"));
  EXPECT_EQ(window->DownButton()->geometry(), QRect(280, 27, 80, 22));
  EXPECT_EQ(window->SettingsButton()->text(), QString::fromUtf8("ﾌﾟﾛﾊﾟﾃｨ"));
  EXPECT_EQ(window->SettingsButton()->geometry(), QRect(280, 158, 80, 22));
  // The host is not shown, so isVisible would be false for any child; isHidden asks for the
  // button's own state. Its command works all the same.
  EXPECT_TRUE(window->SettingsButton()->isHidden());
  EXPECT_EQ(window->List()->geometry(), QRect(0, 0, 270, 180));
  EXPECT_EQ(window->Preview()->geometry(), QRect(0, 195, 400, 32));
  EXPECT_FALSE(window->Preview()->isEnabled());
  // 4 is listed but unticked, so it has a row and no item in the preview.
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{2, 1}));
  EXPECT_FALSE(HostEnabled());
}

TEST_F(CustomizeToolbarWindow, TicksChangeThePreviewAtOnceAndTheHostButtonsFollow) {
  Entry(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{1}));
  EXPECT_TRUE(HostEnabled());
  EXPECT_EQ(Ids(monitorBar), (std::vector<int>{2, 1}));  // nothing applied yet
  Entry(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{1, 4}));
  // Goes back to the first list by a different way. The buttons go off because the lists are equal
  // again, so what counts is the content and not whether anything was touched.
  Entry(0)->setCheckState(Qt::Checked);
  Entry(2)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{2, 1}));
  EXPECT_FALSE(HostEnabled());  // the same list as applied again
}

TEST_F(CustomizeToolbarWindow, UpAndDownReorderThePreview) {
  Select(0);
  EXPECT_FALSE(window->UpButton()->isEnabled());
  EXPECT_TRUE(window->DownButton()->isEnabled());
  // The entry at row 0 changes places with the one below: 2,1,4 becomes 1,2,4.
  window->OnCommand(CCustomizeToolbarWindow::kDownCommand);
  EXPECT_EQ(List(), (std::vector<Setting>{{1, true}, {2, true}, {4, false}}));
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{1, 2}));
  EXPECT_EQ(window->List()->selectedItems().size(), 1);
  EXPECT_EQ(window->List()->currentRow(), 1);  // the moved entry stays selected
  EXPECT_TRUE(HostEnabled());

  window->OnCommand(CCustomizeToolbarWindow::kDownCommand);  // to the last place, keeping its tick
  EXPECT_EQ(List(), (std::vector<Setting>{{1, true}, {4, false}, {2, true}}));
  EXPECT_FALSE(window->DownButton()->isEnabled());
  EXPECT_TRUE(window->UpButton()->isEnabled());
  // The command can arrive although its button is disabled, so the window has to check the limit
  // itself.
  window->OnCommand(CCustomizeToolbarWindow::kDownCommand);  // nothing below the last
  EXPECT_EQ(List(), (std::vector<Setting>{{1, true}, {4, false}, {2, true}}));

  // Row 1 is now 4. The first move up gives 4,1,2 and the second finds it at row 0 already.
  Select(1);
  window->OnCommand(CCustomizeToolbarWindow::kUpCommand);
  window->OnCommand(CCustomizeToolbarWindow::kUpCommand);  // nothing above the first
  EXPECT_EQ(List(), (std::vector<Setting>{{4, false}, {1, true}, {2, true}}));
  // Moving an unticked entry changes the list but not the order of the shown items.
  EXPECT_EQ(Ids(window->Preview()), (std::vector<int>{1, 2}));
}

TEST_F(CustomizeToolbarWindow, SettingsAreOfferedOnlyForAttributeBitZero) {
  Select(2);  // id 4, attribute 0
  EXPECT_FALSE(window->SettingsButton()->isEnabled());
  // The test item notes its settings call as a property on the window it is given, so an invalid
  // property means that the command did not reach item 4.
  window->OnCommand(CCustomizeToolbarWindow::kSettingsCommand);
  EXPECT_FALSE(window->property("settingsShown.4").isValid());
  Select(1);  // id 1, attribute 1
  EXPECT_TRUE(window->SettingsButton()->isEnabled());
  window->OnCommand(CCustomizeToolbarWindow::kSettingsCommand);
  EXPECT_EQ(window->property("settingsShown.1").toInt(), 1);
}

TEST_F(CustomizeToolbarWindow, PreviewAppliesAndKeepsTheWindow) {
  Entry(1)->setCheckState(Qt::Unchecked);
  ASSERT_TRUE(HostEnabled());
  Loader().PreviewCustomization(window);
  ASSERT_FALSE(window.isNull());
  // The list just applied is the new base of comparison, so the buttons go off while the window
  // stays open.
  EXPECT_FALSE(HostEnabled());
  EXPECT_EQ(Ids(monitorBar), (std::vector<int>{2}));
  EXPECT_EQ(ToolbarTest::GetToolbarInfo(), L"2=1,1=0,4=0,");
}

TEST_F(CustomizeToolbarWindow, ApplyWithOkStoresTheListAndRefillsEveryBar) {
  CCameraToolbar* secondBar = Loader().CreateCameraToolbar(&host, 0);
  // Moves 4 from row 2 to row 1, giving 2,4,1; only then is it ticked, at its new row.
  Select(2);
  window->OnCommand(CCustomizeToolbarWindow::kUpCommand);
  Entry(1)->setCheckState(Qt::Checked);  // 4, now above 1
  Loader().ApplyCustomization(window, true);
  EXPECT_TRUE(window.isNull());  // destroyed and deleted
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{2, true}, {4, true}, {1, true}}));
  EXPECT_EQ(Ids(monitorBar), (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(Ids(secondBar), (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(ToolbarTest::GetToolbarInfo(), L"2=1,4=1,1=1,");
  EXPECT_EQ(Loader().Toolbars().size(), 2u);  // the preview bar went with its window
  // TearDown gives back monitorBar only, so this bar has to go here, while the loader exists.
  Loader().DestroyCameraToolbar(secondBar);
}

TEST_F(CustomizeToolbarWindow, CancelChangesNothing) {
  Entry(0)->setCheckState(Qt::Unchecked);
  // The same call as for OK, with false: the window is deleted too, but its list is dropped.
  Loader().ApplyCustomization(window, false);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{2, true}, {1, true}, {4, false}}));
  EXPECT_EQ(Ids(monitorBar), (std::vector<int>{2, 1}));
  EXPECT_EQ(ToolbarTest::GetToolbarInfo(), L"2=1,1=1,4=0,");
}

// Uses no fixture, so there is no loader: the program folder of an earlier test shuts its own down
// when destroyed. Create reports this as false.
TEST(CustomizeToolbarWindowAlone, CannotBeMadeWithoutALoader) {
  QWidget host;
  CCustomizeToolbarWindow window(&host, 0);
  EXPECT_FALSE(window.Create());
}

}  // namespace
