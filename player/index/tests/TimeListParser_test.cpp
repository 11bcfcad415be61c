// The time-list parser: newest job first, a repeated request keeping the first job's vector,
// first and last stamps of leaf folders, trigger-event minutes and silent stamps, IsDone and
// Cancel.
#include "index/CRecordTimeListParser.h"

#include <gtest/gtest.h>

#include "IndexTestSupport.h"
#include "TestFolder.h"
#include "base/CUseComWorkerThread.h"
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
using Job = std::shared_ptr<CRecordTimeListParser::JOB_ITEM>;

using testzone::Local;

Job MakeJob(const std::wstring& folder) {
  auto job = std::make_shared<CRecordTimeListParser::JOB_ITEM>();
  job->folder = folder;
  job->results = std::make_shared<std::vector<TimeListEntry>>();
  return job;
}

class TimeListParser : public ::testing::Test {
 protected:
  void SetUp() override { indextest::RegisterReaders(); }
  std::wstring Folder(const std::string& relative) const { return m_tree.WideRoot() + L"/" + platform::Utf8ToWide(relative); }
  bool WaitDone(CRecordTimeListParser& parser, const std::vector<Job>& jobs) {
    return indextest::WaitFor([&] {
      for (const Job& job : jobs)
        if (!parser.IsDone(job->folder)) return false;
      return true;
    });
  }
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"index-times"};
  CRecordTree m_tree{m_folder / "rec"};
};

TEST_F(TimeListParser, LeafFoldersGiveTheirFirstAndLastStamps) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 29, 59), 600);
  camera.AddRecording(Local(2009, 10, 23, 11, 0), Local(2009, 10, 23, 11, 20), 600, true);  // long names
  m_tree.Add(camera);
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordTimeListParser parser;
  parser.AddListener(&heard);
  const Job job = MakeJob(Folder("Cam/20091023"));
  EXPECT_TRUE(parser.IsDone(job->folder)) << "never requested";
  parser.Request(job, 1);
  ASSERT_TRUE(WaitDone(parser, {job}));
  const std::wstring leaf10 = Folder("Cam/20091023/1000"), leaf11 = Folder("Cam/20091023/1100");
  // The 48-character names give their third stamps: the middle of each ten-minute file.
  EXPECT_EQ(*job->results, (std::vector<TimeListEntry>{{leaf10, L"20091023100000"}, {leaf10, L"20091023102959"},
                                                       {leaf11, L"20091023110500"}, {leaf11, L"20091023111500"}}));
  EXPECT_EQ(heard.Copy(heard.times),
            (std::vector<std::wstring>{L"20091023 1000", L"20091023 1029", L"20091023 1105", L"20091023 1115"}));
}

TEST_F(TimeListParser, TriggerEventLeavesGiveTheirEventMinutesOrSilentStamps) {
  CameraSpec camera{"TriggerEvent/Cam", u"t", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 20), 600);
  camera.leaves.back().events = std::vector<TriggerEvent>{{Local(2009, 10, 23, 10, 5, 10), 1, 5, 5},
                                                          {Local(2009, 10, 23, 10, 17, 0), 2, 5, 5},
                                                          {Local(2009, 10, 23, 10, 12, 59), 3, 5, 5}};
  camera.AddRecording(Local(2009, 10, 23, 11, 0), Local(2009, 10, 23, 11, 10), 600);
  camera.leaves.back().events = std::vector<TriggerEvent>{};  // an index without events
  m_tree.Add(camera);
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordTimeListParser parser;
  parser.AddListener(&heard);
  const Job job = MakeJob(Folder("TriggerEvent/Cam/20091023"));
  parser.Request(job, 4);
  ASSERT_TRUE(WaitDone(parser, {job}));
  const std::wstring leaf10 = Folder("TriggerEvent/Cam/20091023/1000"), leaf11 = Folder("TriggerEvent/Cam/20091023/1100");
  EXPECT_EQ(*job->results, (std::vector<TimeListEntry>{{leaf10, L"200910231005"}, {leaf10, L"200910231012"},
                                                       {leaf10, L"200910231017"},
                                                       {leaf11, L"20091023110000"}, {leaf11, L"20091023111000"}}));
  EXPECT_EQ(heard.Copy(heard.times),
            (std::vector<std::wstring>{L"20091023 1005", L"20091023 1012", L"20091023 1017"}));
}

TEST_F(TimeListParser, NewestRequestFirstAndARepeatedRequestKeepsTheFirstJob) {
  for (const char* date : {"20091021", "20091022", "20091023"}) {
    CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
    const int day = std::atoi(date + 6);
    camera.AddRecording(Local(2009, 10, day, 10, 0), Local(2009, 10, day, 10, 10), 600);
    m_tree.Add(camera);
  }
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordTimeListParser parser;
  parser.AddListener(&heard);
  const Job a = MakeJob(Folder("Cam/20091021")), b = MakeJob(Folder("Cam/20091022")), c = MakeJob(Folder("Cam/20091023"));
  const Job again = MakeJob(a->folder);
  parser.GetWorker().Suspend();  // the requests queue before the worker starts
  parser.Request(a, 1);
  parser.Request(b, 1);
  parser.Request(c, 1);
  parser.Request(again, 1);  // moves A to the top; its own vector stays empty
  EXPECT_FALSE(parser.IsDone(a->folder));
  parser.GetWorker().Resume();
  ASSERT_TRUE(WaitDone(parser, {a, b, c}));
  EXPECT_EQ(heard.Copy(heard.times), (std::vector<std::wstring>{L"20091021 1000", L"20091021 1010", L"20091023 1000",
                                                                 L"20091023 1010", L"20091022 1000", L"20091022 1010"}));
  EXPECT_EQ(a->results->size(), 2u);
  EXPECT_TRUE(again->results->empty());
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(c->id, 3);
}

TEST_F(TimeListParser, CancelDropsTheQueueAndStopsTheWalk) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 10), 600);
  m_tree.Add(camera);
  // Each folder costs the walk a millisecond's sleep: the whole walk takes 3 s at least.
  for (int i = 0; i < 3000; ++i) fs::create_directories(m_tree.Root() / ("Cam/20091022/" + std::to_string(1000 + i)));
  CRecordTimeListParser parser;
  const Job slow = MakeJob(Folder("Cam/20091022")), queued = MakeJob(Folder("Cam/20091023"));
  parser.GetWorker().Suspend();
  parser.Request(queued, 1);
  parser.Request(slow, 1);  // served first, and slow
  parser.GetWorker().Resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  parser.Cancel();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));  // room for a loaded machine
  EXPECT_TRUE(parser.IsDone(slow->folder));
  EXPECT_TRUE(parser.IsDone(queued->folder));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(queued->results->empty()) << "a cancelled job is not served";
  // The next request runs again.
  parser.Request(queued, 1);
  ASSERT_TRUE(WaitDone(parser, {queued}));
  EXPECT_EQ(queued->results->size(), 2u);
}

// Links are followed, but each real folder is walked once per job: a second link to a leaf
// lists nothing more, and a chain of folders each holding two links to the next (2^18 paths
// over 19 folders) ends within moments.
TEST_F(TimeListParser, LinkedFoldersAreWalkedOnce) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 9, 59), 60);
  m_tree.Add(camera);
  const fs::path date = m_tree.Root() / "Cam/20091023";
  fs::create_directory_symlink(date / "1000", date / "zSecondLink");
  fs::create_directory_symlink(date, date / "1000" / "up");  // a loop through the leaf
  const fs::path fans = m_folder / "fans";
  for (int i = 0; i < 19; ++i) fs::create_directories(fans / std::to_string(i));
  for (int i = 0; i < 18; ++i)
    for (const char* name : {"a", "b"})
      fs::create_directory_symlink(fans / std::to_string(i + 1), fans / std::to_string(i) / name);
  fs::create_directory_symlink(date / "1000", fans / "18" / "leaf");
  fs::create_directory_symlink(fans / "0", date / "fan");
  CRecordTimeListParser parser;
  const Job job = MakeJob(Folder("Cam/20091023"));
  const auto start = std::chrono::steady_clock::now();
  parser.Request(job, 1);
  ASSERT_TRUE(indextest::WaitFor([&] { return parser.IsDone(job->folder); }, std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::wstring leaf = Folder("Cam/20091023/1000");
  EXPECT_EQ(*job->results, (std::vector<TimeListEntry>{{leaf, L"20091023100000"}, {leaf, L"20091023100959"}}));
}

// Names that fail the record-name check (all zeros, sorting first; month 13, sorting last) are
// skipped: the leaf still gives the stamps of its first and last good names.
TEST_F(TimeListParser, StrayNamesDoNotHideTheLeaf) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 9, 59), 60);
  camera.AddFile(FileSpec{0, 0, {}, true, "00000000000000_00000000000000.dat"}, "20091023/1000");
  camera.AddFile(FileSpec{0, 0, {}, true, "20091323100000_20091323100100.dat"}, "20091023/1000");
  camera.AddRecording(Local(2009, 10, 23, 11, 0), Local(2009, 10, 23, 11, 20), 600, true);  // long names
  camera.AddFile(FileSpec{0, 0, {}, true, "20091023110000_20091023111000_20091323110500.dat"}, "20091023/1100");
  m_tree.Add(camera);
  CRecordTimeListParser parser;
  const Job job = MakeJob(Folder("Cam/20091023"));
  parser.Request(job, 1);
  ASSERT_TRUE(WaitDone(parser, {job}));
  const std::wstring leaf10 = Folder("Cam/20091023/1000"), leaf11 = Folder("Cam/20091023/1100");
  EXPECT_EQ(*job->results, (std::vector<TimeListEntry>{{leaf10, L"20091023100000"}, {leaf10, L"20091023100959"},
                                                       {leaf11, L"20091023110500"}, {leaf11, L"20091023111500"}}));
}

// The worker takes a job off the queue and makes it current in one step: a requester polling
// IsDone without pause never hears "done" before the job's stamps are in.
TEST_F(TimeListParser, DoneIsNeverAnsweredBetweenQueueAndWalk) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddRecording(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 9, 59), 60);
  m_tree.Add(camera);
  CRecordTimeListParser parser;
  for (int round = 0; round < 15; ++round) {
    const Job job = MakeJob(Folder("Cam/20091023"));
    parser.Request(job, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!parser.IsDone(job->folder) && std::chrono::steady_clock::now() < end) {
    }
    ASSERT_EQ(job->results->size(), 2u) << "round " << round;
  }
}

}  // namespace
