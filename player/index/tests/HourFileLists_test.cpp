// The record information's hour file lists on a generated multi-day tree: the previous and
// next recorded hours, the folder and file lists of an hour and minute, the trigger-event
// window and its file list, the caches and their bounds, and a parser held at its worker's
// suspend gate.
#include "index/CCameraRecordInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "IndexTestSupport.h"
#include "TestFolder.h"
#include "index/CRecordFileParser.h"
#include "index/CRecordTimeListParser.h"
#include "base/CUseComWorkerThread.h"
#include "platform/atl_exception.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "recordtree/RecordTree.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recordtree::CameraSpec;
using recordtree::CRecordTree;
using recordtree::FileSpec;
using recordtree::TriggerEvent;
using Clock = std::chrono::steady_clock;
using HourPair = CCameraRecordInfo::HourPair;

using testzone::Local;

FileSpec File(std::int64_t begin, std::int64_t end) { return FileSpec{begin, end, {}, true, ""}; }

// Begins of a list, as local "hh:mm" texts with the folder's last name: easy to read on failure.
std::vector<std::string> Spans(const std::vector<RecordFileEntry>& list) {
  std::vector<std::string> spans;
  for (const RecordFileEntry& entry : list) {
    std::tm b{}, e{};
    platform::LocalTime64(entry.begin, &b);
    platform::LocalTime64(entry.end, &e);
    char text[64];
    std::snprintf(text, sizeof text, "%02d %02d:%02d-%02d:%02d", b.tm_mday, b.tm_hour, b.tm_min, e.tm_hour, e.tm_min);
    spans.push_back(text);
  }
  return spans;
}

class HourFileLists : public ::testing::Test {
 protected:
  void SetUp() override {
    indextest::RegisterReaders();
    // Continuous recording in 5-minute files: the 22nd from 22:00 with a file across midnight,
    // the 23rd at 00:00-00:30, 08:00-09:00 and 12:00-12:55, nothing on the 24th, the 25th at
    // 10:00-10:30 (and a stray leaf folder "9999").
    CameraSpec camera{"Cam", u"cam", "BSIC", 1, {}};
    camera.AddRecording(Local(2009, 10, 22, 22, 0), Local(2009, 10, 22, 23, 55), 300);
    camera.AddFile(File(Local(2009, 10, 22, 23, 58), Local(2009, 10, 23, 0, 3)), "20091022/2330");
    camera.AddRecording(Local(2009, 10, 23, 0, 0), Local(2009, 10, 23, 0, 30), 300);
    camera.AddRecording(Local(2009, 10, 23, 8, 0), Local(2009, 10, 23, 9, 0), 300);
    camera.AddRecording(Local(2009, 10, 23, 12, 0), Local(2009, 10, 23, 12, 55), 300);
    camera.AddRecording(Local(2009, 10, 25, 10, 0), Local(2009, 10, 25, 10, 30), 300);
    camera.AddFile(File(Local(2009, 10, 25, 10, 31), Local(2009, 10, 25, 10, 32)), "20091025/9999");
    m_tree.Add(camera);
    m_camera = CameraRecordEntry{1, L"cam", m_tree.WideRoot(), m_tree.WideRoot() + L"/Cam", 1, 1};
  }

  void Select(CCameraRecordInfo& info, const CameraRecordEntry& camera) {
    info.SelectCamera(camera);
    info.GetDateList(camera, false);
  }

  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"index-hours"};
  CRecordTree m_tree{m_folder / "rec"};
  CameraRecordEntry m_camera;
};

TEST_F(HourFileLists, PreviousAndNextRecordedHours) {
  CCameraRecordInfo info;
  EXPECT_EQ(info.FindPrevHour(), HourPair()) << "no selection";
  EXPECT_TRUE(info.GetPrevHourFileList().empty());
  Select(info, m_camera);
  const struct {
    int day, hour, minute;
    HourPair prev, next;
  } cases[] = {
      // Between 08 and 12 the previous hour comes from the previous date, not 08; the next one
      // from the next date.
      {23, 10, 20, {L"20091022", L"23"}, {L"20091025", L"10"}},
      {23, 13, 10, {L"20091023", L"12"}, {L"20091025", L"10"}},  // after the last recording
      {23, 0, 10, {L"20091022", L"23"}, {L"20091023", L"08"}},
      {23, 8, 10, {L"20091023", L"00"}, {L"20091023", L"09"}},   // 08:55-09:00 stamps hour 09
      {22, 22, 10, {L"", L""}, {L"20091022", L"23"}},            // the first recorded hour
      {25, 10, 10, {L"20091023", L"12"}, {L"", L""}},            // the last one
  };
  for (const auto& c : cases) {
    info.SetSelectedTime(2009, 10, c.day, c.hour, c.minute, 0, 0);
    EXPECT_EQ(info.FindPrevHour(), c.prev) << c.day << " " << c.hour;
    EXPECT_EQ(info.FindNextHour(), c.next) << c.day << " " << c.hour;
  }
}

TEST_F(HourFileLists, FolderAndFileListsOfHoursAndMinutes) {
  CCameraRecordInfo info;
  Select(info, m_camera);
  info.SetSelectedTime(2009, 10, 23, 0, 10, 0, 0);
  const std::wstring cam = m_camera.cameraFolder;
  // Hour 00 includes the previous date's last leaf, whose last stamp lies after midnight.
  EXPECT_EQ(info.BuildHourFolderList(2009, 10, 23, 0),
            (std::vector<std::wstring>{cam + L"/20091022/2330", cam + L"/20091023/0000"}));
  EXPECT_EQ(Spans(info.GetFileList(2009, 10, 23, 0, -1, false)),
            (std::vector<std::string>{"22 23:58-00:03", "23 00:00-00:05", "23 00:05-00:10", "23 00:10-00:15",
                                      "23 00:15-00:20", "23 00:20-00:25", "23 00:25-00:30"}));
  EXPECT_EQ(Spans(info.GetPrevHourFileList()).size(), 12u) << "22:00-23:55 reach into hour 23 from 2300 and 2330";
  EXPECT_EQ(Spans(info.GetNextHourFileList()).front(), "23 08:00-08:05");
  EXPECT_EQ(info.GetSelectedHourFileList(false).size(), 7u);
  // A continuous recording's minutes go by fives; the end is exclusive, so a file ending at
  // 10:05:00 is not in minute 5, on the first call as on a repeated one.
  info.SetSelectedTime(2009, 10, 25, 10, 10, 0, 0);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(Spans(info.GetFileList(2009, 10, 25, 10, 5, false)), (std::vector<std::string>{"25 10:05-10:10"})) << call;
    EXPECT_EQ(Spans(info.GetFileList(2009, 10, 25, 10, 3, false)), (std::vector<std::string>{})) << call;
    EXPECT_EQ(Spans(info.GetFileList(2009, 10, 25, 10, 0, false)), (std::vector<std::string>{"25 10:00-10:05"})) << call;
  }
  // The stray leaf folder "9999" lies in no hour: the hour is read without it.
  EXPECT_EQ(info.GetFileList(2009, 10, 25, 10, -1, false).size(), 6u);
  // Arguments that name no hour give empty lists; fields out of range fail.
  EXPECT_TRUE(info.GetFileList(0, 10, 25, 10, -1, false).empty());
  EXPECT_TRUE(info.GetFileList(2009, 10, 25, -1, -1, false).empty());
  try {
    info.GetFileList(2009, 13, 25, 10, -1, false);
    ADD_FAILURE() << "month 13";
  } catch (const ATL::CAtlException& e) {
    EXPECT_EQ(e.Result(), E_FAIL);
  }
}

TEST_F(HourFileLists, AStalledParserGivesEmptyListsAfterItsBoundedWaits) {
  CCameraRecordInfo info;
  Select(info, m_camera);
  info.SetSelectedTime(2009, 10, 23, 8, 10, 0, 0);
  info.BuildHourFolderList(2009, 10, 23, 8);  // time lists read before the stall
  info.FileParser()->GetWorker().Suspend();
  auto start = Clock::now();
  EXPECT_TRUE(info.GetFileList(2009, 10, 23, 8, -1, false).empty());
  auto waited = Clock::now() - start;
  // Bounded: 300 ms and twenty of 100 ms; the upper bounds leave a loaded machine's late
  // wake-ups room and still tell the wait from a second one.
  EXPECT_GE(waited, 2070ms);
  EXPECT_LE(waited, 3500ms);
  start = Clock::now();
  std::int64_t begin = 0, end = 0;
  EXPECT_TRUE(info.GetTriggerFileList(2009, 10, 23, 8, 10, 0, false, begin, end).empty());
  waited = Clock::now() - start;
  EXPECT_GE(waited, 9270ms);
  EXPECT_LE(waited, 13500ms);
  info.FileParser()->GetWorker().Resume();
  ASSERT_TRUE(indextest::WaitFor([&] {
    return info.FileParser()->IsDone(m_tree.WideRoot() + L"/20091023/08", 0, 0, 0, 0, 0);
  }));
  start = Clock::now();
  EXPECT_EQ(info.GetFileList(2009, 10, 23, 8, -1, false).size(), 12u);
  EXPECT_LT(Clock::now() - start, 150ms) << "one check of a finished job, no first wait";
}

// The selected hour tells a list that came back whole, with files or none, from one whose parse
// did not finish in time.
TEST_F(HourFileLists, TheSelectedHourTellsWhetherItsListCameBackWhole) {
  CCameraRecordInfo info;
  Select(info, m_camera);
  std::int64_t listed = 0;
  info.SetSelectedTime(2009, 10, 23, 0, 10, 0, 0);
  EXPECT_EQ(info.GetSelectedHourFileList(&listed).size(), 7u);
  EXPECT_EQ(listed, info.GetSelectedTime());
  info.SetSelectedTime(2009, 10, 23, 10, 20, 0, 0);  // nothing recorded in hour 10
  EXPECT_TRUE(info.GetSelectedHourFileList(&listed).empty());
  EXPECT_EQ(listed, info.GetSelectedTime());

  info.SetSelectedTime(2009, 10, 23, 12, 10, 0, 0);
  info.GetPrevHourFileList();  // the neighbours listed before the stall
  info.GetNextHourFileList();
  info.BuildHourFolderList(2009, 10, 23, 12);
  info.FileParser()->GetWorker().Suspend();
  EXPECT_TRUE(info.GetSelectedHourFileList(&listed).empty());
  EXPECT_EQ(listed, -1);
  info.FileParser()->GetWorker().Resume();
  ASSERT_TRUE(indextest::WaitFor([&] {
    return info.FileParser()->IsDone(m_tree.WideRoot() + L"/20091023/12", 0, 0, 0, 0, 0);
  }));
  EXPECT_EQ(info.GetSelectedHourFileList(&listed).size(), 11u);
  EXPECT_EQ(listed, info.GetSelectedTime());
}

TEST_F(HourFileLists, NoWaitRequestsQueueTheirJobs) {
  CCameraRecordInfo info;
  Select(info, m_camera);
  info.SetSelectedTime(2009, 10, 23, 12, 10, 0, 0);
  std::vector<TimeListEntry> times;
  info.GetTimeList(times, true);
  EXPECT_TRUE(times.empty());
  ASSERT_TRUE(indextest::WaitFor([&] { return info.TimeListParser()->IsDone(m_camera.cameraFolder + L"/20091023"); }));
  info.GetTimeList(times, false);
  EXPECT_EQ(times.size(), 10u);
  EXPECT_TRUE(info.GetFileList(2009, 10, 23, 12, -1, true).empty());
  ASSERT_TRUE(indextest::WaitFor([&] { return info.FileParser()->IsDone(m_tree.WideRoot() + L"/20091023/12", 0, 0, 0, 0, 0); }));
  EXPECT_EQ(info.GetFileList(2009, 10, 23, 12, -1, false).size(), 11u);
}

TEST_F(HourFileLists, TimeListCacheOneJobPerDateAndTheEleventhDateEvictsTheFirst) {
  CameraSpec many{"Many", u"many", "BSIC", 1, {}};
  for (int day = 1; day <= 12; ++day) many.AddRecording(Local(2009, 11, day, 10, 0), Local(2009, 11, day, 10, 5), 300);
  m_tree.Add(many);
  const CameraRecordEntry camera{2, L"many", m_tree.WideRoot(), m_tree.WideRoot() + L"/Many", 1, 1};
  CCameraRecordInfo info;
  indextest::CRecordingListener heard;
  info.AddListener(&heard);
  Select(info, camera);
  auto reportsOf = [&](int day) {
    wchar_t date[16];
    std::swprintf(date, 16, L"200911%02d 1000", day);
    const auto times = heard.Copy(heard.times);
    return std::count(times.begin(), times.end(), std::wstring(date));
  };
  std::vector<TimeListEntry> times;
  for (int day = 1; day <= 11; ++day) {
    info.SetSelectedTime(2009, 11, day, 10, 0, 0, 0);
    info.GetTimeList(times, false);
    if (day == 1) info.GetTimeList(times, false);  // a second call makes no second job
  }
  EXPECT_EQ(reportsOf(1), 1);
  // The eleventh date evicted the first and only it.
  for (int day : {2, 1}) {
    info.SetSelectedTime(2009, 11, day, 10, 0, 0, 0);
    info.GetTimeList(times, false);
    EXPECT_EQ(times.size(), 2u);
  }
  EXPECT_EQ(reportsOf(1), 2);
  EXPECT_EQ(reportsOf(2), 1);
  info.RemoveListener(&heard);
}

TEST_F(HourFileLists, AnEvictedTimeListStillOwnedByItsRunningJob) {
  // Day 1's folder keeps its job busy; the waiting request of the twelfth date evicts day 1's
  // cached list while its job still has to fill it.
  CameraSpec many{"Many", u"many", "BSIC", 1, {}};
  for (int day = 1; day <= 12; ++day) many.AddRecording(Local(2009, 11, day, 10, 0), Local(2009, 11, day, 10, 5), 300);
  m_tree.Add(many);
  for (int i = 0; i < 400; ++i) fs::create_directories(m_tree.Root() / ("Many/20091101/" + std::to_string(2000 + i)));
  const CameraRecordEntry camera{2, L"many", m_tree.WideRoot(), m_tree.WideRoot() + L"/Many", 1, 1};
  CCameraRecordInfo info;
  Select(info, camera);
  std::vector<TimeListEntry> times;
  info.TimeListParser()->GetWorker().Suspend();  // all eleven queue; the newest is served first
  for (int day = 1; day <= 11; ++day) {
    info.SetSelectedTime(2009, 11, day, 10, 0, 0, 0);
    info.GetTimeList(times, true);
  }
  info.TimeListParser()->GetWorker().Resume();
  info.SetSelectedTime(2009, 11, 12, 10, 0, 0, 0);
  info.GetTimeList(times, false);  // evicts day 1 while its job is still queued
  EXPECT_FALSE(info.TimeListParser()->IsDone(camera.cameraFolder + L"/20091101"));
  ASSERT_TRUE(indextest::WaitFor([&] { return info.TimeListParser()->IsDone(camera.cameraFolder + L"/20091101"); }));
  info.SetSelectedTime(2009, 11, 1, 10, 0, 0, 0);
  info.GetTimeList(times, false);  // a new job for the evicted date
  EXPECT_EQ(times.size(), 2u);
}

TEST_F(HourFileLists, PruningNeedsFourKeysAndBothNeighbourKeys) {
  const std::wstring root = m_tree.WideRoot();
  auto noticesOf = [](indextest::CRecordingListener& heard, const std::wstring& key) {
    const auto files = heard.Copy(heard.files);
    return std::count_if(files.begin(), files.end(), [&](const RecordFileEntry& e) { return e.path == key; });
  };
  for (const bool four : {false, true}) {
    CCameraRecordInfo info;
    indextest::CRecordingListener heard;
    info.AddListener(&heard);
    Select(info, m_camera);
    info.SetSelectedTime(2009, 10, 23, 12, 10, 0, 0);
    info.GetFileList(2009, 10, 22, 23, -1, false);
    info.GetFileList(2009, 10, 23, 0, -1, false);
    info.GetFileList(2009, 10, 23, 12, -1, false);
    if (four) info.GetFileList(2009, 10, 25, 10, -1, false);
    // At 08:10 the neighbours are 00 (requested) and 09 (not): only keys below 00 go.
    info.SetSelectedTime(2009, 10, 23, 8, 10, 0, 0);
    info.GetFileList(2009, 10, 22, 23, -1, false);
    info.GetFileList(2009, 10, 25, 10, -1, false);
    ASSERT_TRUE(indextest::WaitFor([&] { return noticesOf(heard, root + L"/20091022/23") == (four ? 2 : 1); }))
        << four;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(noticesOf(heard, root + L"/20091022/23"), four ? 2 : 1) << four;
    EXPECT_EQ(noticesOf(heard, root + L"/20091025/10"), 1) << four;
    info.RemoveListener(&heard);
  }
}

TEST_F(HourFileLists, ListenersRegisteredBeforeResetHearTheNewParsers) {
  CCameraRecordInfo info;
  indextest::CRecordingListener heard;
  info.AddListener(&heard);
  info.Reset();
  EXPECT_EQ(info.GetCameraList(m_tree.WideRoot(), false).size(), 1u);
  EXPECT_EQ(info.GetCameraList(L"/elsewhere", false).size(), 1u) << "a list that holds cameras is kept";
  Select(info, m_camera);
  info.SetSelectedTime(2009, 10, 23, 12, 10, 0, 0);
  EXPECT_EQ(info.GetFileList(2009, 10, 23, 12, -1, false).size(), 11u);
  CameraRecordEntry exported = m_camera;
  exported.folderLayout = 2;
  info.GetDateList(exported, false);  // the export parser finds nothing in a native tree
  // The notices follow the done marks the calls waited for.
  EXPECT_TRUE(indextest::WaitFor([&] {
    return !heard.Copy(heard.cameras).empty() && heard.Copy(heard.dates).size() >= 3 && !heard.Copy(heard.times).empty() &&
           !heard.Copy(heard.files).empty();
  }));
  EXPECT_EQ(heard.Copy(heard.cameras).size(), 1u);
  EXPECT_EQ(heard.Copy(heard.dates).size(), 3u);
  EXPECT_FALSE(heard.Copy(heard.times).empty());
  EXPECT_EQ(heard.Copy(heard.files).size(), 1u);
  info.RemoveListener(&heard);
}

class TriggerEventHours : public HourFileLists {
 protected:
  void AddTriggerCamera() {
    CameraSpec camera{"TriggerEvent/TCam", u"t", "BSIC", 1, {}};
    camera.AddRecording(Local(2009, 10, 23, 9, 0), Local(2009, 10, 23, 12, 0), 300);
    camera.Leaf("20091023/1000").events = std::vector<TriggerEvent>{
        {Local(2009, 10, 23, 10, 2, 3), 125, 90, -120}, {Local(2009, 10, 23, 10, 20, 0), 0, 2000000000, 5}};
    camera.Leaf("20091023/1030").events = std::vector<TriggerEvent>{{Local(2009, 10, 23, 10, 58, 0), 0, 300, 600}};
    m_tree.Add(camera);
    m_trigger = CameraRecordEntry{2, L"t", m_tree.WideRoot(), m_tree.WideRoot() + L"/TriggerEvent/TCam", 4, 1};
  }
  CameraRecordEntry m_trigger;
};

TEST_F(TriggerEventHours, WindowsAndTheirFileLists) {
  AddTriggerCamera();
  CCameraRecordInfo info;
  Select(info, m_trigger);
  info.SetSelectedTime(2009, 10, 23, 10, 2, 3, 0);
  const std::int64_t t = Local(2009, 10, 23, 10, 2, 3);
  std::int64_t begin = 0, end = 0;
  ASSERT_TRUE(info.FindTriggerEventWindow(2009, 10, 23, 10, 2, 3, begin, end));
  EXPECT_EQ(begin, t - 90);
  EXPECT_EQ(end, t + 120);
  begin = end = 0;
  EXPECT_EQ(Spans(info.GetTriggerFileList(2009, 10, 23, 10, 2, 3, false, begin, end)),
            (std::vector<std::string>{"23 10:00-10:05"}));
  // A window across the hour walks both hours.
  begin = end = 0;
  EXPECT_EQ(Spans(info.GetTriggerFileList(2009, 10, 23, 10, 58, 0, false, begin, end)),
            (std::vector<std::string>{"23 10:50-10:55", "23 10:55-11:00", "23 11:00-11:05", "23 11:05-11:10"}));
  EXPECT_EQ(end - begin, 900);
  // A damaged record (pre 2,000,000,000 seconds) is no event: the window stays and the list
  // comes at once.
  begin = end = 7;
  EXPECT_FALSE(info.FindTriggerEventWindow(2009, 10, 23, 10, 20, 0, begin, end));
  EXPECT_EQ(begin, 7);
  begin = end = 0;
  const auto start = Clock::now();
  EXPECT_TRUE(info.GetTriggerFileList(2009, 10, 23, 10, 20, 0, false, begin, end).empty());
  EXPECT_LT(Clock::now() - start, 2s);
  // The selected event widens the neighbouring hours' lists; the selected hour's list is its own.
  EXPECT_EQ(info.GetSelectedTriggerHourFileList(false).size(), 14u) << "12 files and 2 sound events";
  EXPECT_FALSE(info.GetNextTriggerHourFileList().empty());
}

// A listener that reads an hour's file list when told of its job, as the record selector does,
// runs on the record-file parser's own worker: it must not wait there for a job that only this
// worker could run. The trigger-event job of hour 10 keeps its list in the trigger cache, so
// the hour's plain list is not known at the first notice.
TEST_F(TriggerEventHours, AListAskedOnTheParsersOwnWorkerDoesNotWait) {
  AddTriggerCamera();
  CCameraRecordInfo info;
  Select(info, m_trigger);
  info.SetSelectedTime(2009, 10, 23, 10, 2, 3, 0);
  info.BuildHourFolderList(2009, 10, 23, 9);  // the time lists, read before
  info.BuildHourFolderList(2009, 10, 23, 10);
  const std::wstring hourKey = m_tree.WideRoot() + L"/20091023/10";
  struct CAsker : CCameraRecordInfo::IParserListener {
    CCameraRecordInfo* info = nullptr;
    std::wstring key;
    platform::CEvent* firstNotice = nullptr;
    std::mutex mutex;
    std::vector<std::pair<Clock::duration, std::size_t>> answers;  // time taken, list size
    void OnCameraFound(CameraRecordEntry) override {}
    void OnDateFound(std::wstring) override {}
    void OnTimeFound(std::wstring, std::wstring) override {}
    void OnFileFound(RecordFileEntry entry) override {
      if (entry.path != key) return;
      firstNotice->Set();  // the player's request goes out now, while this worker is here
      const auto start = Clock::now();
      const std::size_t size = info->GetFileList(2009, 10, 23, 10, -1, false).size();
      std::lock_guard<std::mutex> held(mutex);
      answers.emplace_back(Clock::now() - start, size);
    }
    void OnCameraSelected(CameraRecordEntry) override {}
    void OnDateTimeSelected(int, int, int, int, int, int, int) override {}
    void OnSelectionCleared() override {}
    std::vector<std::pair<Clock::duration, std::size_t>> Answers() {
      std::lock_guard<std::mutex> held(mutex);
      return answers;
    }
  } asker;
  const std::unique_ptr<platform::CEvent> firstNotice = platform::CreateEvent(true, false);
  asker.info = &info;
  asker.key = hourKey;
  asker.firstNotice = firstNotice.get();
  info.AddListener(&asker);
  std::size_t playerList = 0;
  Clock::duration playerWait{};
  std::thread player([&] {
    if (platform::WaitForSingleObject(firstNotice.get(), 20000) != platform::WAIT_OBJECT_0) return;
    const auto start = Clock::now();
    playerList = info.GetFileList(2009, 10, 23, 9, -1, false).size();
    playerWait = Clock::now() - start;
  });
  std::int64_t begin = 0, end = 0;
  info.GetTriggerFileList(2009, 10, 23, 10, 2, 3, true, begin, end);  // queues the trigger job of hour 10
  const bool listed = indextest::WaitFor([&] {
    const auto answers = asker.Answers();
    return !answers.empty() && answers.back().second > 0;
  });
  player.join();
  info.RemoveListener(&asker);
  ASSERT_TRUE(listed) << "the follow-up job's notice finds the hour done";
  const auto answers = asker.Answers();
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.front().second, 0u) << "the hour was not done at the trigger job's notice";
  EXPECT_LT(answers.front().first, 250ms) << "no wait on the worker (its first pause is 300 ms)";
  EXPECT_EQ(answers.back().second, 14u) << "12 files and 2 events of hour 10";
  EXPECT_GT(playerList, 0u) << "the player's hour was served within its own wait";
  EXPECT_EQ(playerList, info.GetFileList(2009, 10, 23, 9, -1, false).size());
  EXPECT_LT(playerWait, 3500ms);  // within its bounded wait (2.3 s), with room for late wake-ups
}

// A leaf of one-minute files with one month-13 name among them: its hour still lists every good
// file, and the hours around it are found.
TEST_F(HourFileLists, AStrayNameDoesNotHideItsLeaf) {
  CameraSpec camera{"Stray", u"stray", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 14, 0), Local(2009, 10, 23, 14, 10), 60);
  camera.AddFile(FileSpec{0, 0, {}, true, "20091323140500_20091323140600.dat"}, "20091023/1400");
  m_tree.Add(camera);
  const CameraRecordEntry stray{2, L"stray", m_tree.WideRoot(), m_tree.WideRoot() + L"/Stray", 1, 1};
  CCameraRecordInfo info;
  Select(info, stray);
  info.SetSelectedTime(2009, 10, 23, 14, 5, 0, 0);
  EXPECT_EQ(info.BuildHourFolderList(2009, 10, 23, 14), (std::vector<std::wstring>{stray.cameraFolder + L"/20091023/1400"}));
  const std::vector<RecordFileEntry> files = info.GetFileList(2009, 10, 23, 14, -1, false);
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(Spans(files).front(), "23 14:00-14:01");
  EXPECT_EQ(Spans(files).back(), "23 14:09-14:10");
  EXPECT_EQ(info.GetSelectedHourFileList(false).size(), 10u);
}

}  // namespace
