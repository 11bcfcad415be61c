// The MPEG-4 parse workers: their count from the client settings, the play order of the jobs
// with a clock standing still, removal of pending jobs and of jobs in work, the parser that is
// not running, and the working folders beneath the private work base (shared per thread, gone
// after Stop, never written or deleted through a link).
#include "StoreTestSupport.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace storetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kT = 1704882450;  // some 10:27:30

// The settings are cleared on both sides of a test, so that a worker count written here reaches
// neither the next test nor another suite.
class Mpeg4Parser : public testing::Test {
 public:
  void SetUp() override { WriteClientSettings({}); }
  void TearDown() override { WriteClientSettings({}); }
};

struct CountCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string what;
  std::vector<std::string> lines;
  std::size_t workers;
};

class Mpeg4ParserCount : public Mpeg4Parser, public testing::WithParamInterface<CountCase> {};

// The settings have to be in place before Start. A missing, zero or negative count gives two
// workers.
TEST_P(Mpeg4ParserCount, StartsTheConfiguredWorkers) {
  WriteClientSettings(GetParam().lines);
  CFixedClock fixed(kT, CPlayerStatus::kPlay);
  CPlayFileMpeg4Parser parser;
  EXPECT_TRUE(parser.Start(&fixed.clock, &fixed.status));
  EXPECT_EQ(parser.GetWorkerCount(), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Table, Mpeg4ParserCount,
                         testing::Values(CountCase{"missing", {}, 2}, CountCase{"zero", {"mpeg4parsercount=0"}, 2},
                                         CountCase{"negative", {"mpeg4parsercount=-3"}, 2},
                                         CountCase{"four", {"mpeg4parsercount=4"}, 4},
                                         CountCase{"one", {"mpeg4parsercount=1", "mpeg4iframeonlymaxrate=7"}, 1}),
                         [](const testing::TestParamInfo<CountCase>& info) { return info.param.what; });

struct Job {
  std::string name;
  std::int64_t begin, end;
};

// The clock stands at kT, so only the spans and the play direction decide the order. Forward play
// takes the job with the nearest end after kT, and once none is left, the one with the latest end.
// With ends at -10, +5 and +100 that is +5, then +100, then -10.
struct JobOrderCase {
  std::string what;
  int status;
  std::vector<Job> jobs;  // in the order they are added
  std::vector<std::string> order;
};

class Mpeg4ParserOrder : public Mpeg4Parser, public testing::WithParamInterface<JobOrderCase> {};

// One worker, held inside its first job while the case's jobs are queued behind it.
TEST_P(Mpeg4ParserOrder, TakesJobsInPlayOrder) {
  const JobOrderCase& c = GetParam();
  // With a single worker the jobs run one after another, so the journal shows the order in which
  // they were picked.
  WriteClientSettings({"mpeg4parsercount=1"});
  CFixedClock fixed(kT, c.status);
  CPlayFileMpeg4Parser parser;
  ASSERT_TRUE(parser.Start(&fixed.clock, &fixed.status));
  CJournal journal;
  CGate gate;
  // It has no journal, so it does not show up in the order that is compared.
  CItemStandIn blocker("blocker", 0, 1, nullptr);
  blocker.onTaken = [&] { gate.Pass(); };
  parser.AddFile(&blocker);
  // Without this wait the worker could pick one of the case's jobs before all of them are queued.
  ASSERT_TRUE(gate.WaitArrived());
  // The parser is given plain pointers, so each item has its own allocation and stays put when the
  // vector grows.
  std::vector<std::unique_ptr<CItemStandIn>> items;
  for (const Job& job : c.jobs) {
    items.push_back(std::make_unique<CItemStandIn>(job.name, job.begin, job.end, &journal));
    parser.AddFile(items.back().get());
  }
  gate.Open();
  ASSERT_TRUE(journal.WaitFor(c.order.size()));
  std::vector<std::string> order;
  for (const std::string& entry : journal.Entries()) order.push_back(entry.substr(0, entry.find(':')));
  EXPECT_EQ(order, c.order);
  // The items are destroyed before the parser, whose worker may still be busy with the last one;
  // RemoveItem waits for that job to end.
  for (const auto& item : items) parser.RemoveItem(item.get());
  parser.RemoveItem(&blocker);
}

// Reverse play looks at the first job ending after kT and takes it if its span holds kT, otherwise
// the job before it, or the last job if there is none before. With spans -60 to -5 and +10 to +70,
// the first to end after kT is the later one, which has not begun, so the earlier one goes first.
// With +10 to +70 and +70 to +130 nothing lies before, so the last is taken. Among equal ends,
// forward play takes the first queued while they lie ahead of kT and the last queued once they are
// past.
INSTANTIATE_TEST_SUITE_P(
    Table, Mpeg4ParserOrder,
    testing::Values(
        JobOrderCase{"forward_next_end_then_later_then_earlier", CPlayerStatus::kPlay,
                     {{"minus10", kT - 70, kT - 10}, {"plus5", kT - 55, kT + 5}, {"plus100", kT + 40, kT + 100}},
                     {"plus5", "plus100", "minus10"}},
        JobOrderCase{"forward_only_an_earlier_job", CPlayerStatus::kStop, {{"minus10", kT - 70, kT - 10}}, {"minus10"}},
        JobOrderCase{"reverse_takes_the_file_before_the_first_ending_after_t", CPlayerStatus::kReversePlay,
                     {{"later", kT + 10, kT + 70}, {"earlier", kT - 60, kT - 5}}, {"earlier", "later"}},
        JobOrderCase{"reverse_inside_a_span", CPlayerStatus::kReversePause,
                     {{"earlier", kT - 120, kT - 60}, {"holding", kT - 30, kT + 30}, {"later", kT + 30, kT + 90}},
                     {"holding", "earlier", "later"}},
        JobOrderCase{"reverse_before_every_job_takes_the_last", CPlayerStatus::kReversePlay,
                     {{"a", kT + 10, kT + 70}, {"b", kT + 70, kT + 130}}, {"b", "a"}},
        JobOrderCase{"equal_ends_forward_first_queued", CPlayerStatus::kPlay,
                     {{"e1", kT - 60, kT + 60}, {"e2", kT - 30, kT + 60}}, {"e1", "e2"}},
        JobOrderCase{"equal_ends_last_taken_as_queued_last", CPlayerStatus::kPlay,
                     {{"e1", kT - 120, kT - 60}, {"e2", kT - 90, kT - 60}}, {"e2", "e1"}}),
    [](const testing::TestParamInfo<JobOrderCase>& info) { return info.param.what; });

// The state is set within AddFile itself, on the caller's thread, so it can be checked without
// waiting. No worker would ever pick the job up, and the item would otherwise stay without an
// outcome.
TEST_F(Mpeg4Parser, AddFileBeforeStartOrAfterStopTurnsTheItemBroken) {
  CFixedClock fixed(kT, CPlayerStatus::kPlay);
  CPlayFileMpeg4Parser parser;
  CItemStandIn early("early", kT, kT + 60, nullptr), late("late", kT, kT + 60, nullptr);
  parser.AddFile(&early);
  EXPECT_EQ(early.states, (std::vector<int>{IPlayFileItem::kBroken}));
  ASSERT_TRUE(parser.Start(&fixed.clock, &fixed.status));
  parser.Stop();
  EXPECT_EQ(parser.GetWorkerCount(), 0u);
  parser.AddFile(&late);
  EXPECT_EQ(late.states, (std::vector<int>{IPlayFileItem::kBroken}));
  parser.RemoveItem(&early);  // neither pending nor in work: at once
}

TEST_F(Mpeg4Parser, RemoveItemWaitsForItsOwnJobOnly) {
  WriteClientSettings({"mpeg4parsercount=1"});
  CFixedClock fixed(kT, CPlayerStatus::kPlay);
  CPlayFileMpeg4Parser parser;
  ASSERT_TRUE(parser.Start(&fixed.clock, &fixed.status));
  CJournal journal;
  // Two gates hold the only worker in one job after the other, so the test knows which job is in
  // work at each check.
  CGate holdFirst, holdSecond;
  CItemStandIn first("first", kT - 60, kT, &journal), second("second", kT, kT + 60, &journal),
      pending("pending", kT + 600, kT + 660, &journal);
  first.onTaken = [&] { holdFirst.Pass(); };
  second.onTaken = [&] { holdSecond.Pass(); };
  parser.AddFile(&first);
  ASSERT_TRUE(holdFirst.WaitArrived());
  parser.AddFile(&second);
  parser.AddFile(&pending);
  parser.RemoveItem(&pending);  // pending: taken out without waiting

  // This call blocks while the first job is held, so it needs a thread of its own.
  auto remove = std::async(std::launch::async, [&] { parser.RemoveItem(&first); });
  EXPECT_EQ(remove.wait_for(200ms), std::future_status::timeout) << "returned while its job was in work";
  holdFirst.Open();
  ASSERT_TRUE(holdSecond.WaitArrived());  // the worker already runs the next job
  // The worker is held in the second job here, so a wait for an idle worker would time out; the
  // wait has to end with the item's own job.
  EXPECT_EQ(remove.wait_for(5s), std::future_status::ready) << "the waiter was kept for the worker's next job";
  holdSecond.Open();
  parser.RemoveItem(&second);
  // Once Stop has returned, no worker can add to the journal while it is read.
  parser.Stop();
  for (const std::string& entry : journal.Entries()) EXPECT_EQ(entry.find("pending"), std::string::npos) << entry;
}

mode_t ModeOf(const fs::path& path) {
  // lstat looks at the entry itself, so a link would not pass for the folder it points to. The
  // mask drops the file type and keeps the permission bits.
  struct stat info{};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Waits (bounded) until the parser has no job of the item any more.
void WaitDone(CPlayFileMpeg4Parser& parser, CItemStandIn& item, CJournal& journal, std::size_t entries) {
  // The journal entry can appear while the job is still running, so RemoveItem waits for its end
  // before the test looks at folders and states. The number is the total in the journal, which
  // several items may share.
  ASSERT_TRUE(journal.WaitFor(entries));
  parser.RemoveItem(&item);
}

TEST_F(Mpeg4Parser, WorkingFoldersLieBeneathThePrivateBaseAndGoWithStop) {
  CFixedClock fixed(kT, CPlayerStatus::kPlay);
  const fs::path base = platform::PrivateWorkBase();
  ASSERT_FALSE(base.empty());
  // The name carries the id of the thread that calls Start, here the test's own, not that of a
  // worker.
  const fs::path working = base / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));
  {
    CPlayFileMpeg4Parser first, second;
    ASSERT_TRUE(first.Start(&fixed.clock, &fixed.status));
    ASSERT_TRUE(second.Start(&fixed.clock, &fixed.status));
    EXPECT_EQ(first.GetWorkingFolder(), working);
    EXPECT_EQ(second.GetWorkingFolder(), working) << "parsers started on one thread share the folder";
    EXPECT_EQ(ModeOf(base), 0700u);
    EXPECT_EQ(ModeOf(working), 0700u);

    CJournal journal;
    // The last argument is the camera number, which names the folder beneath the working folder.
    CItemStandIn item("item", kT, kT + 60, &journal, 7), cancelled("cancelled", kT, kT + 60, &journal, 8);
    cancelled.MarkCancelled();
    first.AddFile(&item);
    WaitDone(first, item, journal, 1);
    EXPECT_TRUE(fs::is_directory(working / "7"));
    EXPECT_EQ(ModeOf(working / "7"), 0700u);
    EXPECT_TRUE(item.states.empty());
    second.AddFile(&cancelled);
    // The second entry shows that the cancelled item's job was taken up, so the missing folder is
    // not just a job that has yet to run.
    WaitDone(second, cancelled, journal, 2);
    EXPECT_FALSE(fs::exists(working / "8")) << "a cancelled item's job makes no folder";
    EXPECT_TRUE(cancelled.states.empty());

    first.Stop();
    // The folder goes although the second parser is still running and shares it. A job therefore
    // cannot rely on the folder made at Start and has to make it again when it is gone.
    EXPECT_FALSE(fs::exists(working)) << "Stop deletes the working folder with what it holds";
    // The other parser's next job makes the shared folder again.
    CItemStandIn again("again", kT, kT + 60, &journal, 9);
    second.AddFile(&again);
    WaitDone(second, again, journal, 3);
    EXPECT_TRUE(fs::is_directory(working / "9"));
    EXPECT_TRUE(again.states.empty());
  }
  // The second parser was never stopped by hand; its destruction removed the folder.
  EXPECT_FALSE(fs::exists(working));
}

TEST_F(Mpeg4Parser, ALinkAtAFolderNameIsNeitherWrittenThroughNorFollowed) {
  CFixedClock fixed(kT, CPlayerStatus::kPlay);
  const fs::path base = platform::PrivateWorkBase();
  // The target lies beside the private base, not in it, and the process id keeps test programs
  // that run at the same time apart.
  const fs::path target = base.parent_path() / ("foreign-" + std::to_string(getpid()));
  fs::create_directories(target);
  // This file would be lost if a deletion followed the link.
  std::ofstream(target / "keep.txt") << "not the player's";
  const fs::path working = base / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));

  {  // A link at the camera folder's name: the item turns broken; Stop removes the link only.
    CPlayFileMpeg4Parser parser;
    ASSERT_TRUE(parser.Start(&fixed.clock, &fixed.status));
    // The link can be placed only after Start, which makes the working folder it lies in.
    fs::create_directory_symlink(target, working / "5");
    CJournal journal;
    CItemStandIn item("item", kT, kT + 60, &journal, 5);
    parser.AddFile(&item);
    // A job that goes well leaves one entry, as in the test above; here two are awaited before the
    // broken state is checked.
    WaitDone(parser, item, journal, 2);
    EXPECT_EQ(item.states, (std::vector<int>{IPlayFileItem::kBroken}));
    parser.Stop();
    // symlink_status does not follow links, so a link left under this name would count as existing
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(working)));
  }
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
  // Exactly one entry means that nothing was written through the link either.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);

  {  // A link at the working folder's name: no worker starts, items turn broken.
    // This time the link is there before Start, which must refuse the folder instead of using what
    // the link points to.
    fs::create_directory_symlink(target, working);
    CPlayFileMpeg4Parser parser;
    EXPECT_FALSE(parser.Start(&fixed.clock, &fixed.status));
    CItemStandIn item("item", kT, kT + 60, nullptr, 5);
    // With no worker running, the item turns broken at once, as with a parser that was never
    // started.
    parser.AddFile(&item);
    EXPECT_EQ(item.states, (std::vector<int>{IPlayFileItem::kBroken}));
    parser.Stop();
    EXPECT_TRUE(fs::is_symlink(working)) << "the planted link is not the player's to delete";
    // This removes the link and not its target. Left behind, it would make a later Start on this
    // thread fail.
    fs::remove(working);
  }
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
  fs::remove_all(target);
}

}  // namespace
