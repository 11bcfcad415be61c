// The record selector over a generated recording tree with cameras of every layout and kind:
// the camera rows and their sorts, the camera choice, the date, hour and time items with their
// labels and keys, the selections a click makes in the record information, following a
// selection made elsewhere, the folder choice and the layout.
#include "selector/CRecordSelectorWnd.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "SelectorTestSupport.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "recordtree/RecordTree.h"
#include "widgets/CGdiplusBtn.h"
#include "testzone/ScopedZone.h"

// Debian's Qt is not built for the thread sanitizer: at exit the main thread ends the global
// thread pool's wait conditions after its pooled threads have gone, ordered by Qt's own futex
// locks, which the sanitizer cannot see (a false report when a pooled thread expired late).
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { return "race:QWaitCondition::~QWaitCondition\n"; }
#endif

namespace {

using namespace std::chrono_literals;
using recordtree::CameraSpec;
using recordtree::CRecordTree;
using recordtree::FileSpec;
using recordtree::TriggerEvent;
using selectortest::CSelectorBench;
using selectortest::Local;
using selectortest::PumpFor;
using selectortest::PumpUntil;

FileSpec File(std::int64_t begin, std::int64_t end) { return FileSpec{begin, end, {}, true, ""}; }

std::vector<std::wstring> Column(QTreeWidget* list, int column) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(column).toStdWString());
  return texts;
}

class RecordSelector : public ::testing::Test {
 protected:
  void SetUp() override {
    CameraSpec basic{"Basic", u"Basic Cam", "BSIC", 1, {}};
    basic.AddFile(File(Local(2009, 10, 23, 10, 3), Local(2009, 10, 23, 10, 8)));       // cut at 10:05
    basic.AddFile(File(Local(2009, 10, 23, 10, 16, 10), Local(2009, 10, 23, 10, 19)));  // slot 15, not cut
    basic.AddFile(File(Local(2009, 10, 24, 11, 0), Local(2009, 10, 24, 11, 5)));
    m_tree.Add(basic);
    CameraSpec event{"Event", u"Event Cam", "EVNT", 2, {}};
    event.AddFile(FileSpec{Local(2009, 10, 23, 10, 7), Local(2009, 10, 23, 10, 8), Local(2009, 10, 23, 10, 7, 45), true, ""});
    m_tree.Add(event);
    CameraSpec snap{"Snap", u"Snap Cam", "SNAP", 3, {}};
    snap.AddFile(File(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 1)));
    m_tree.Add(snap);
    CameraSpec trigger{"TriggerEvent/TCam", u"Trigger Cam", "BSIC", 1, {}};
    trigger.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 11, 30), 300);
    trigger.AddRecording(Local(2009, 10, 24, 9, 0), Local(2009, 10, 24, 9, 10), 300);  // no events that date
    trigger.Leaf("20091023/1000").events = std::vector<TriggerEvent>{{Local(2009, 10, 23, 10, 15, 7), 120, 10, 10},
                                                                      {Local(2009, 10, 23, 10, 15, 7), 860, 10, 10},
                                                                      {Local(2009, 10, 23, 10, 16, 2), 300, 10, 10}};
    m_tree.Add(trigger);
    for (const char16_t* name : {u"Zeta", u"Alpha"}) {
      CameraSpec other{platform::WideToUtf8(std::wstring(name, name + std::char_traits<char16_t>::length(name))),
                       name, "BSIC", 1, {}};
      other.AddFile(File(Local(2009, 10, 25, 8, 0), Local(2009, 10, 25, 8, 5)));
      m_tree.Add(other);
    }
  }

  // Chooses the tree's folder and the camera; waits for its first date item.
  void Open(CSelectorBench& bench, const std::wstring& camera, const std::wstring& date) {
    bench.ChooseFolder(m_tree.WideRoot());
    ASSERT_TRUE(bench.WaitRows(6));
    bench.PickRow(camera);
    ASSERT_NE(bench.WaitItem(date), nullptr) << platform::WideToUtf8(camera);
  }

  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"selector"};
  CRecordTree m_tree{m_folder / "rec"};
};

TEST_F(RecordSelector, CameraRowsShowKindAndNameSortedByNameThenKind) {
  CSelectorBench bench;
  bench.ChooseFolder(m_tree.WideRoot());
  ASSERT_TRUE(bench.WaitRows(6));
  // The kinds descending (通常録画 > トリガーイベント > スナップショット > イベント録画), equal
  // kinds keeping the names ascending.
  EXPECT_EQ(Column(bench.List(), 1),
            (std::vector<std::wstring>{L"Alpha", L"Basic Cam", L"Zeta", L"Trigger Cam", L"Snap Cam", L"Event Cam"}));
  EXPECT_EQ(Column(bench.List(), 0), (std::vector<std::wstring>{L"通常録画", L"通常録画", L"通常録画", L"トリガーイベント",
                                                                L"スナップショット", L"イベント録画"}));
  const QTreeWidgetItem* trigger = bench.Row(L"Trigger Cam");
  for (const auto& camera : m_tree.ReportedCameras()) {
    if (camera.name == L"Trigger Cam") {
      EXPECT_EQ(trigger->data(0, Qt::UserRole).toInt(), camera.number);
    }
  }
  // Header clicks: another column sorts ascending, the sorted one reverses.
  bench.List()->header()->sectionClicked(1);
  EXPECT_EQ(Column(bench.List(), 1),
            (std::vector<std::wstring>{L"Alpha", L"Basic Cam", L"Event Cam", L"Snap Cam", L"Trigger Cam", L"Zeta"}));
  bench.List()->header()->sectionClicked(1);
  EXPECT_EQ(Column(bench.List(), 1).front(), L"Zeta");
  bench.List()->header()->sectionClicked(0);
  EXPECT_EQ(Column(bench.List(), 0).front(), L"イベント録画");
  EXPECT_TRUE(bench.log.Cameras().empty()) << "sorting chooses no camera";
}

TEST_F(RecordSelector, TheCurrentCamerasRowDoesNothingAnotherClearsTheTreeAndSelects) {
  CSelectorBench bench;
  ASSERT_NO_FATAL_FAILURE(Open(bench, L"Basic Cam", L"20091023"));
  ASSERT_NE(bench.WaitItem(L"20091024"), nullptr);
  ASSERT_EQ(bench.log.Cameras().size(), 1u);
  EXPECT_EQ(bench.window->CurrentCamera().name, L"Basic Cam");
  bench.PickRow(L"Basic Cam");
  PumpFor(200ms);
  EXPECT_EQ(bench.log.Cameras().size(), 1u);
  EXPECT_EQ(bench.Tree()->topLevelItemCount(), 2);
  bench.PickRow(L"Zeta");
  EXPECT_EQ(bench.Tree()->topLevelItemCount(), 0) << "cleared at once";
  ASSERT_NE(bench.WaitItem(L"20091025"), nullptr);
  EXPECT_EQ(bench.log.Cameras().size(), 2u);
  EXPECT_EQ(bench.window->ItemOf(L"20091023"), nullptr);
  EXPECT_EQ(bench.Tree()->topLevelItemCount(), 1);
}

TEST_F(RecordSelector, ContinuousCameraDatesHoursAndSlotsSelectTheirRecordedBegin) {
  CSelectorBench bench;
  ASSERT_NO_FATAL_FAILURE(Open(bench, L"Basic Cam", L"20091023"));
  ASSERT_NE(bench.WaitItem(L"20091024"), nullptr);
  EXPECT_EQ(bench.Labels(L""), (std::vector<std::wstring>{L"2009年10月23日", L"2009年10月24日"}));
  ASSERT_TRUE(bench.Pick(L"20091023"));
  EXPECT_EQ(bench.log.Times().back(), (std::vector<int>{2009, 10, 23, -1, -1, 0, 0}));
  EXPECT_EQ(bench.window->ActedKey(), L"20091023");
  ASSERT_NE(bench.WaitItem(L"2009102310"), nullptr);
  EXPECT_EQ(bench.Labels(L"20091023"), (std::vector<std::wstring>{L"10時"}));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  EXPECT_EQ(bench.log.Times().back(), (std::vector<int>{2009, 10, 23, 10, -1, 0, 0}));
  ASSERT_NE(bench.WaitItem(L"20091023101500000"), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return bench.Labels(L"2009102310").size() == 3; }));
  // 10:03-10:08 cut at 10:05 gives the slots 00 and 05; 10:16:10-10:19 stays whole in slot 15.
  EXPECT_EQ(bench.Labels(L"2009102310"), (std::vector<std::wstring>{L"00分", L"05分", L"15分"}));
  EXPECT_NE(bench.window->ItemOf(L"20091023100000000"), nullptr);
  EXPECT_NE(bench.window->ItemOf(L"20091023100500000"), nullptr);
  const struct {
    const wchar_t* key;
    std::vector<int> selected;
  } picks[] = {
      {L"20091023100500000", {2009, 10, 23, 10, 5, 0, 0}},
      {L"20091023101500000", {2009, 10, 23, 10, 16, 10, 0}},  // the span's begin, after the slot start
      {L"20091023100000000", {2009, 10, 23, 10, 3, 0, 0}},
  };
  for (const auto& pick : picks) {
    ASSERT_TRUE(bench.Pick(pick.key));
    EXPECT_EQ(bench.log.Times().back(), pick.selected) << platform::WideToUtf8(pick.key);
  }
}

TEST_F(RecordSelector, EventAndSnapshotTimeItems) {
  {
    CSelectorBench bench;
    ASSERT_NO_FATAL_FAILURE(Open(bench, L"Event Cam", L"20091023"));
    ASSERT_TRUE(bench.Pick(L"20091023"));
    ASSERT_TRUE(bench.Pick(L"2009102310"));
    ASSERT_TRUE(bench.Pick(L"20091023100745000"));
    EXPECT_EQ(bench.Labels(L"2009102310"), (std::vector<std::wstring>{L"07分45秒"}));
    EXPECT_EQ(bench.log.Times().back(), (std::vector<int>{2009, 10, 23, 10, 7, 0, 0})) << "the event file's begin";
  }
  CSelectorBench bench;
  ASSERT_NO_FATAL_FAILURE(Open(bench, L"Snap Cam", L"20091023"));
  ASSERT_TRUE(bench.Pick(L"20091023"));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  ASSERT_NE(bench.WaitItem(L"20091023100000000"), nullptr);
  EXPECT_EQ(bench.Labels(L"2009102310"), (std::vector<std::wstring>{L"00分"}));
}

TEST_F(RecordSelector, TriggerEventsShowOnlyWhereRecordedWithMillisecondsWhenTheyShareASecond) {
  CSelectorBench bench;
  ASSERT_NO_FATAL_FAILURE(Open(bench, L"Trigger Cam", L"20091023"));
  ASSERT_TRUE(bench.Pick(L"20091023"));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  ASSERT_TRUE(PumpUntil([&] { return bench.Labels(L"2009102310").size() == 3; }));
  EXPECT_EQ(bench.Labels(L"2009102310"), (std::vector<std::wstring>{L"15分07秒120", L"15分07秒860", L"16分02秒"}));
  EXPECT_NE(bench.window->ItemOf(L"20091023101507860"), nullptr);
  EXPECT_NE(bench.window->ItemOf(L"20091023101602300"), nullptr);
  ASSERT_TRUE(bench.Pick(L"20091023101507860"));
  EXPECT_EQ(bench.log.Times().back(), (std::vector<int>{2009, 10, 23, 10, 15, 7, 860}));
  ASSERT_TRUE(bench.Pick(L"20091023101602300"));
  EXPECT_EQ(bench.log.Times().back(), (std::vector<int>{2009, 10, 23, 10, 16, 2, 300}));
  // The 24th holds recordings but no event index, hour 11 no events: neither is shown.
  PumpFor(300ms);
  EXPECT_EQ(bench.window->ItemOf(L"20091024"), nullptr);
  EXPECT_EQ(bench.window->ItemOf(L"2009102311"), nullptr);
  EXPECT_EQ(bench.Labels(L"20091023"), (std::vector<std::wstring>{L"10時"}));
  EXPECT_EQ(bench.window->CountTriggerEvents(2009, 10, 23, 10), 3);
  EXPECT_EQ(bench.window->CountTriggerEvents(2009, 10, 23, 11), 0);
}

TEST_F(RecordSelector, FollowsASelectionMadeElsewhereWithoutCallingBack) {
  CSelectorBench bench;
  ASSERT_NO_FATAL_FAILURE(Open(bench, L"Basic Cam", L"20091023"));
  ASSERT_TRUE(bench.Pick(L"20091023"));
  ASSERT_TRUE(bench.Pick(L"2009102310"));
  ASSERT_TRUE(bench.Pick(L"20091023100000000"));
  ASSERT_NE(bench.WaitItem(L"20091023101500000"), nullptr);
  const std::size_t told = bench.log.Times().size();
  // The player moves on to 10:06:30 (as at the end of a block): slot 05, whose span holds
  // 10:05:00, becomes current, and nothing more reaches the record information than the
  // player's own change.
  bench.info.SetSelectedTime(2009, 10, 23, 10, 6, 30, 0);
  QTreeWidgetItem* slot5 = bench.window->ItemOf(L"20091023100500000");
  ASSERT_TRUE(PumpUntil([&] { return bench.Tree()->currentItem() == slot5; }));
  PumpFor(200ms);
  EXPECT_EQ(bench.log.Times().size(), told + 1);
  EXPECT_EQ(bench.window->SelectionKey(), L"20091023100630000");
  EXPECT_EQ(bench.window->ActedKey(), L"20091023") << "the user's last choice";
  // A move within the current item makes its key the acted one.
  bench.info.SetSelectedTime(2009, 10, 23, 10, 7, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return bench.window->ActedKey() == L"20091023100700000"; }));
  EXPECT_EQ(bench.Tree()->currentItem(), slot5);
  // A time of no shown item (slot 15's span begins after its mark) leaves the tree as it is.
  bench.info.SetSelectedTime(2009, 10, 23, 10, 17, 12, 0);
  PumpFor(300ms);
  EXPECT_EQ(bench.Tree()->currentItem(), slot5);
  EXPECT_EQ(bench.log.Times().size(), told + 3);
  // A date-only selection equal to the acted key is not followed.
  ASSERT_TRUE(bench.Pick(L"20091023"));
  const std::size_t before = bench.log.Times().size();
  bench.window->OnDateTimeSelected(2009, 10, 23, -1, -1, 0, 0);
  EXPECT_EQ(bench.window->Handle().RemoveFrom(CRecordSelectorWnd::WM_SELECTOR_TIME_CHANGED), 0u);
  EXPECT_EQ(bench.log.Times().size(), before);
}

TEST_F(RecordSelector, SeveralDatesQueuedBeforeOneMessageAreAllInsertedByIt) {
  selectortest::RegisterModules();
  CRecordSelectorWnd window;  // without record information: only what the test tells it
  struct {
    CRecordSelectorWnd& window;
    QTreeWidget* Tree() const { return window.Tree(); }
    std::vector<std::wstring> Labels(const std::wstring& key) const {
      std::vector<std::wstring> labels;
      QTreeWidgetItem* item = window.ItemOf(key);
      const int count = item ? item->childCount() : Tree()->topLevelItemCount();
      for (int i = 0; i < count; ++i) labels.push_back((item ? item->child(i) : Tree()->topLevelItem(i))->text(0).toStdWString());
      return labels;
    }
  } bench{window};
  window.OnCameraSelected(CameraRecordEntry{1, L"c", m_tree.WideRoot(), m_tree.WideRoot() + L"/Basic", 1, 1});
  ASSERT_TRUE(PumpUntil([&] { return window.CurrentCamera().number == 1; }));
  PumpFor(100ms);
  for (const wchar_t* date : {L"20091101", L"20091103", L"20091102"}) window.OnDateFound(date);
  EXPECT_EQ(window.Handle().RemoveFrom(CRecordSelectorWnd::WM_SELECTOR_DATES), 3u);
  window.Handle().Post(CRecordSelectorWnd::WM_SELECTOR_DATES);
  ASSERT_TRUE(PumpUntil([&] { return bench.Tree()->topLevelItemCount() == 3; }));
  EXPECT_EQ(bench.Labels(L""), (std::vector<std::wstring>{L"2009年11月01日", L"2009年11月02日", L"2009年11月03日"}))
      << "each at its sorted place";
  // Several times of a date queue one date item and every hour once.
  for (const wchar_t* time : {L"1000", L"0900", L"1030"}) window.OnTimeFound(L"20091104", time);
  ASSERT_TRUE(PumpUntil([&] { return bench.Labels(L"20091104").size() == 2; }));
  EXPECT_EQ(bench.Labels(L"20091104"), (std::vector<std::wstring>{L"09時", L"10時"}));
}

TEST_F(RecordSelector, FolderChoiceReadsTheCamerasAndAgainRereadsThem) {
  CSelectorBench bench;
  bench.folderAnswer.reset();  // cancelled: nothing changes
  bench.window->OnChooseFolder();
  EXPECT_TRUE(bench.window->FolderEdit()->text().isEmpty());
  bench.ChooseFolder(m_tree.WideRoot());
  EXPECT_EQ(bench.window->FolderEdit()->text().toStdWString(), m_tree.WideRoot());
  ASSERT_TRUE(bench.WaitRows(6));
  bench.PickRow(L"Alpha");
  ASSERT_NE(bench.WaitItem(L"20091025"), nullptr);
  bench.ChooseFolder(m_tree.WideRoot());
  EXPECT_EQ(bench.previousFolders.back(), m_tree.WideRoot()) << "the browser starts in the folder chosen before";
  EXPECT_EQ(bench.List()->topLevelItemCount(), 0);
  EXPECT_EQ(bench.Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(bench.window->CurrentCamera().number, -1);
  EXPECT_EQ(bench.window->CurrentCamera().recordKind, 5);
  ASSERT_TRUE(bench.WaitRows(6));
  PumpFor(300ms);
  EXPECT_EQ(bench.List()->topLevelItemCount(), 6) << "read once more, not twice";
  // Folders with nothing to read give an empty list, without waiting long.
  for (const std::wstring& folder : {m_folder.Wide("missing"), m_folder.Wide("empty")}) {
    std::filesystem::create_directories(m_folder / "empty");
    const auto start = std::chrono::steady_clock::now();
    bench.ChooseFolder(folder);
    PumpFor(300ms);
    EXPECT_EQ(bench.List()->topLevelItemCount(), 0) << platform::WideToUtf8(folder);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST_F(RecordSelector, StartUpTextsAndLayout) {
  CSelectorBench bench;
  CRecordSelectorWnd& w = *bench.window;
  w.show();  // a hidden window is laid out only when shown
  PumpFor(50ms);
  EXPECT_EQ(w.CameraLabel()->text().toStdWString(), L"カメラを選択してください：");
  EXPECT_EQ(w.DateLabel()->text().toStdWString(), L"日時を選択してください：");
  EXPECT_EQ(bench.List()->headerItem()->text(0).toStdWString(), L"種別");
  EXPECT_EQ(bench.List()->headerItem()->text(1).toStdWString(), L"カメラ名");
  EXPECT_EQ(bench.List()->columnWidth(0), 80);
  EXPECT_GT(bench.List()->columnWidth(1), 100) << "the name takes the rest";
  EXPECT_EQ(w.FolderButton()->Image(CGdiplusBtn::kNormal).size(), QSize(256, 25)) << "the program's image 1000";
  EXPECT_FALSE(w.FolderButton()->Image(CGdiplusBtn::kHover).isNull());
  w.resize(240, 700);
  const int bw = w.FolderButton()->width();
  EXPECT_EQ(w.FolderButton()->geometry(), QRect((240 - bw) / 2, 10, bw, 25));
  EXPECT_EQ(w.FolderEdit()->geometry(), QRect(10, 45, 220, 25));
  EXPECT_EQ(w.CameraLabel()->geometry(), QRect(10, 80, 220, 15));
  EXPECT_EQ(bench.List()->geometry(), QRect(10, 98, 220, 150));
  EXPECT_EQ(w.DateLabel()->geometry(), QRect(10, 258, 220, 15));
  EXPECT_EQ(bench.Tree()->geometry(), QRect(10, 276, 220, 414));
  w.resize(200, 250);  // below 286: no room for the tree, the others keep their places
  EXPECT_EQ(bench.Tree()->height(), 0);
  EXPECT_EQ(bench.List()->geometry(), QRect(10, 98, 180, 150));
}

TEST(RecordSelectorKeys, SelectionKeysAndSafeFileNames) {
  EXPECT_EQ(CRecordSelectorWnd::MakeSelectionKey(2009, 10, 23, -1, -1, 0, 0), L"20091023");
  EXPECT_EQ(CRecordSelectorWnd::MakeSelectionKey(2009, 10, 23, 10, -1, 0, 0), L"2009102310");
  EXPECT_EQ(CRecordSelectorWnd::MakeSelectionKey(2009, 10, 23, 10, 7, 45, 120), L"20091023100745120");
  EXPECT_EQ(CRecordSelectorWnd::SafeFileName(L"a:b/c\\d?e*f\"g<h>i|j"), L"a：b／c￥d？e＊f”g＜h＞i｜j");
}

}  // namespace
