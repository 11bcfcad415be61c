// The AVI export of a time item: the context menu only on time items, the proposed file name
// and range, the export folder and option remembered, and the real export job on a generated
// five-minute slot of motion-JPEG record files, checked with ffprobe; a cancelled save dialog,
// a failing job, and a zone with summer time.
#include "selector/CRecordSelectorWnd.h"

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "SelectorTestSupport.h"
#include "TestFolder.h"
#include "recordings/Recordings.h"
#include "recordtree/RecordTree.h"
#include "export/CAviFileCreater.h"
#include "base/CResourceText.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using selectortest::CSelectorBench;
using selectortest::Local;
using selectortest::PumpUntil;

// What the save dialog was asked.
struct CDialogCall {
  // One recorded call: the arguments are copied, so a test can check them after the dialog
  // callback has returned.
  std::wstring fileName, cameraName, folder;
  std::vector<RecordFileEntry> files;
  // Range in whole seconds since the epoch, as Local gives them.
  std::int64_t begin = 0, end = 0;
  bool option = false;
};

// Each test first writes record files, then opens them in a CSelectorBench, right-clicks a tree
// item and checks what reached the save dialog or the disk.
class SelectorExport : public ::testing::Test {
 protected:
  void SetUp() override { exporttest::RegisterRecordStore(); }

  // A camera folder "Cam" (layout native) with motion-JPEG record files of the given spans,
  // frames at one per second, whose stored name is name.
  void WriteCamera(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans, const std::u16string& name,
                   const std::u16string& type = u"BSIC", std::int64_t event = 0) {
    for (const auto& [begin, end] : spans) {
      // The folder is "Cam" whatever name is stored in the files, so a test can use a camera name
      // with characters that a path would not take.
      recordtree::CameraSpec layout{"Cam", name, "BSIC", 1, {}};
      recordtree::FileSpec spec{begin, end, {}, true, ""};
      // An event of 0 leaves the third time of the file name unset, as for continuous recording.
      if (event != 0) spec.third = event;
      // The leaf folder follows from the begin alone, so a file that runs past the hour stays with
      // the hour it starts in.
      const fs::path leaf = m_root / "Cam" / layout.LeafOf(begin);
      fs::create_directories(leaf);
      // One frame per second makes the frame count equal the span: 13:05:00 to 13:07:30 gives 150
      // frames.
      const recordings::CVideoClip clip =
          recordings::MakeJpegClip(exporttest::Folder("clip"), static_cast<int>(end - begin), 64, 48);
      recordings::CRecording r = recordings::CRecording::Of(clip, u"JPEG", 0, 340);
      r.info.type = type;
      r.info.cameraName = name;
      // A failed assertion leaves only this helper; the calling test runs on and then fails at its
      // missing item.
      ASSERT_EQ(recordings::WriteRecording(leaf / recordtree::CRecordTree::FileName(spec), r), 0);
    }
  }

  // Opens the camera in the selector (under the name given), shows the date's hour items and
  // the time items of the hour; the item of timeKey is waited for.
  QTreeWidgetItem* OpenItem(CSelectorBench& bench, const std::wstring& name, int kind, const std::wstring& date,
                            const std::wstring& hourKey, const std::wstring& timeKey) {
    const std::wstring root = platform::Utf8ToWide(m_root.string());
    bench.window->show();
    // The camera is selected through the record information, without a folder choice or a row in
    // the camera list. Kind 1 is used for the continuous files here and kind 2 for the event
    // files.
    bench.info.SelectCamera(CameraRecordEntry{1, name, root, root + L"/Cam", kind, 1});
    // The order matters: picking the date brings its hour items, and picking the hour brings its
    // time items. Each pick waits for its item with a time limit, so a key that never appears ends
    // in null instead of a hang.
    if (!bench.Pick(date) || !bench.Pick(hourKey)) return nullptr;
    return bench.WaitItem(timeKey);
  }

  void RightClick(CSelectorBench& bench, QTreeWidgetItem* item) {
    // visualItemRect gives viewport coordinates and an empty rectangle for an item that is not
    // laid out, so the item is brought into view before its centre is taken.
    bench.Tree()->scrollToItem(item);
    bench.window->OnTreeRightClick(bench.Tree()->visualItemRect(item).center());
  }

  // The save dialog: records the call; with a path, confirms it (codec 6, no caption).
  void AnswerDialog(CSelectorBench& bench, std::optional<fs::path> path, std::vector<CDialogCall>& calls) {
    // This set replaces the one installed by the bench's constructor, so messages and menus have
    // to be recorded here again. The callbacks hold bench and calls by reference, and both must
    // outlive every right click.
    CRecordSelectorWnd::Dialogs dialogs;
    dialogs.showMessage = [&bench](QWidget*, const std::wstring& text) { bench.messages.push_back(text); };
    dialogs.showMenu = [&bench](QMenu&, const QPoint&) {
      ++bench.menus;
      return bench.menuAnswer;
    };
    dialogs.exportDialog = [path, &calls](CAviFileCreater& job, const std::wstring& fileName,
                                          const std::vector<RecordFileEntry>& files, std::int64_t begin,
                                          std::int64_t end, const std::wstring& cameraName, const std::wstring& folder,
                                          bool option) {
      // Recorded before the path is looked at, so a cancelled dialog counts as a call too.
      calls.push_back({fileName, cameraName, folder, files, begin, end, option});
      if (!path) return false;
      job.SetExport(files, begin, end, cameraName);
      job.SetChoice(platform::Utf8ToWide(path->string()), 6, true);
      return true;
    };
    bench.window->SetDialogs(dialogs);
    // The bench's menu answers 0 by default; with this command the right click goes on to the save
    // dialog.
    bench.menuAnswer = CRecordSelectorWnd::ID_SELECTOR_EXPORT_AVI;
  }

  // Set before the test body runs, because Local and the keys of the tree both depend on the zone
  // in force.
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"selector-export"};
  // Built from m_folder, so it must stay declared after it.
  fs::path m_root = m_folder / "rec";
};

TEST_F(SelectorExport, ProposedNamesAndRangesAndNoMenuOffTimeItems) {
  WriteCamera({{Local(2009, 10, 23, 13, 5), Local(2009, 10, 23, 13, 10)}}, u"Cam");
  const struct {
    const char* name;
    int kind;
    // Key of the time item: date, hour, minute, second and milliseconds, so 13:05:00.000 on 23
    // October 2009 reads 20091023 13 05 00 000.
    const wchar_t* timeKey;
    const wchar_t* fileName;
    std::int64_t begin, end;
  } cases[] = {
      {"basic slot 05 of hour 13", 1, L"20091023130500000", L"a：b／c_20091023_1305", Local(2009, 10, 23, 13, 5),
       Local(2009, 10, 23, 13, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSelectorBench bench;
    std::vector<CDialogCall> calls;
    AnswerDialog(bench, std::nullopt, calls);
    // The camera is opened as "a:b/c" although its files store "Cam": the proposed name comes from
    // the selected entry, with the colon and slash turned into their full-width forms.
    QTreeWidgetItem* item = OpenItem(bench, L"a:b/c", c.kind, L"20091023", L"2009102313", c.timeKey);
    ASSERT_NE(item, nullptr);
    // Date and hour items offer no menu.
    RightClick(bench, bench.window->ItemOf(L"20091023"));
    RightClick(bench, bench.window->ItemOf(L"2009102313"));
    EXPECT_EQ(bench.menus, 0);
    RightClick(bench, item);
    EXPECT_EQ(bench.menus, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fileName, c.fileName);
    EXPECT_EQ(calls[0].cameraName, L"a：b／c");
    EXPECT_EQ(calls[0].begin, c.begin);
    EXPECT_EQ(calls[0].end, c.end);
    EXPECT_EQ(calls[0].files.size(), 1u);
    EXPECT_EQ(calls[0].folder, L"");
    EXPECT_FALSE(calls[0].option);
    EXPECT_TRUE(bench.messages.empty()) << "a cancelled save dialog ends without a message";
  }
}

TEST_F(SelectorExport, EventItemNamesItsSecondAndTakesFiveMinutesFromItsMinute) {
  WriteCamera({{Local(2009, 10, 23, 13, 7, 30), Local(2009, 10, 23, 13, 8, 0)}}, u"Ev", u"EVNT",
              Local(2009, 10, 23, 13, 7, 45));
  CSelectorBench bench;
  std::vector<CDialogCall> calls;
  AnswerDialog(bench, std::nullopt, calls);
  QTreeWidgetItem* item = OpenItem(bench, L"Ev", 2, L"20091023", L"2009102313", L"20091023130745000");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(0).toStdWString(), L"07分45秒");
  RightClick(bench, item);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].fileName, L"Ev_20091023_130745");
  // The begin is the event time cut to its minute, 13:07:45 to 13:07:00, and not the file's begin
  // at 13:07:30; 300 seconds later gives 13:12:00.
  EXPECT_EQ(calls[0].begin, Local(2009, 10, 23, 13, 7, 0));
  EXPECT_EQ(calls[0].end, Local(2009, 10, 23, 13, 12, 0));
}

TEST_F(SelectorExport, ASlotExportsItsFramesAndRemembersFolderAndOption) {
  // One five-minute slot in two files of 150 one-second frames.
  WriteCamera({{Local(2009, 10, 23, 13, 5), Local(2009, 10, 23, 13, 7, 30)},
               {Local(2009, 10, 23, 13, 7, 30), Local(2009, 10, 23, 13, 10)}},
              u"Cam");
  const fs::path out = exporttest::Folder("selector-out");
  // Output of an earlier run is removed, so the file found below can only come from this export.
  fs::remove_all(out);
  fs::create_directories(out);
  CSelectorBench bench;
  std::vector<CDialogCall> calls;
  AnswerDialog(bench, out / "slot.avi", calls);
  QTreeWidgetItem* item = OpenItem(bench, L"Cam", 1, L"20091023", L"2009102313", L"20091023130500000");
  ASSERT_NE(item, nullptr);
  RightClick(bench, item);
  // No events are pumped in between: the export has ended and told its result when the right click
  // returns.
  ASSERT_EQ(bench.messages.size(), 1u);
  // rfind from position 0 matches only at the start, so the message must begin with the done text
  // and may go on after it.
  EXPECT_EQ(bench.messages[0].rfind(CResourceText::GetInstance()->LoadText(106110), 0), 0u)
      << platform::WideToUtf8(bench.messages[0]);
  ASSERT_TRUE(fs::exists(out / "slot.avi"));
  const exporttest::CProbe probe = exporttest::Probe(out / "slot.avi");
  EXPECT_EQ(probe.frames, 300);
  EXPECT_EQ(probe.rate, "1/1");
  const std::string duration = exporttest::Run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                                               exporttest::Quoted(out / "slot.avi"));
  // If ffprobe prints nothing, atof gives 0 and the check fails.
  EXPECT_NEAR(std::atof(duration.c_str()), 300.0, 1.0);
  // The next export starts in the folder used and with the option chosen.
  RightClick(bench, item);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].folder, platform::Utf8ToWide(out.string()));
  EXPECT_TRUE(calls[1].option);
}

TEST_F(SelectorExport, AFailingJobShowsItsErrorAndLeavesNoFile) {
  WriteCamera({{Local(2009, 10, 23, 13, 5), Local(2009, 10, 23, 13, 10)}}, u"Cam");
  CSelectorBench bench;
  std::vector<CDialogCall> calls;
  // The parent folder is never created, so the job cannot open its output file.
  const fs::path target = m_folder / "no-such-folder" / "slot.avi";
  AnswerDialog(bench, target, calls);
  QTreeWidgetItem* item = OpenItem(bench, L"Cam", 1, L"20091023", L"2009102313", L"20091023130500000");
  ASSERT_NE(item, nullptr);
  RightClick(bench, item);
  ASSERT_EQ(bench.messages.size(), 1u);
  EXPECT_FALSE(bench.messages[0].empty());
  EXPECT_NE(bench.messages[0].rfind(CResourceText::GetInstance()->LoadText(106110), 0), 0u) << "not the done text";
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SelectorExport, InSummerTimeTheRangeStartsAtTheChosenSlot) {
  // Replaces the fixture's Tokyo zone until the test ends, and must come before the first Local
  // call.
  const testzone::CScopedZone berlin("Europe/Berlin");
  WriteCamera({{Local(2009, 7, 1, 13, 5), Local(2009, 7, 1, 13, 10)}}, u"Cam");
  CSelectorBench bench;
  std::vector<CDialogCall> calls;
  AnswerDialog(bench, std::nullopt, calls);
  QTreeWidgetItem* item = OpenItem(bench, L"Cam", 1, L"20090701", L"2009070113", L"20090701130500000");
  ASSERT_NE(item, nullptr);
  RightClick(bench, item);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].begin, Local(2009, 7, 1, 13, 5));
  // The fixed number checks Local as well: 13:05 at two hours ahead of UTC is 11:05 UTC, while a
  // range that ignored summer time would be 3600 seconds off.
  EXPECT_EQ(calls[0].begin, 1246446300) << "13:05 CEST";
  EXPECT_EQ(calls[0].end - calls[0].begin, 300);
}

}  // namespace
