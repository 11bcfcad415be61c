// The record-file parser: the files of an hour from their names, event times, newest job
// first, interrupted jobs resumed without an entry twice (inside a trigger-event index too),
// repeated requests, IsDone's five-minute rule, damaged trigger-event records.
#include "index/CRecordFileParser.h"

#include <gtest/gtest.h>

#include <set>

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
using Job = std::shared_ptr<CRecordFileParser::JOB_ITEM>;

using testzone::Local;

// Runs the record-file parser on real folder trees and compares what it appends to a job's result
// vector with the files and events written there. A test fills a camera, adds it to the tree,
// queues jobs with Request, and polls IsDone before it reads the results. Where the order of work
// matters, the worker is suspended while requests queue up, then resumed. A listener is declared
// before its parser, so that it is destroyed after it.
FileSpec File(std::int64_t begin, std::int64_t end, std::optional<std::int64_t> third = {}) {
  return FileSpec{begin, end, third, true, ""};
}

class RecordFileParser : public ::testing::Test {
 protected:
  void SetUp() override { indextest::RegisterReaders(); }
  std::wstring Folder(const std::string& relative) const { return m_tree.WideRoot() + L"/" + platform::Utf8ToWide(relative); }
  // The ten digits become the key's tail: "2009102310" gives "Cam/20091023/10". The folders are
  // relative to the tree's root and need not exist. The caller and the parser share the result
  // vector through the job.
  Job MakeJob(const std::string& hourKey, std::vector<std::string> folders) const {
    auto job = std::make_shared<CRecordFileParser::JOB_ITEM>();
    job->keyPath = Folder("Cam/" + hourKey.substr(0, 8) + "/" + hourKey.substr(8, 2));
    for (const std::string& folder : folders) job->folders.push_back(Folder(folder));
    job->results = std::make_shared<std::vector<RecordFileEntry>>();
    return job;
  }
  // All-zero time arguments ask whether the whole job is finished. A key without a job also counts
  // as done, so this proves something only after Request.
  static bool WaitDone(CRecordFileParser& parser, const std::vector<Job>& jobs) {
    return indextest::WaitFor([&] {
      for (const Job& job : jobs)
        if (!parser.IsDone(job->keyPath, 0, 0, 0, 0, 0)) return false;
      return true;
    });
  }
  // The stamps in file names are local time, so the zone is fixed while Local computes the
  // expected values.
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"index-files"};
  // Built from m_folder, which therefore has to be declared first.
  CRecordTree m_tree{m_folder / "rec"};
};

TEST_F(RecordFileParser, AnHoursFilesFromTheirNames) {
  CameraSpec camera{"Cam", u"c", "EVNT", 1, {}};
  // The leaf is named 0930 while the job asks for hour 10: files are chosen by the stamps in their
  // names, not by the folder's name.
  const std::string leaf = "Cam/20091023/0930";
  // Begins before the hour but reaches into it (09:58 to 10:02), so it is listed; its third stamp,
  // 10:00, comes back as the event time.
  camera.AddFile(File(Local(2009, 10, 23, 9, 58), Local(2009, 10, 23, 10, 2), Local(2009, 10, 23, 10, 0)), "20091023/0930");
  camera.AddFile(File(Local(2009, 10, 23, 9, 50), Local(2009, 10, 23, 9, 59, 59)), "20091023/0930");   // before the hour
  camera.AddFile(File(Local(2009, 10, 23, 10, 5), Local(2009, 10, 23, 10, 5)), "20091023/0930");       // equal stamps
  camera.AddFile(File(Local(2009, 10, 23, 10, 10), Local(2009, 10, 23, 10, 15)), "20091023/0930");     // a short name
  camera.AddFile(FileSpec{0, 0, {}, true, "20091023101600_20091023106100.dat"}, "20091023/0930");      // minute 61
  m_tree.Add(camera);
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordFileParser parser;
  parser.AddListener(&heard);
  // The second folder does not exist; it adds no entry and does not keep the job from finishing.
  const Job job = MakeJob("2009102310", {leaf, "Cam/20091023/missing"});
  parser.Request(job, 2);
  ASSERT_TRUE(WaitDone(parser, {job}));
  const std::wstring folder = Folder(leaf);
  const std::vector<RecordFileEntry> expected = {
      {Local(2009, 10, 23, 9, 58), Local(2009, 10, 23, 10, 2), Local(2009, 10, 23, 10, 0), 0,
       folder + L"/20091023095800_20091023100200_20091023100000.dat"},
      {Local(2009, 10, 23, 10, 10), Local(2009, 10, 23, 10, 15), 0, 0, folder + L"/20091023101000_20091023101500.dat"},
  };
  EXPECT_EQ(*job->results, expected);
  // One notice for the finished job: its last begin and its key (the notice follows the done
  // mark that the wait saw).
  ASSERT_TRUE(indextest::WaitFor([&] { return !heard.Copy(heard.files).empty(); }));
  EXPECT_EQ(heard.Copy(heard.files),
            (std::vector<RecordFileEntry>{{expected[1].begin, expected[1].begin, 0, 0, job->keyPath}}));
  // Another record kind reads no event time.
  const Job basic = MakeJob("2009102310", {leaf});
  // A new key with the same date and hour at its end; the folder list still names Cam's leaf, so
  // the same two files are found.
  basic->keyPath = Folder("Other/20091023/10");
  parser.Request(basic, 1);
  ASSERT_TRUE(WaitDone(parser, {basic}));
  ASSERT_EQ(basic->results->size(), 2u);
  EXPECT_EQ((*basic->results)[0].eventTime, 0);
}

TEST_F(RecordFileParser, NewestFirstAndRepeatedRequestsKeepTheQueuedJob) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  // Ten minutes cut into 300-second files give two files an hour, the 2u expected below.
  for (int hour : {10, 11, 12}) camera.AddRecording(Local(2009, 10, 23, hour, 0), Local(2009, 10, 23, hour, 10), 300);
  m_tree.Add(camera);
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordFileParser parser;
  parser.AddListener(&heard);
  const Job h10 = MakeJob("2009102310", {"Cam/20091023/1000"}), h11 = MakeJob("2009102311", {"Cam/20091023/1100"}),
            h12 = MakeJob("2009102312", {"Cam/20091023/1200"});
  const Job again = MakeJob("2009102310", {"Cam/20091023/1000"});
  // With the worker held, all three jobs are in the queue before it picks one; otherwise hour 10
  // could be served first and the order would depend on timing.
  parser.GetWorker().Suspend();
  parser.Request(h10, 1);
  parser.Request(h11, 1);
  parser.Request(h12, 1);
  parser.GetWorker().Resume();
  ASSERT_TRUE(WaitDone(parser, {h10, h11, h12}));
  ASSERT_TRUE(indextest::WaitFor([&] { return heard.Copy(heard.files).size() >= 3; }));  // the last notice
  std::vector<std::wstring> order;
  for (const RecordFileEntry& notice : heard.Copy(heard.files)) order.push_back(notice.path);
  EXPECT_EQ(order, (std::vector<std::wstring>{h12->keyPath, h11->keyPath, h10->keyPath}));
  // A second request for a queued key keeps the first job and its vector.
  const Job h11b = MakeJob("2009102311", {"Cam/20091023/1100"});
  const Job h11c = MakeJob("2009102311", {"Cam/20091023/1100"});
  parser.GetWorker().Suspend();
  parser.Request(h11b, 1);
  // Hour 10's first job is finished and no longer queued, so this request with the same key is a
  // new job and fills its own vector.
  parser.Request(again, 1);
  parser.Request(h11c, 1);
  parser.GetWorker().Resume();
  // h11c is left out because it shares its key with h11b, and IsDone answers by key.
  ASSERT_TRUE(WaitDone(parser, {h11b, again}));
  EXPECT_EQ(h11b->results->size(), 2u);
  EXPECT_TRUE(h11c->results->empty());
  EXPECT_EQ(again->results->size(), 2u);
  EXPECT_EQ(h11c->id, 0) << "the dropped job never got an id";
}

TEST_F(RecordFileParser, AnInterruptedJobResumesWithNoEntryTwiceInsideAnIndexToo) {
  CameraSpec camera{"TriggerEvent/Cam", u"t", "BSIC", 1, {}};
  // Hour 10: many leaves of files; one leaf's index holds many events.
  std::vector<std::string> folders;
  for (int leaf = 0; leaf < 60; ++leaf) {
    const std::string path = "20091023/10" + std::to_string(10 + leaf);
    for (int i = 0; i < 10; ++i) {
      // Each leaf covers 50 seconds, so no two files share a begin; the last one, 59 * 50 + 9 * 5
      // = 2995 seconds, starts at 10:49:55 and is still inside the hour.
      const std::int64_t begin = Local(2009, 10, 23, 10, 0) + leaf * 50 + i * 5;
      camera.AddFile(File(begin, begin + 5), path);
    }
    folders.push_back("TriggerEvent/Cam/" + path);
  }
  std::vector<TriggerEvent> events;
  // Time and milliseconds together repeat every 18000 events (event 0 and event 18000 are equal),
  // so each pair occurs three or four times. The comparison below therefore needs multisets; a set
  // would hide an event that was listed too often.
  for (int i = 0; i < 60000; ++i) events.push_back({Local(2009, 10, 23, 10, 0) + i % 3600, i % 1000, 5, 5});
  camera.Leaf("20091023/1040").events = events;
  m_tree.Add(camera);
  for (int leaf = 0; leaf < 60; leaf += 10)
    fs::create_directories(m_tree.Root() / ("TriggerEvent/Cam/20091023/10" + std::to_string(10 + leaf) + "/sub"));
  indextest::CRecordingListener heard;  // outlives the parser's worker
  CRecordFileParser parser;
  parser.AddListener(&heard);
  // Built by hand because MakeJob puts its keys under "Cam/".
  auto job = std::make_shared<CRecordFileParser::JOB_ITEM>();
  job->keyPath = Folder("TriggerEvent/Cam/20091023/10");
  for (const std::string& folder : folders) job->folders.push_back(Folder(folder));
  job->results = std::make_shared<std::vector<RecordFileEntry>>();
  parser.Request(job, 4);
  // Interrupt it again and again with jobs of other hours.
  std::vector<Job> others;
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    others.push_back(MakeJob("200910231" + std::to_string(i), {}));
    // Replaces MakeJob's key, giving hours 11 to 18 under the trigger-event camera. Without
    // folders these jobs have nothing to walk and end quickly, and none shares the big job's key.
    others.back()->keyPath = Folder("TriggerEvent/Cam/20091023/" + std::to_string(11 + i));
    parser.Request(others.back(), 4);
  }
  // Waiting for the big job is enough: the later requests are newer and are served ahead of it.
  ASSERT_TRUE(WaitDone(parser, {job}));
  // Every file once, every event once.
  std::set<std::pair<std::wstring, std::int64_t>> files;
  std::multiset<std::pair<std::int64_t, std::int32_t>> found;
  std::size_t fileCount = 0;
  for (const RecordFileEntry& entry : *job->results) {
    // Entries from an index have an empty path, which tells them from files.
    if (entry.path.empty()) {
      found.insert({entry.eventTime, entry.eventMilliseconds});
    } else {
      files.insert({entry.path, entry.begin});
      ++fileCount;
    }
  }
  // 60 leaves of ten files. The count shows that none is missing, and the equally large set below
  // that none is listed twice.
  EXPECT_EQ(fileCount, 600u);
  EXPECT_EQ(files.size(), 600u);
  std::multiset<std::pair<std::int64_t, std::int32_t>> expected;
  for (const TriggerEvent& event : events) expected.insert({event.time, event.milliseconds});
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected);
  // The job was interrupted: the notices of the later requests came first.
  ASSERT_TRUE(indextest::WaitFor([&] {
    for (const RecordFileEntry& notice : heard.Copy(heard.files))
      if (notice.path == job->keyPath) return true;
    return false;
  }));
  const auto notices = heard.Copy(heard.files);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().path, job->keyPath);
}

TEST_F(RecordFileParser, IsDoneOnceAnEntryMoreThanFiveMinutesLaterIsRead) {
  CameraSpec camera{"Cam", u"c", "BSIC", 1, {}};
  camera.AddFile(File(Local(2009, 10, 23, 10, 24), Local(2009, 10, 23, 10, 25)), "20091023/1000");
  camera.AddFile(File(Local(2009, 10, 23, 10, 25, 1), Local(2009, 10, 23, 10, 26)), "20091023/1030");
  m_tree.Add(camera);
  // Two folders of 1500 empty subfolders hold the walk long enough to stop it between the two
  // record files.
  for (int i = 0; i < 1500; ++i) {
    fs::create_directories(m_tree.Root() / ("Cam/slow1/" + std::to_string(1000 + i)));
    fs::create_directories(m_tree.Root() / ("Cam/slow2/" + std::to_string(1000 + i)));
  }
  platform::CRITICAL_SECTION lock;  // the results are read while the worker appends
  platform::InitializeCriticalSection(&lock);
  // Takes the same lock that the parser is given, so the size is never read in the middle of an
  // append.
  auto resultCount = [&](const Job& job) {
    platform::EnterCriticalSection(&lock);
    const std::size_t count = job->results->size();
    platform::LeaveCriticalSection(&lock);
    return count;
  };
  CRecordFileParser parser(&lock);
  // The order matters: each record file is followed by a slow folder, so the worker can be caught
  // with exactly one, then exactly two entries read.
  const Job job = MakeJob("2009102310", {"Cam/20091023/1000", "Cam/slow1", "Cam/20091023/1030", "Cam/slow2"});
  EXPECT_TRUE(parser.IsDone(job->keyPath, 2009, 10, 23, 10, 20)) << "no job has the key";
  parser.Request(job, 1);
  // Stopped in the first slow folder, with 10:24 read last.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  parser.GetWorker().Suspend();
  parser.Request(MakeJob("2009102311", {}), 1);  // interrupts; the worker then stops at the gate
  ASSERT_TRUE(indextest::WaitFor([&] { return !parser.IsDone(job->keyPath, 0, 0, 0, 0, 0); }));
  // The checks below rest on 10:24 being the latest begin read so far.
  ASSERT_EQ(resultCount(job), 1u);
  // 10:24 is only four minutes after 10:20, so a later file could still matter; for 10:18 the
  // distance is six minutes and the answer is yes.
  EXPECT_FALSE(parser.IsDone(job->keyPath, 2009, 10, 23, 10, 20));
  EXPECT_TRUE(parser.IsDone(job->keyPath, 2009, 10, 23, 10, 18));
  parser.GetWorker().Resume();
  // In the second slow folder, with 10:25:01 read last.
  ASSERT_TRUE(indextest::WaitFor([&] { return resultCount(job) == 2; }));
  parser.GetWorker().Suspend();
  // Needs an hour not requested before, so that a new job interrupts the walk again and the worker
  // stops at the gate.
  parser.Request(MakeJob("2009102312", {}), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 10:25:01 is five minutes and one second after 10:20, just past the limit, but only 4:01 after
  // 10:21.
  EXPECT_TRUE(parser.IsDone(job->keyPath, 2009, 10, 23, 10, 20));
  EXPECT_FALSE(parser.IsDone(job->keyPath, 2009, 10, 23, 10, 21));
  EXPECT_FALSE(parser.IsDone(job->keyPath, 0, 0, 0, 0, 0));
  parser.GetWorker().Resume();
  parser.Cancel(job->keyPath);
  // After Cancel no job holds the key, so the answer is the same as for a key never requested.
  EXPECT_TRUE(parser.IsDone(job->keyPath, 0, 0, 0, 0, 0));
  EXPECT_EQ(resultCount(job), 2u) << "a cancelled job keeps its results";
  // The worker uses the caller's lock, so it has to end before the lock is deleted; the parser's
  // own destructor would run only after that.
  parser.Stop();
  platform::DeleteCriticalSection(&lock);
}

TEST_F(RecordFileParser, TriggerEventIndexesAndDamagedRecords) {
  CameraSpec camera{"TriggerEvent/Cam", u"t", "BSIC", 1, {}};
  camera.AddFile(File(Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 5)), "20091023/1000");
  camera.AddFile(File(Local(2009, 10, 23, 9, 0), Local(2009, 10, 23, 9, 5)), "20091023/1000");  // another hour
  const std::int64_t t = Local(2009, 10, 23, 10, 2, 3);
  // Each record is time, milliseconds, seconds before and seconds after. The first becomes t - 10
  // to t + 20; a window part may be at most 86400 seconds, one day. INT_MIN cannot be made
  // positive in an int, so its record is dropped rather than negated.
  camera.Leaf("20091023/1000").events = std::vector<TriggerEvent>{
      {t, 250, 10, -20},                           // post is taken as a positive number
      {Local(2009, 10, 24, 3, 0), 0, 5, 5},        // listed whatever its hour
      {t + 1, 0, 2000000000, 5},                   // damaged: skipped
      {t + 2, 0, 5, -2147483647 - 1},              // INT_MIN post: skipped
      {t + 3, 0, -1, 5},                           // negative pre: skipped
      {t + 4, 0, 86400, 86400}};                   // the longest window still counts
  camera.AddFile(File(Local(2009, 10, 23, 10, 40), Local(2009, 10, 23, 10, 45)), "20091023/1030");
  m_tree.Add(camera);
  CRecordFileParser parser;
  auto job = std::make_shared<CRecordFileParser::JOB_ITEM>();
  job->keyPath = Folder("TriggerEvent/Cam/20091023/10");
  job->folders = {Folder("TriggerEvent/Cam/20091023/1000"), Folder("TriggerEvent/Cam/20091023/1030")};
  job->results = std::make_shared<std::vector<RecordFileEntry>>();
  parser.Request(job, 4);
  ASSERT_TRUE(WaitDone(parser, {job}));
  const std::wstring leaf = Folder("TriggerEvent/Cam/20091023/1000");
  // Folders come in the job's order, and within the first leaf its file stands before the index's
  // events. The 09:00 file is missing because it ends before hour 10.
  EXPECT_EQ(*job->results,
            (std::vector<RecordFileEntry>{
                {Local(2009, 10, 23, 10, 0), Local(2009, 10, 23, 10, 5), 0, 0, leaf + L"/20091023100000_20091023100500.dat"},
                {t - 10, t + 20, t, 250, L""},  // the index's records come in time order
                {t + 4 - 86400, t + 4 + 86400, t + 4, 0, L""},
                {Local(2009, 10, 24, 3, 0) - 5, Local(2009, 10, 24, 3, 0) + 5, Local(2009, 10, 24, 3, 0), 0, L""},
                {Local(2009, 10, 23, 10, 40), Local(2009, 10, 23, 10, 45), 0, 0,
                 Folder("TriggerEvent/Cam/20091023/1030") + L"/20091023104000_20091023104500.dat"}}));
  // Without the reader class the index gives nothing and the files stay.
  indextest::UnregisterTriggerEvents();
  // The copy shares the first job's result vector and carries its resume positions, so both are
  // replaced before the request; otherwise new entries would join the old ones or the walk would
  // not start afresh.
  auto again = std::make_shared<CRecordFileParser::JOB_ITEM>(*job);
  again->keyPath = Folder("TriggerEvent/Cam/20091023/10b/20091023/10");
  again->resumePositions.clear();
  again->results = std::make_shared<std::vector<RecordFileEntry>>();
  parser.Request(again, 4);
  ASSERT_TRUE(WaitDone(parser, {again}));
  // Only the 10:00 and 10:40 files are left; the three events of the first run are gone.
  EXPECT_EQ(again->results->size(), 2u);
}

// A job whose folders reach one real folder through links (a second link, a loop, a fan-out of
// 2^18 paths) lists each file once and ends within moments.
TEST_F(RecordFileParser, LinkedFoldersAreListedOnce) {
  CameraSpec camera{"Cam", u"c", "EVNT", 1, {}};
  for (int minute = 0; minute < 5; ++minute)
    camera.AddFile(File(Local(2009, 10, 23, 10, minute), Local(2009, 10, 23, 10, minute, 59)), "20091023/1000");
  m_tree.Add(camera);
  const fs::path leaf = m_tree.Root() / "Cam/20091023/1000";
  fs::create_directory_symlink(leaf, m_tree.Root() / "Cam/20091023/link");
  // Points from the leaf back to its own parent, so a walk that follows links without remembering
  // folders would never end.
  fs::create_directory_symlink(leaf.parent_path(), leaf / "up");
  // Outside the record tree, so the walk gets here only through the link placed in the leaf.
  const fs::path fans = m_folder / "fans";
  for (int i = 0; i < 19; ++i) fs::create_directories(fans / std::to_string(i));
  // Each folder links twice to the next, which doubles the paths at each step: 18 steps give
  // 262144 ways to reach folder 18, over only 19 real folders.
  for (int i = 0; i < 18; ++i)
    for (const char* name : {"a", "b"})
      fs::create_directory_symlink(fans / std::to_string(i + 1), fans / std::to_string(i) / name);
  fs::create_directory_symlink(leaf, fans / "18" / "leaf");
  fs::create_directory_symlink(fans / "0", leaf / "fan");
  CRecordFileParser parser;
  // Names the leaf directly, through its link, and through its parent, so one real folder is
  // reached three ways by the list alone.
  const Job job = MakeJob("2009102310", {"Cam/20091023/1000", "Cam/20091023/link", "Cam/20091023"});
  const auto start = std::chrono::steady_clock::now();
  parser.Request(job, 1);
  ASSERT_TRUE(indextest::WaitFor([&] { return parser.IsDone(job->keyPath, 0, 0, 0, 0, 0); }, std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_EQ(job->results->size(), 5u);
  std::set<std::wstring> paths;
  for (const RecordFileEntry& entry : *job->results) paths.insert(entry.path);
  // As many distinct paths as entries, so no file was listed twice.
  EXPECT_EQ(paths.size(), 5u);
}

}  // namespace
