// The three date-list parsers on generated trees of their layouts against the manifest's
// dates (once each, in discovery order), trigger-event indexes, cancels and unreadable input.
#include "index/RecordDateListParsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "IndexTestSupport.h"
#include "TestFolder.h"
#include "platform/clock.h"
#include "recordtree/RecordTree.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using recordtree::CameraSpec;
using recordtree::CRecordTree;
using recordtree::FileSpec;
using recordtree::TriggerEvent;
using Dates = std::vector<std::wstring>;

using testzone::Local;

class DateListParsers : public ::testing::Test {
 protected:
  void SetUp() override { indextest::RegisterReaders(); }

  static std::unique_ptr<CRecordDateListParserBase> ParserOf(int layout) {
    if (layout == 1) return std::make_unique<CNativeRecordDateListParser>();
    if (layout == 2) return std::make_unique<CExportRecordDateListParser>();
    return std::make_unique<CSnapRecordDateListParser>();
  }

  // Parses the camera's folder synchronously, and asynchronously on a second parser; both
  // must find the expected dates, in the vector and through the listener.
  static void ExpectDates(const std::wstring& folder, int layout, int kind, const Dates& expected) {
    SCOPED_TRACE(platform::WideToUtf8(folder));
    for (const bool asynchronous : {false, true}) {
      indextest::CRecordingListener heard;  // outlives the parser's worker
      auto parser = ParserOf(layout);
      parser->AddListener(&heard);
      Dates dates;
      EXPECT_TRUE(parser->Parse(folder, &dates, asynchronous, kind));
      if (asynchronous) {
        indextest::WaitFor([&] { return heard.Copy(heard.dates).size() >= expected.size(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more may come
        parser->Stop();
      }
      EXPECT_EQ(dates, expected) << asynchronous;
      EXPECT_EQ(heard.Copy(heard.dates), expected) << asynchronous;
    }
  }

  static std::wstring FolderOf(const CRecordTree& tree, const CameraSpec& camera) {
    return camera.folder.empty() ? tree.WideRoot() : tree.WideRoot() + L"/" + platform::Utf8ToWide(camera.folder);
  }

  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"index-dates"};
};


TEST_F(DateListParsers, EveryLayoutGivesTheManifestsDatesOnceInDiscoveryOrder) {
  CRecordTree tree(m_folder / "rec");
  std::vector<CameraSpec> cameras;
  for (int layout = 1; layout <= 3; ++layout) {
    CameraSpec camera{"Cam" + std::to_string(layout), u"cam", "BSIC", layout, {}};
    // Two days with a gap between, many leaves on the first, a recording across midnight.
    camera.AddRecording(Local(2009, 10, 20, 9, 0), Local(2009, 10, 20, 12, 0), 600);
    camera.AddRecording(Local(2009, 10, 23, 23, 40), Local(2009, 10, 24, 0, 20), 600);
    camera.AddRecording(Local(2009, 11, 2, 8, 0), Local(2009, 11, 2, 8, 30), 900, layout == 2);
    tree.Add(camera);
    cameras.push_back(camera);
  }
  const auto manifest = tree.Manifest();
  ASSERT_EQ(manifest.size(), 3u);
  // The native leaf 2330 of the 23rd holds a file ending on the 24th: two dates from one leaf;
  // the 24th's own folder is then known at once.
  EXPECT_EQ(manifest[0].dates, (Dates{L"20091020", L"20091023", L"20091024", L"20091102"}));
  EXPECT_EQ(manifest[1].dates, manifest[0].dates);
  for (std::size_t i = 0; i < 3; ++i) ExpectDates(FolderOf(tree, cameras[i]), cameras[i].layout, 1, manifest[i].dates);
}

TEST_F(DateListParsers, LeavesThatGiveNoDate) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec native{"Native", u"n", "BSIC", 1, {}};
  native.AddFile(FileSpec{0, 0, {}, true, "20091023100000_20091023250000.dat"}, "20091023/1000");  // end hour 25
  native.AddFile(FileSpec{0, 0, {}, true, "20091023100000_20091023100500.DAT"}, "20091024/1000");
  native.AddRecording(Local(2009, 10, 25, 10, 0), Local(2009, 10, 25, 10, 5), 300);
  tree.Add(native);
  ExpectDates(FolderOf(tree, native), 1, 1, {L"20091025"});

  CameraSpec snapshot{"Snap", u"s", "SNAP", 3, {}};
  snapshot.AddFile(FileSpec{Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 1), {}, true, ""}, "2010年/1月5日/10時00分");
  snapshot.AddFile(FileSpec{Local(2010, 1, 6, 10, 0), Local(2010, 1, 6, 10, 1), {}, true, ""}, "2010年/01月06日/10時00分");
  tree.Add(snapshot);
  ExpectDates(FolderOf(tree, snapshot), 3, 3, {L"20100106"});

  // A folder that cannot be read, a missing one and a file counts as holding nothing.
  CameraSpec locked{"Locked", u"l", "BSIC", 1, {}};
  locked.AddRecording(Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 5), 300);
  tree.Add(locked);
  ASSERT_EQ(chmod((tree.Root() / "Locked/20100105").c_str(), 0), 0);
  if (access((tree.Root() / "Locked/20100105").c_str(), R_OK) != 0)  // not when run with privileges
    ExpectDates(FolderOf(tree, locked), 1, 1, {});
  chmod((tree.Root() / "Locked/20100105").c_str(), 0700);
  ExpectDates(tree.WideRoot() + L"/missing", 1, 1, {});
  ExpectDates(tree.WideRoot() + L"/Native/20091025/1000/" + platform::Utf8ToWide(CRecordTree::FileName(native.leaves.back().files[0])), 1, 1, {});
}

TEST_F(DateListParsers, TriggerEventIndexesGiveTheDatesOfTheirEvents) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec trigger{"TriggerEvent/Cam", u"t", "BSIC", 1, {}};
  trigger.AddRecording(Local(2009, 10, 23, 23, 30), Local(2009, 10, 23, 23, 40), 300);
  // One index holds events on two days (the later one first): both dates, in date order.
  trigger.leaves.back().events = std::vector<TriggerEvent>{{Local(2009, 10, 24, 0, 5), 1, 10, 10},
                                                           {Local(2009, 10, 23, 23, 35), 2, 10, 10},
                                                           {Local(2009, 10, 23, 23, 36), 3, 10, 10}};
  trigger.Leaf("20091025/1000");                                             // no file: not examined
  trigger.AddRecording(Local(2009, 10, 26, 10, 0), Local(2009, 10, 26, 10, 5), 300);
  trigger.leaves.back().damagedIndex = true;                                 // unreadable: nothing
  trigger.AddRecording(Local(2009, 10, 27, 10, 0), Local(2009, 10, 27, 10, 5), 300);  // no index
  trigger.AddRecording(Local(2009, 10, 28, 10, 0), Local(2009, 10, 28, 10, 5), 300);
  trigger.leaves.back().events = std::vector<TriggerEvent>{{Local(2009, 10, 28, 10, 1), 0, 5, 5}};
  tree.Add(trigger);
  const Dates expected{L"20091023", L"20091024", L"20091028"};
  EXPECT_EQ(tree.Manifest()[0].dates, expected);
  ExpectDates(FolderOf(tree, trigger), 1, 4, expected);
  // The same tree read by names (another record kind) knows nothing of the events.
  ExpectDates(FolderOf(tree, trigger), 1, 1, {L"20091023", L"20091026", L"20091027", L"20091028"});
  // Without the reader class there are no trigger events, and nothing else changes.
  indextest::UnregisterTriggerEvents();
  ExpectDates(FolderOf(tree, trigger), 1, 4, {});
}

TEST_F(DateListParsers, CancelBeforeAnAsynchronousStartPreventsItAndLaterRequestsRun) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec camera{"Cam", u"c", "BSIC", 2, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 30), 300);
  tree.Add(camera);
  // Many folders before the camera's tree keep a parse busy for seconds.
  for (int i = 0; i < 600; ++i) fs::create_directories(tree.Root() / ("Cam/" + std::to_string(1000 + i)));
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CExportRecordDateListParser parser;
  parser.AddListener(&heard);
  Dates first, second, third;
  parser.Parse(FolderOf(tree, camera), &first, true, 1);
  parser.Cancel();
  // A synchronous request after the cancel runs normally (it waits for a parse still ending).
  auto start = std::chrono::steady_clock::now();
  parser.Parse(FolderOf(tree, camera), &second, false, 1);
  const auto whole = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second, (Dates{L"20091023"}));
  // A running asynchronous parse returns at its next test after Cancel.
  parser.Parse(FolderOf(tree, camera), &third, true, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  parser.Cancel();
  start = std::chrono::steady_clock::now();
  parser.Parse(FolderOf(tree, camera), &second, false, 1);  // waits for the cancelled one
  EXPECT_LT(std::chrono::steady_clock::now() - start, whole + std::chrono::milliseconds(1000));
  parser.Stop();
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(third.empty());
  EXPECT_EQ(second, (Dates{L"20091023", L"20091023"}));
}

// A stray name (month 13, sorting after the good ones) does not hide the leaf's dates.
TEST_F(DateListParsers, StrayNamesDoNotHideTheLeafsDates) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 23, 50), Local(2009, 10, 24, 0, 10), 600);
  camera.AddFile(FileSpec{0, 0, {}, true, "20091323100000_20091323100100.dat"}, "20091023/2330");
  camera.AddFile(FileSpec{0, 0, {}, true, "00000000000000_00000000000000.dat"}, "20091023/2330");
  tree.Add(camera);
  ExpectDates(FolderOf(tree, camera), 1, 1, {L"20091023", L"20091024"});
}

}  // namespace
