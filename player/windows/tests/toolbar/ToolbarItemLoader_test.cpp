// The item loader against real item libraries (the test item library and its variants, built in
// the tree) copied into an item folder of the test's own: which files it loads, how it orders
// and stores the list, and the bars it makes from it.
#include "windows/CCameraToolbar.h"
#include "windows/CToolbarItemLoader.h"
#include "ToolbarTestSupport.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Setting = CToolbarItemLoader::ItemSetting;
using ToolbarTest::CProgramFolder;
using ToolbarTest::IsMapped;

std::string Name(const testing::TestInfo* info) { return std::string("loader_") + info->name(); }

// Fixture with an empty item folder and no stored setting. Each test copies its libraries, sets
// the setting if it needs one and then calls Initialize, in this order, since the loader takes
// both in there.
class ToolbarItemLoader : public testing::Test {
 protected:
  ToolbarItemLoader() : program(Name(testing::UnitTest::GetInstance()->current_test_info())) {}
  // The three shipped-like kinds 1, 2 and 9, listed by the system in whatever order.
  void CopyNineOneTwo() {
    program.Copy("ToolbarTestItem9", "ToolbarNine.so");
    program.Copy("ToolbarTestItem1", "ToolbarOne.so");
    program.Copy("ToolbarTestItem2", "ToolbarTwo.so");
  }
  static CToolbarItemLoader& Loader() { return *CToolbarItemLoader::Instance(); }
  // Passing true includes the items that found no room on the bar, so the result is the whole
  // content in order.
  static std::vector<int> BarIds(CCameraToolbar* bar) {
    std::vector<int> ids;
    for (int i = 0; i < bar->GetItemCount(true); ++i) ids.push_back(bar->GetItem(i, true)->GetID());
    return ids;
  }

  // Declared before monitor and so destroyed after it: the loader is shut down once the widget is
  // gone.
  CProgramFolder program;
  QWidget monitor;
};

// With an empty setting the order comes from the ids alone: the files are copied as 9, 1, 2 and
// listed as 1, 2, 9.
TEST_F(ToolbarItemLoader, WithoutSettingEveryLibraryIsShownInIdOrder) {
  CopyNineOneTwo();
  ASSERT_TRUE(program.Initialize());
  EXPECT_EQ(Loader().GetItemCount(), 3);
  ASSERT_EQ(Loader().Modules().size(), 3u);
  EXPECT_EQ(Loader().Modules()[0].id, 1);
  EXPECT_EQ(Loader().Modules()[2].id, 9);
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{1, true}, {2, true}, {9, true}}));
  // Writes the filled-in list, so libraries that had no entry get one of their own, here with =1.
  ASSERT_TRUE(Loader().SaveSettings());
  EXPECT_EQ(ToolbarTest::GetToolbarInfo(), L"1=1,2=1,9=1,");
}

TEST_F(ToolbarItemLoader, SettingIsReconciledWithTheLibraries) {
  CopyNineOneTwo();
  ToolbarTest::SetToolbarInfo(L"9=1,3=1,1=0,");
  ASSERT_TRUE(program.Initialize());
  // 3 has no library and leaves; 2 is new and comes last, shown.
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{9, true}, {1, false}, {2, true}}));
  CCameraToolbar* first = Loader().CreateCameraToolbar(&monitor, 0);
  CCameraToolbar* second = Loader().CreateCameraToolbar(&monitor, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // 1 stays in the list with its place but is hidden, so a bar made from 9,1,2 holds 9 and 2.
  EXPECT_EQ(BarIds(first), (std::vector<int>{9, 2}));
  EXPECT_EQ(BarIds(second), (std::vector<int>{9, 2}));
  // The loader keeps count of the bars it made until they are given back through
  // DestroyCameraToolbar.
  EXPECT_EQ(Loader().Toolbars().size(), 2u);
  ASSERT_TRUE(Loader().SaveSettings());
  EXPECT_EQ(ToolbarTest::GetToolbarInfo(), L"9=1,1=0,2=1,");  // the dropped id stays out
  Loader().DestroyCameraToolbar(first);
  Loader().DestroyCameraToolbar(second);
  EXPECT_TRUE(Loader().Toolbars().empty());
}

TEST_F(ToolbarItemLoader, AnIdListedTwiceGivesTwoItems) {
  CopyNineOneTwo();
  ToolbarTest::SetToolbarInfo(L"1=1,2=0,1=1,9=0,");
  ASSERT_TRUE(program.Initialize());
  // GetItemCount counts libraries, Items() the entries of the list. The second 1=1 adds an entry
  // without adding a library: 3 against 4.
  EXPECT_EQ(Loader().GetItemCount(), 3);
  EXPECT_EQ(Loader().Items().size(), 4u);
  CCameraToolbar* bar = Loader().CreateCameraToolbar(&monitor, 0);
  // Each shown entry makes its own item, even from the same library; repeats in the setting are
  // not merged.
  EXPECT_EQ(BarIds(bar), (std::vector<int>{1, 1}));
  Loader().DestroyCameraToolbar(bar);
}

TEST_F(ToolbarItemLoader, MalformedPiecesOfTheSettingAreSkipped) {
  struct Case {
    const wchar_t* text;
    std::vector<Setting> items;
  };
  // A piece counts only with exactly one "=" and a whole int on both sides. In the long case x,
  // the bare 2, the empty sides of 3 and 4, the double "=" of 5, the space after 6 and the y all
  // fail, which leaves 8, and its -1 is non-zero and so shown. A sign before the id is accepted.
  const Case cases[] = {
      {L"", {}},
      {L"1=1,2=0,", {{1, true}, {2, false}}},
      {L"1=1,2=0", {{1, true}, {2, false}}},       // no final comma
      {L",,1=7,,", {{1, true}}},                   // empty pieces; any non-zero is shown
      {L"x=1,2,3=,=4,5=1=1,6 =1,7=y,8=-1,", {{8, true}}},
      {L"99999999999=1,9=1,", {{9, true}}},        // out of int's range
      {L"-3=0,+4=1,", {{-3, false}, {4, true}}},
  };
  for (const Case& c : cases) {
    // Names the failing case by its text, as all of them share one expectation.
    SCOPED_TRACE(platform::WideToUtf8(c.text));
    EXPECT_EQ(CToolbarItemLoader::ParseSetting(c.text), c.items);
  }
  // Formatting ends every entry with a comma, the last one too; parsing takes the text with or
  // without it.
  EXPECT_EQ(CToolbarItemLoader::FormatSetting({{1, true}, {2, true}, {8, false}, {9, true}}), L"1=1,2=1,8=0,9=1,");

  // Through the loader: the well-formed piece holds, the rest is filled in.
  CopyNineOneTwo();
  // Only 2=0 is well-formed. 1 is shown in the result because its library has no valid entry and
  // is added like 9, not because of the piece 1==1.
  ToolbarTest::SetToolbarInfo(L"junk,2=0,1==1,");
  ASSERT_TRUE(program.Initialize());
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{2, false}, {1, true}, {9, true}}));
}

// A file has to pass three checks: a name starting with "Toolbar" in any letter case, the ending
// ".so", and being a regular file. Each of the last three entries fails one of them.
TEST_F(ToolbarItemLoader, OnlyToolbarNamedRegularFilesAreLoadedInAnyLetterCase) {
  const auto plain = program.Copy("ToolbarTest", "ToolbarTest.so");
  const auto upper = program.Copy("ToolbarTest", "TOOLBARTest.so");
  const auto other = program.Copy("ToolbarTestItem1", "ToolCameraName.so");  // not "Toolbar*"
  const auto suffix = program.Copy("ToolbarTestItem2", "ToolbarTwo.so.1");
  std::filesystem::create_directories(program.ItemFolder() / "ToolbarFolder.so");  // not a file
  ASSERT_TRUE(program.Initialize());
  EXPECT_EQ(Loader().GetItemCount(), 2);  // both copies, id 77
  for (const auto& module : Loader().Modules()) EXPECT_EQ(module.id, 77);
  // Looks at the process's own memory map, so it tells what is really loaded and not just what the
  // loader lists.
  EXPECT_TRUE(IsMapped(plain));
  EXPECT_TRUE(IsMapped(upper));
  EXPECT_FALSE(IsMapped(other));
  EXPECT_FALSE(IsMapped(suffix));
  // Two libraries share id 77, but filling in the list adds an id once. Only the setting can
  // repeat one.
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{77, true}}));
}

TEST_F(ToolbarItemLoader, ALibraryWithoutTheIdExportIsUnloadedAtOnce) {
  const auto noId = program.Copy("ToolbarTestNoId", "ToolbarNoId.so");
  // Initialize needs at least one usable library; otherwise it answers false and leaves no
  // instance.
  EXPECT_FALSE(program.Initialize());  // nothing kept: no loader
  EXPECT_EQ(CToolbarItemLoader::Instance(), nullptr);
  EXPECT_FALSE(IsMapped(noId));

  program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  // The failed attempt does not stand in the way of a new one, and the unusable file still in the
  // folder does not spoil it for the others.
  ASSERT_TRUE(program.Initialize());
  EXPECT_EQ(Loader().GetItemCount(), 1);
  EXPECT_EQ(Loader().Modules()[0].id, 1);
  EXPECT_FALSE(IsMapped(noId));
}

TEST_F(ToolbarItemLoader, AFileThatIsNoModuleIsSkippedWithItsReasonInTheTrace) {
  program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  program.Write("ToolbarBroken.so", "this is not a module\n");
  // Both rounds use the same folder: the broken file is skipped either way, and only the variable
  // decides whether anything is written.
  for (const bool trace : {false, true}) {
    SCOPED_TRACE(trace ? "traced" : "quiet");
    if (trace)
      setenv("KESTRA_TRACE", "1", 1);
    else
      unsetenv("KESTRA_TRACE");
    testing::internal::CaptureStderr();
    const bool initialized = program.Initialize();
    const std::string written = testing::internal::GetCapturedStderr();
    // Cleared before the first assertion that can leave the test, so the variable does not reach
    // later tests.
    unsetenv("KESTRA_TRACE");
    ASSERT_TRUE(initialized);
    EXPECT_EQ(Loader().GetItemCount(), 1);
    if (trace) {
      EXPECT_NE(written.find("ToolbarBroken.so"), std::string::npos) << written;
      EXPECT_NE(written.find("ToolbarBroken.so: "), std::string::npos) << written;  // with the loader's reason
      // The name with its colon and space has 18 characters, so more than 58 are wanted: the name
      // alone would not pass.
      EXPECT_GT(written.size(), std::string("ToolbarBroken.so: ").size() + 40) << written;
    } else {
      EXPECT_EQ(written, "");
    }
    // Without this the second round's Initialize would find a loader in place and answer false.
    CToolbarItemLoader::Shutdown();
  }
}

TEST_F(ToolbarItemLoader, ACreateThatAnswersNullAddsNothing) {
  program.Copy("ToolbarTestNull", "ToolbarNull.so");
  program.Copy("ToolbarTestItem2", "ToolbarTwo.so");
  ASSERT_TRUE(program.Initialize());
  // The list is made from the libraries' ids before any item exists, so 5 is in it although its
  // create gives nothing.
  EXPECT_EQ(Loader().Items(), (std::vector<Setting>{{2, true}, {5, true}}));
  CCameraToolbar* bar = Loader().CreateCameraToolbar(&monitor, 0);
  EXPECT_EQ(BarIds(bar), (std::vector<int>{2}));
  // The call answers true although 5 still has no item; a create that gives null does not count as
  // a failure to fill.
  EXPECT_TRUE(Loader().FillToolbar(bar, 0, nullptr));
  EXPECT_EQ(BarIds(bar), (std::vector<int>{2}));
  Loader().DestroyCameraToolbar(bar);
}

TEST_F(ToolbarItemLoader, ASecondInitializeChangesNothing) {
  CopyNineOneTwo();
  ASSERT_TRUE(program.Initialize());
  CToolbarItemLoader* first = CToolbarItemLoader::Instance();
  // A copy of the text, so that the later comparison is against the value before the second call.
  const std::wstring folder = first->Folder();
  // False has two outcomes: with a loader in place that one stays untouched, without one
  // Instance() is null.
  EXPECT_FALSE(CToolbarItemLoader::Initialize(L"/nowhere/ToolbarItem"));
  EXPECT_EQ(CToolbarItemLoader::Instance(), first);
  EXPECT_EQ(Loader().Folder(), folder);
  EXPECT_EQ(Loader().GetItemCount(), 3);
}

TEST_F(ToolbarItemLoader, AMissingOrEmptyFolderGivesNoLoader) {
  // The folder itself exists, as program's constructor makes it; it just holds no library.
  EXPECT_FALSE(program.Initialize());  // the folder is empty
  EXPECT_FALSE(CToolbarItemLoader::Initialize(L"/nowhere/ToolbarItem"));
  EXPECT_FALSE(CToolbarItemLoader::Initialize(L""));
  EXPECT_FALSE(CToolbarItemLoader::Initialize(nullptr));
  EXPECT_EQ(CToolbarItemLoader::Instance(), nullptr);
}

TEST_F(ToolbarItemLoader, ItemInfoTellsNameAttributeAndShown) {
  program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  program.Copy("ToolbarTestPlain", "ToolbarPlain.so");
  ToolbarTest::SetToolbarInfo(L"4=0,1=1,7=1,");
  ASSERT_TRUE(program.Initialize());
  CToolbarItemLoader::ItemInfo info;
  // The index is a place in the list, not an id or a module number: 4 comes first because the
  // setting names it first.
  ASSERT_TRUE(Loader().GetItemInfo(0, &info));
  EXPECT_EQ(info.id, 4);
  EXPECT_FALSE(info.shown);
  EXPECT_EQ(info.attribute, 0);
  EXPECT_EQ(info.name, L"Test item 4");
  ASSERT_TRUE(Loader().GetItemInfo(1, &info));
  EXPECT_EQ(info.id, 1);
  EXPECT_TRUE(info.shown);
  EXPECT_EQ(info.attribute, 1);
  EXPECT_EQ(info.name, L"Test item 1");
  // The setting has three entries, but 7 has no library and was dropped, so the valid indexes are
  // 0 and 1.
  EXPECT_FALSE(Loader().GetItemInfo(2, &info));
  EXPECT_FALSE(Loader().GetItemInfo(-1, &info));
  EXPECT_FALSE(Loader().GetItemInfo(0, nullptr));
}

TEST_F(ToolbarItemLoader, ANameOutsideTheSizeProtocolIsLeftEmpty) {
  program.Copy("ToolbarTestBadName", "ToolbarBadName.so");
  ASSERT_TRUE(program.Initialize());
  CToolbarItemLoader::ItemInfo info;
  // Filled beforehand to show that the name is really emptied and not just left alone. The call
  // still succeeds, and the id is valid.
  info.name = L"stale";
  ASSERT_TRUE(Loader().GetItemInfo(0, &info));
  EXPECT_EQ(info.id, 6);
  EXPECT_EQ(info.name, L"");
}

TEST_F(ToolbarItemLoader, ItemSettingsRunOnATemporaryItem) {
  program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  ASSERT_TRUE(program.Initialize());
  QWidget owner;
  EXPECT_FALSE(Loader().InvokeItemSettings(&owner, 3, 0));  // no library
  EXPECT_TRUE(Loader().InvokeItemSettings(&owner, 1, 0));
  // The item writes to the owner it was given, which outlives it, so the call can still be seen
  // after the item is gone.
  EXPECT_EQ(owner.property("settingsShown.1").toInt(), 1);
  EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());  // the item and its window are gone again
}

TEST_F(ToolbarItemLoader, FillToolbarAddsMissingItemsAndKeepsTheOthers) {
  CopyNineOneTwo();
  ToolbarTest::SetToolbarInfo(L"1=1,2=0,9=0,");
  ASSERT_TRUE(program.Initialize());
  CCameraToolbar* bar = Loader().CreateCameraToolbar(&monitor, 0);
  ICameraToolbarItem* one = bar->GetItem(0, true);
  // Both 2 and 9 are hidden in the setting; a list passed in decides on its own and ignores the
  // shown flags.
  const std::vector<int> ids{9, 1, 2};
  EXPECT_TRUE(Loader().FillToolbar(bar, 0, &ids));
  EXPECT_EQ(BarIds(bar), ids);
  // The bar held only 1. It is moved behind the new 9 and not made anew, so whatever state the
  // item holds is kept.
  EXPECT_EQ(bar->FindItemById(1, true), one);  // the same item, not a new one
  const std::vector<int> fewer{2};
  // A list also removes: 9 and 1 leave every bar because they are not in it.
  EXPECT_TRUE(Loader().FillAllToolbars(0, &fewer));
  EXPECT_EQ(BarIds(bar), fewer);
  Loader().DestroyCameraToolbar(bar);
}

TEST_F(ToolbarItemLoader, ShutdownAfterTheLastBarUnloadsEveryModule) {
  const auto one = program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  const auto nine = program.Copy("ToolbarTestItem9", "ToolbarNine.so");
  ASSERT_TRUE(program.Initialize());
  CCameraToolbar* bar = Loader().CreateCameraToolbar(&monitor, 0);
  ASSERT_EQ(bar->GetItemCount(true), 2);
  Loader().DestroyCameraToolbar(bar);
  // Giving back the last bar does not unload anything yet; that is left to Shutdown.
  ASSERT_TRUE(IsMapped(one));
  CToolbarItemLoader::Shutdown();
  EXPECT_EQ(CToolbarItemLoader::Instance(), nullptr);
  EXPECT_FALSE(IsMapped(one));
  EXPECT_FALSE(IsMapped(nine));
}

// The items' code lies in the modules, so unloading one while a bar still holds its item would
// leave calls into unmapped memory. Shutdown therefore leaves such modules in place.
TEST_F(ToolbarItemLoader, ShutdownWithABarLeftKeepsItsModulesLoaded) {
  const auto one = program.Copy("ToolbarTestItem1", "ToolbarOne.so");
  ASSERT_TRUE(program.Initialize());
  auto* bar = Loader().CreateCameraToolbar(&monitor, 0);
  CToolbarItemLoader::Shutdown();
  EXPECT_TRUE(IsMapped(one));
  // Deleted directly, since the loader that would take the bar back has been shut down.
  delete bar;  // its item still runs its own code
}

}  // namespace
