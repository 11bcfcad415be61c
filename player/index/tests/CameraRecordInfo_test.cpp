// The record information's selection: notifications, the selected time against date(1),
// camera changes, Reset with its new parsers that keep the listeners, listener bookkeeping,
// and Reset or destruction while a scan runs.
#include "index/CCameraRecordInfo.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "IndexTestSupport.h"
#include "TestFolder.h"
#include "index/CRecordCameraListParser.h"
#include "index/RecordDateListParsers.h"
#include "platform/atl_exception.h"
#include "platform/clock.h"
#include "recordtree/RecordTree.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;

using testzone::DateCommand;

// Five calls contain two exact repeats, so three notifications are expected. The last one shows
// that -1 values reach the listener unchanged.
TEST(CameraRecordInfo, SameSelectionNotifiesOnceAndEveryChangeNotifies) {
  CCameraRecordInfo info;
  indextest::CRecordingListener listener;
  info.AddListener(&listener);
  info.SetSelectedTime(2009, 10, 23, 10, 20, 30, 0);
  info.SetSelectedTime(2009, 10, 23, 10, 20, 30, 0);
  info.SetSelectedTime(2009, 10, 23, 10, 20, 30, 5);  // the fraction alone is a change
  info.SetSelectedTime(2009, 10, 23, 10, 20, 30, 5);
  info.SetSelectedTime(2010, 1, 5, -1, -1, -1, -1);
  EXPECT_EQ(listener.selections, (std::vector<std::vector<int>>{
                                     {2009, 10, 23, 10, 20, 30, 0},
                                     {2009, 10, 23, 10, 20, 30, 5},
                                     {2010, 1, 5, -1, -1, -1, -1}}));
  // The listener is declared after info and is destroyed before it, so it has to be taken out
  // first.
  info.RemoveListener(&listener);
}

// The date command serves as an independent reference for the conversion. The Berlin rows cover
// summer and winter offsets and the last second before the hour that is repeated when summer time
// ends.
TEST(CameraRecordInfo, SelectedTimeAgreesWithTheDateCommandInTwoZones) {
  const struct {
    const char* zone;
    int year, month, day, hour, minute, second;
    const char* text;
  } cases[] = {
      {"Asia/Tokyo", 2010, 1, 5, -1, -1, -1, "2010-01-05 00:00:00"},  // hour -1 gives 00:00
      {"Asia/Tokyo", 2009, 10, 23, 10, 20, 30, "2009-10-23 10:20:30"},
      {"Europe/Berlin", 2009, 7, 15, 12, 0, 0, "2009-07-15 12:00:00"},  // summer time
      {"Europe/Berlin", 2009, 1, 15, 12, 0, 0, "2009-01-15 12:00:00"},
      {"Europe/Berlin", 2009, 10, 25, 1, 59, 59, "2009-10-25 01:59:59"},
  };
  for (const auto& c : cases) {
    // The zone has to stay set until GetSelectedTime has run, because the conversion depends on
    // it; the scope then ends before the next row sets its own.
    testzone::CScopedZone zone(c.zone);
    CCameraRecordInfo info;
    info.SetSelectedTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0);
    EXPECT_EQ(info.GetSelectedTime(), DateCommand(c.zone, c.text)) << c.zone << " " << c.text;
  }
}

// Separates two outcomes: a date with a zero month or year counts as no selection and gives 0,
// while values out of range throw. All rows use one info object, so a failing row must not spoil
// the next.
TEST(CameraRecordInfo, IncompleteAndOutOfRangeSelections) {
  testzone::CScopedZone zone("Asia/Tokyo");
  CCameraRecordInfo info;
  EXPECT_EQ(info.GetSelectedTime(), 0) << "nothing selected";
  const struct {
    int year, month, day, hour;
    std::int64_t time;       // when no failure
    HRESULT failure;
  } cases[] = {
      {2009, 0, 23, 10, 0, S_OK},  // an incomplete date is no selection
      {0, 10, 23, 10, 0, S_OK},
      {2009, 13, 23, 10, 0, E_FAIL},
      {2009, 10, 32, 10, 0, E_FAIL},
      {2009, 10, 23, 24, 0, E_FAIL},
      {1899, 10, 23, 10, 0, E_FAIL},
      {3001, 1, 1, 10, 0, E_INVALIDARG},  // past the last time the clock holds
  };
  for (const auto& c : cases) {
    // Setting a bad time does not throw here; the failure is expected from GetSelectedTime.
    info.SetSelectedTime(c.year, c.month, c.day, c.hour, 0, 0, 0);
    if (c.failure == S_OK) {
      EXPECT_EQ(info.GetSelectedTime(), c.time) << c.year << "-" << c.month;
      continue;
    }
    try {
      info.GetSelectedTime();
      // Reached only when the call above did not throw.
      ADD_FAILURE() << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
    } catch (const ATL::CAtlException& e) {
      EXPECT_EQ(e.Result(), c.failure) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
    }
  }
}

// The moved entry differs only in camera folder and layout and must pass as the same camera; the
// other differs only in record kind and must count as new.
TEST(CameraRecordInfo, SelectCameraComparesNumberNameRootAndKindOnly) {
  CCameraRecordInfo info;
  indextest::CRecordingListener listener;
  info.AddListener(&listener);
  const CameraRecordEntry camera{1, L"cam", L"/rec", L"/rec/cam", 1, 1};
  info.SelectCamera(camera);
  CameraRecordEntry moved = camera;
  moved.cameraFolder = L"/rec/elsewhere";
  moved.folderLayout = 2;
  info.SelectCamera(moved);  // no change
  CameraRecordEntry other = camera;
  other.recordKind = 2;
  info.SelectCamera(other);
  // Three selections leave two entries, and moved is not among them.
  EXPECT_EQ(listener.selected, (std::vector<CameraRecordEntry>{camera, other}));
  info.SetSelectedTime(2009, 10, 23, 10, 0, 0, 0);
  // Goes back from other to camera, which is a real change, to show that changing cameras leaves
  // the time alone.
  info.SelectCamera(camera);
  EXPECT_NE(info.GetSelectedTime(), 0) << "the selected time stays";
  info.RemoveListener(&listener);
}

// Listeners are added once, before Reset, and the parsers are then run directly. What arrives
// afterwards can only come through the new parsers having taken over the listeners.
TEST(CameraRecordInfo, ResetClearsTheSelectionAndItsNewParsersKeepTheListeners) {
  indextest::RegisterReaders();
  testzone::CScopedZone zone("Asia/Tokyo");
  KestraTest::CTestFolder folder("index-info-reset");
  recordtree::CRecordTree tree(folder / "rec");
  recordtree::CameraSpec camera{"Cam", u"cam", "BSIC", 1, {}};
  std::tm fields = platform::LocalFields(2009, 10, 23, 10, 0);
  // Ten o'clock on 23 October in Tokyo, the base for the expected times below.
  const std::int64_t t = platform::MakeTime64(&fields);
  camera.AddRecording(t, t + 600, 300);
  tree.Add(camera);

  CCameraRecordInfo info;
  indextest::CRecordingListener listener, twice;
  info.AddListener(&listener);
  info.AddListener(&twice);
  info.AddListener(&twice);
  info.RemoveListener(&twice);  // added twice, removed once: gone
  info.SetSelectedTime(2009, 10, 23, 10, 20, 30, 7);
  info.SelectCamera(CameraRecordEntry{1, L"cam", tree.WideRoot(), tree.WideRoot() + L"/Cam", 1, 1});
  // The parsers from before Reset are kept for comparison, since Reset has to put new ones in
  // their place.
  const auto oldCameras = info.CameraListParser();
  const auto oldDates = info.NativeDateListParser();
  info.Reset();
  EXPECT_EQ(listener.cleared, 1);
  EXPECT_EQ(info.GetSelectedTime(), 0);
  ASSERT_NE(info.CameraListParser(), oldCameras);
  ASSERT_NE(info.NativeDateListParser(), oldDates);
  EXPECT_NE(info.ExportDateListParser(), nullptr);
  EXPECT_NE(info.SnapDateListParser(), nullptr);
  // The selected camera was cleared: selecting the same one again is a change.
  info.SelectCamera(CameraRecordEntry{1, L"cam", tree.WideRoot(), tree.WideRoot() + L"/Cam", 1, 1});
  // One notification came before Reset and one after it; without the clearing, the second call
  // would be a repeat and the count would stay at 1.
  EXPECT_EQ(listener.Copy(listener.selected).size(), 2u);
  // Minute, second and fraction were kept: a new date and hour with them change nothing else.
  info.SetSelectedTime(2009, 10, 24, 11, 20, 30, 7);
  // One day and one hour after t is 11:00 on the 24th, and 20 minutes 30 seconds more give
  // 11:20:30. Tokyo has no summer time, so the day is exactly 86400 seconds.
  EXPECT_EQ(info.GetSelectedTime(), t + 86400 + 3600 + 20 * 60 + 30);

  std::vector<CameraRecordEntry> cameras;
  std::vector<std::wstring> dates;
  info.CameraListParser()->Parse(tree.WideRoot(), &cameras, false);
  info.NativeDateListParser()->Parse(tree.WideRoot() + L"/Cam", &dates, false, 1);
  EXPECT_EQ(listener.Copy(listener.cameras).size(), 1u);
  EXPECT_EQ(listener.Copy(listener.dates), (std::vector<std::wstring>{L"20091023"}));
  // The listener that was added twice and removed once must have heard nothing, neither from the
  // new parsers nor from the selection made before Reset.
  EXPECT_TRUE(twice.Copy(twice.cameras).empty());
  EXPECT_TRUE(twice.Copy(twice.dates).empty());
  EXPECT_TRUE(twice.selections.empty());
  info.RemoveListener(&listener);
  info.CameraListParser()->Parse(tree.WideRoot(), &cameras, false);
  // The last scan finds the camera again, but the count stays at 1 because removal also reaches
  // the parsers created by Reset.
  EXPECT_EQ(listener.Copy(listener.cameras).size(), 1u);
}

// Has no expectations on results: it passes when resetting, cancelling and destroying in the
// middle of a scan neither hang nor crash.
TEST(CameraRecordInfo, ResetAndDestructionWhileScansRun) {
  indextest::RegisterReaders();
  testzone::CScopedZone zone("Asia/Tokyo");
  KestraTest::CTestFolder folder("index-info-busy");
  recordtree::CRecordTree tree(folder / "rec");
  // The empty folders sort before zCam and keep the scans busy while the calls below arrive.
  for (int i = 0; i < 400; ++i) fs::create_directories(tree.Root() / ("a" + std::to_string(1000 + i)));
  std::tm fields = platform::LocalFields(2009, 10, 23, 10, 0);
  const std::int64_t t = platform::MakeTime64(&fields);
  recordtree::CameraSpec camera{"zCam", u"cam", "BSIC", 1, {}};
  camera.AddRecording(t, t + 600, 300);
  tree.Add(camera);
  // The rounds wait 0, 20 and 40 ms to meet the scans at different points. Rounds 0 and 2 reset;
  // round 1 keeps the first parsers up to the destructor.
  for (int round = 0; round < 3; ++round) {
    std::vector<CameraRecordEntry> cameras;  // outlive the parsers that fill them
    std::vector<std::wstring> dates;
    indextest::CRecordingListener listener;
    CCameraRecordInfo info;
    info.AddListener(&listener);
    info.CameraListParser()->Parse(tree.WideRoot(), &cameras, true);
    info.NativeDateListParser()->Parse(tree.WideRoot(), &dates, true, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    if (round != 1) info.Reset();
    info.NativeDateListParser()->Cancel();
    // A new request straight after Cancel has to wait until the cancelled walk has let go; the
    // second Cancel may then meet it waiting, running or finished.
    info.NativeDateListParser()->Parse(tree.WideRoot() + L"/zCam", &dates, true, 1);
    info.NativeDateListParser()->Cancel();
    info.RemoveListener(&listener);
  }  // destroyed while parses may run: every worker is joined
}

}  // namespace
