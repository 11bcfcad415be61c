// The time ranges over a real camera store and a real play clock standing still (or driven by
// an injected tick source): block moves of continuous recording, event-file and trigger-event
// moves, limits that stop playback once, null items that change nothing, and the block start
// in zones with and without summer time.
#include "ItemTestSupport.h"
#include "ModelTestSupport.h"
#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "ToolbarAbi/AbiTypes.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"
#include "model/TimeRanges.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

using namespace modeltest;
using ItemPtr = CPlayMonitorFileStoreCamera::ItemPtr;

// One-minute files from..to (exclusive), back to back.
std::vector<ItemPtr> Minutes(std::int64_t from, std::int64_t to) {
  // The step is the file length, so 10:00 to 10:10 gives ten files, the last one ending exactly at
  // the upper bound.
  std::vector<ItemPtr> items;
  for (std::int64_t t = from; t < to; t += 60) items.push_back(Item(t, t + 60));
  return items;
}

struct Moved {
  bool forward;
  // Kept as it was passed, because the payload type depends on the range: timeval32 from the basic
  // and event ranges, SYSTEMTIME from the trigger range.
  boost::any time;
};

// Counts range changes apart from moves, since either can come without the other: a realign
// changes the range without a move, and a move to the span already held reports no change.
class CRangeListener : public ITimeRange::ITimeRangeListener {
 public:
  void OnRangeChanged() override { ++rangeChanges; }
  void OnMovedBack(boost::any time) override { moves.push_back({false, time}); }
  void OnMovedForward(boost::any time) override { moves.push_back({true, time}); }
  int rangeChanges = 0;
  std::vector<Moved> moves;
};

class CStatusCounter : public CPlayerStatus::IPlayerStatusListener {
 public:
  void OnStatusChanged(int) override { ++changes; }
  int changes = 0;
};

// The player's monitor store as the basic range sees it: the camera stores it serves, and the
// cameras asked for.
class CMonitorStoreStandIn final : public IPlayMonitorFileStore {
 public:
  CMonitorStoreStandIn() : IPlayMonitorFileStore(0) {}
  bool Open(CPlayTime*, CPlayerStatus*, CPlayerSpeed*, CDownloadedRanges*, void*, CCameraRecordInfo*) override {
    return true;
  }
  void SetCameras(std::set<int>) override {}
  // The result comes back twice, in the out parameter and as a reference to it. Cameras other than
  // 1 get a null pointer, and each request is logged so that a test can check which camera was
  // asked for.
  boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(boost::shared_ptr<CPlayMonitorFileStoreCamera>& out,
                                                                  int camera) override {
    asked.push_back(camera);
    out = camera == 1 ? store : nullptr;
    return out;
  }
  bool Update() override { return true; }
  void Tick() override {}

  boost::shared_ptr<CPlayMonitorFileStoreCamera> store;  // camera 1's
  std::vector<int> asked;
};

// Shared by the tests of this program and not set back between them, so tests add to it and rely
// only on differences.
std::atomic<platform::DWORD> g_ticks{0};
platform::DWORD ReadTicks() { return g_ticks.load(); }

class TimeRangeTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  void SetUp() override {
    // Comes before the clock is attached, so that the clock has no chance to start from real
    // ticks.
    platform::SetTickSourceForTest(&ReadTicks);
    ASSERT_TRUE(clock.Attach(&speed, &status));
    model.reset(new CModelPlayerControlPanel(&status, &speed, &clock));
    store.reset(new CPlayMonitorFileStoreCamera(1, &queue, &status, &probe.ranges, 1, nullptr));
    ASSERT_TRUE(store->InitPlaceholders());
    // The range under test and the test body then work on the same store: items added through the
    // fixture's pointer are seen by the range.
    monitorStore.store = store;
  }
  void TearDown() override {
    // Two pointers hold the store, this one and the fixture's, so both have to be reset for it to
    // be released here.
    monitorStore.store.reset();
    store.reset();
    model.reset();
    platform::SetTickSourceForTest(nullptr);
  }

  // Plays (forwards or backwards) and counts the status listener's calls from here on.
  void Play(int playStatus = CPlayerStatus::kPlay) {
    // The status is set before the listener is added, so the first change is not counted. In a
    // later call the listener is registered already and does count it, which is why the counter is
    // zeroed last.
    status.SetStatus(playStatus);
    status.AddListener(&statusCounter);
    statusCounter.changes = 0;
  }
  // Read from the model rather than from the range, to prove that the range passed its new span
  // on.
  TimeSpan64 ModelRange() { return model->GetRange(); }

  testzone::CScopedZone zone{"JST-9"};
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  boost::shared_ptr<CModelPlayerControlPanel> model;
  CRangesProbe probe{1};
  CQueueStandIn queue;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> store;
  CMonitorStoreStandIn monitorStore;
  CRangeListener listener;
  CStatusCounter statusCounter;
};

void ExpectTimeval(const boost::any& payload, std::int64_t seconds, int microseconds) {
  // The pointer form of any_cast gives null for another type instead of throwing. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  const timeval32* time = boost::any_cast<timeval32>(&payload);
  ASSERT_NE(time, nullptr) << "payload is no timeval32";
  EXPECT_EQ(time->tv_sec, seconds);
  EXPECT_EQ(time->tv_usec, microseconds);
}

// ---------------------------------------------------------------------------------------------
// Continuous recording: where a block move lands.

struct BlockMoveCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::int64_t>> items;
  bool forward;
  // The time handed to OnReachedEnd or OnReachedStart, not the place where the clock stood.
  std::int64_t reached;
  // Where the clock must stand after the move: on the block's first microsecond going forwards, on
  // its last going backwards.
  PlayTimeValue clock;
  TimeSpan64 range;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class BasicBlockMove : public TimeRangeTest, public testing::WithParamInterface<BlockMoveCase> {};

TEST_P(BasicBlockMove, SetsTheClockPublishesTheBlockAndReportsTheMove) {
  const BlockMoveCase& c = GetParam();
  std::vector<ItemPtr> items;
  for (const auto& [b, e] : c.items) items.push_back(Item(b, e));
  store->AddItems(items, {});
  Play();
  CTimeRangeBasic range(&listener, model, &clock, &monitorStore, &status, {3, 1});
  EXPECT_EQ(monitorStore.asked, (std::vector<int>{1}));  // the lowest camera's store
  // No block is taken at construction; the range stays empty until the first move or realign.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{0, 0}));

  if (c.forward)
    range.OnReachedEnd(int(c.reached), 0);
  else
    range.OnReachedStart(int(c.reached), 0);

  // The ticks do not advance in this test, so the value the move set can be compared to the
  // microsecond.
  EXPECT_EQ(clock.GetTime(), c.clock);
  EXPECT_EQ(range.GetRange(), c.range);
  EXPECT_EQ(ModelRange(), c.range);
  EXPECT_EQ(listener.rangeChanges, 1);
  ASSERT_EQ(listener.moves.size(), 1u);
  EXPECT_EQ(listener.moves[0].forward, c.forward);
  ExpectTimeval(listener.moves[0].time, c.clock.seconds, c.clock.microseconds);
  // An ordinary move must leave the play status alone; only a limit stops playback.
  EXPECT_EQ(statusCounter.changes, 0);
}

// Gives plain pairs instead of items, because gtest builds the parameter table before the suite's
// SetUpTestSuite runs. The test body makes the items.
std::vector<std::pair<std::int64_t, std::int64_t>> MinuteSpans(std::int64_t from, std::int64_t to) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (std::int64_t t = from; t < to; t += 60) spans.push_back({t, t + 60});
  return spans;
}

// A move first picks a time t from a file, then takes the five-minute block around t. In the
// backward gap case the file 09:12 to 09:13 gives t = 09:12:59, so the block is 09:10 to 09:15 and
// the clock goes to 09:14:59.999999, past the file's own end. In the forward gap case the file
// begins at 10:17, so the clock goes to 10:15, two minutes before it.
INSTANTIATE_TEST_SUITE_P(
    Table, BasicBlockMove,
    testing::Values(
        // The 10:05 file holds the end: the next block starts at its begin.
        BlockMoveCase{"forward_over_the_block_end", MinuteSpans(At(10), At(10, 10)), true, At(10, 5),
                      {int(At(10, 5)), 0}, {At(10, 5), At(10, 10)}},
        // The 10:04 file ends on the start, which is not before it: t is its begin.
        BlockMoveCase{"backward_over_the_block_start", MinuteSpans(At(10), At(10, 10)), false, At(10, 5),
                      {int(At(10, 4, 59)), 999999}, {At(10), At(10, 5)}},
        // The last earlier file ends long before: t is its last second.
        BlockMoveCase{"backward_over_a_gap", {{At(9, 12), At(9, 13)}, {At(10, 30), At(10, 31)}}, false,
                      At(10, 30), {int(At(9, 14, 59)), 999999}, {At(9, 10), At(9, 15)}},
        // The next file begins after the end: its begin's block.
        BlockMoveCase{"forward_over_a_gap", {{At(10), At(10, 1)}, {At(10, 17), At(10, 18)}}, true, At(10, 5),
                      {int(At(10, 15)), 0}, {At(10, 15), At(10, 20)}},
        // A file begun before the end and running on: t is its last second.
        BlockMoveCase{"forward_inside_a_file_begun_earlier", {{At(10, 4, 30), At(10, 5, 30)}}, true,
                      At(10, 5), {int(At(10, 5)), 0}, {At(10, 5), At(10, 10)}}),
    [](const testing::TestParamInfo<BlockMoveCase>& info) { return std::string(info.param.name); });

TEST_F(TimeRangeTest, BasicLimitStopsPlaybackOnceAndNullChangesNothing) {
  store->AddItems(Minutes(At(10), At(10, 10)), {});
  // False puts the limit before the loaded items, true puts it after them, as the event limit test
  // uses it.
  store->SetLimit(false);
  Play(CPlayerStatus::kReversePlay);
  CTimeRangeBasic range(&listener, model, &clock, &monitorStore, &status, {1});
  clock.SetTime(int(At(10, 2)), 0);
  // Gives the range a real block, 10:00 to 10:05, so that the checks below can tell an untouched
  // range from an empty one.
  range.Realign();
  ASSERT_EQ(listener.rangeChanges, 1);

  range.OnReachedStart(int(At(10)), 0);  // nothing before the first file: the limit before
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kStop);
  EXPECT_EQ(statusCounter.changes, 1);
  range.OnReachedStart(int(At(10)), 0);  // stopped already
  EXPECT_EQ(statusCounter.changes, 1);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10), At(10, 5)}));
  EXPECT_EQ(listener.rangeChanges, 1);
  EXPECT_TRUE(listener.moves.empty());

  // After the loaded hour, no limit after: the null item. Nothing moves, nobody is told.
  Play();
  // Taken while playing again, so that the status check at the end shows the null item does not
  // stop playback as the limit did.
  const PlayTimeValue before = clock.GetTime();
  range.OnReachedEnd(int(At(11, 5)), 0);
  EXPECT_EQ(clock.GetTime(), before);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10), At(10, 5)}));
  EXPECT_EQ(listener.rangeChanges, 1);
  EXPECT_TRUE(listener.moves.empty());
  EXPECT_EQ(statusCounter.changes, 0);
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kPlay);
}

TEST_F(TimeRangeTest, BasicRealignPublishesEveryTimeAndDataReadyDrivesBusy) {
  CTimeRangeBasic range(&listener, model, &clock, &monitorStore, &status, {1});
  clock.SetTime(int(At(10, 7, 33)), 250000);
  range.Realign();
  range.Realign();
  // The second realign finds the same block and still reports it. The event range differs here: it
  // keeps quiet when the span is unchanged.
  EXPECT_EQ(listener.rangeChanges, 2);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 5), At(10, 10)}));
  EXPECT_EQ(ModelRange(), (TimeSpan64{At(10, 5), At(10, 10)}));

  clock.SetDataReady(false);  // the clock tells its limit listeners
  EXPECT_TRUE(model->IsBusy());
  clock.SetDataReady(true);
  EXPECT_FALSE(model->IsBusy());
}

TEST_F(TimeRangeTest, TheRunningClockMovesTheBasicRangeAtTheBlockEnd) {
  store->AddItems(Minutes(At(10), At(10, 10)), {});
  CTimeRangeBasic range(&listener, model, &clock, &monitorStore, &status, {1});
  clock.SetTime(int(At(10, 4, 59)), 0);
  // Has to follow SetTime, since the block is taken from the clock's time. It makes 10:05:00 the
  // end that the clock will run into.
  range.Realign();
  clock.SetDataReady(true);
  Play();
  g_ticks += 1500;
  // Reading the time is what makes the clock notice its end, and the move is finished before the
  // call returns, so the listener can be checked at once.
  clock.GetTime();  // reaches 10:05:00: the range moves on
  ASSERT_EQ(listener.moves.size(), 1u);
  EXPECT_TRUE(listener.moves[0].forward);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 5), At(10, 10)}));
  // 1500 ms from 10:04:59 would be 10:05:00.5, but the move sets the clock to the block's begin
  // and the half second is dropped. The next 2000 ms count from there and give 10:05:02.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 5)), 0}));
  g_ticks += 2000;
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 5, 2)), 0}));
}

TEST_F(TimeRangeTest, RangesLeaveTheClockAndModelWhenDestroyed) {
  {
    CTimeRangeBasic basic(&listener, model, &clock, &monitorStore, &status, {1});
    CTimeRangeEvent event(&listener, model, &clock, store, &status);
  }
  clock.SetDataReady(false);  // would reach freed ranges
  // Only the fixture's own pointer is left, so both ranges gave up their share of the model.
  EXPECT_EQ(model.use_count(), 1);
}

// ---------------------------------------------------------------------------------------------
// Block start: the block of a local time holds it, in summer time too.

struct BlockCase {
  const char* name;
  const char* zone;
  // Wall-clock fields in the case's zone, not UTC.
  int year, month, day, hour, minute, second;
  int blockMinute;
};

class BlockStart : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockStart, HoldsTheTimeOnALocalFiveMinuteMark) {
  const BlockCase& c = GetParam();
  testzone::CScopedZone zone(c.zone);
  // Must come after the zone is set, because MakeTime64 reads the fields as local time.
  std::tm fields = platform::LocalFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
  const std::int64_t t = platform::MakeTime64(&fields);
  const std::int64_t b = timerange::BlockStart(t);
  EXPECT_LE(b, t);
  // With the check above this puts t in the half-open block from b to b + 300: a time on the mark
  // belongs to the block it begins, and b + 300 belongs to the next one.
  EXPECT_GT(b + 300, t);
  std::tm local{};
  ASSERT_TRUE(platform::LocalTime64(b, &local));
  // The hour must stay the same, as five-minute marks divide it evenly: 23:59:59 goes back to
  // 23:55 and 00:04:59 to 00:00, still on the same day.
  EXPECT_EQ(local.tm_hour, c.hour);
  EXPECT_EQ(local.tm_min, c.blockMinute);
  EXPECT_EQ(local.tm_sec, 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, BlockStart,
                         testing::Values(BlockCase{"tokyo", "Asia/Tokyo", 2024, 7, 10, 10, 7, 33, 5},
                                         BlockCase{"tokyo_last_block_of_the_day", "Asia/Tokyo", 2024, 1, 10, 23, 59, 59, 55},
                                         BlockCase{"berlin_summer", "Europe/Berlin", 2024, 7, 10, 10, 7, 33, 5},
                                         BlockCase{"berlin_summer_after_midnight", "Europe/Berlin", 2024, 7, 10, 0, 4, 59, 0},
                                         BlockCase{"berlin_winter_on_the_mark", "Europe/Berlin", 2024, 1, 10, 10, 10, 0, 10}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(TimeRangeTest, BasicRangeInBerlinSummerHoldsTheClockTime) {
  // Takes the place of the fixture's Tokyo zone for this test; it has to stand before the fields
  // are turned into an instant.
  testzone::CScopedZone berlin("Europe/Berlin");
  std::tm fields = platform::LocalFields(2024, 7, 10, 10, 7, 33);
  const std::int64_t t = platform::MakeTime64(&fields);
  CTimeRangeBasic range(&listener, model, &clock, &monitorStore, &status, {1});
  clock.SetTime(int(t), 0);
  range.Realign();
  // 10:07:33 is 2 minutes 33 seconds, or 153 seconds, after 10:05, which leaves 147 of the 300
  // seconds up to 10:10.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{t - 153, t + 147}));
}

// ---------------------------------------------------------------------------------------------
// Event recording: the span of one event file.

TEST_F(TimeRangeTest, EventRangeMovesFileByFile) {
  // Ten-minute files with a ten-minute gap, so a file's span cannot be mistaken for a five-minute
  // block.
  store->AddItems({Item(At(10), At(10, 10)), Item(At(10, 20), At(10, 30))}, {});
  Play();
  CTimeRangeEvent range(&listener, model, &clock, store, &status);
  clock.SetTime(int(At(10, 3)), 0);
  range.Realign();
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10), At(10, 10)}));
  range.Realign();  // same span: nothing published
  EXPECT_EQ(listener.rangeChanges, 1);

  range.OnReachedEnd(int(At(10, 10)), 0);
  // The gap from 10:10 to 10:20 is skipped: the clock goes straight to the begin of the next file.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 20)), 0}));
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 20), At(10, 30)}));
  EXPECT_EQ(ModelRange(), (TimeSpan64{At(10, 20), At(10, 30)}));
  ASSERT_EQ(listener.moves.size(), 1u);
  ExpectTimeval(listener.moves[0].time, At(10, 20), 0);

  range.OnReachedStart(int(At(10, 20)), 0);
  // Backwards the clock takes the last microsecond of the earlier file, since its end, 10:10, is
  // no longer part of it.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 9, 59)), 999999}));
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10), At(10, 10)}));
  ASSERT_EQ(listener.moves.size(), 2u);
  EXPECT_FALSE(listener.moves[1].forward);
  ExpectTimeval(listener.moves[1].time, At(10, 9, 59), 999999);
  // One for the first realign and one for each of the two moves; the repeated realign adds none.
  EXPECT_EQ(listener.rangeChanges, 3);
}

TEST_F(TimeRangeTest, EventMoveToTheSameSpanSetsTheClockButPublishesNothing) {
  store->AddItems({Item(At(10), At(10, 10)), Item(At(10, 20), At(10, 30))}, {});
  CTimeRangeEvent range(&listener, model, &clock, store, &status);
  clock.SetTime(int(At(10, 25)), 0);
  range.Realign();
  ASSERT_EQ(listener.rangeChanges, 1);
  // 10:15 lies in the gap, so the search for the next file finds the 10:20 one, where the clock
  // already stands at 10:25. The clock is set back to 10:20 and the move is reported, but the span
  // stays the same and is not published again.
  range.OnReachedEnd(int(At(10, 15)), 0);  // the next file is the stored one
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 20)), 0}));
  EXPECT_EQ(listener.rangeChanges, 1);
  EXPECT_EQ(listener.moves.size(), 1u);
}

TEST_F(TimeRangeTest, EventRealignInAGapTakesTheNoDataSpan) {
  store->AddItems({Item(At(10), At(10, 10)), Item(At(10, 20), At(10, 30))}, {});
  CTimeRangeEvent range(&listener, model, &clock, store, &status);
  clock.SetTime(int(At(10, 15)), 0);
  range.Realign();
  // The gap's own item reaches from the end of one file to the begin of the next, and the realign
  // takes that span like a file's.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 10), At(10, 20)}));
  EXPECT_EQ(listener.rangeChanges, 1);
}

TEST_F(TimeRangeTest, EventLimitStopsOnceNullAndUnloadedHoursDoNothing) {
  store->AddItems({Item(At(10), At(10, 10))}, {});
  store->SetLimit(true);
  Play();
  CTimeRangeEvent range(&listener, model, &clock, store, &status);
  // 11:30 is past the loaded hour, and with the limit set after the items the search ends on the
  // limit item. The second call finds playback stopped already and must not raise another status
  // change.
  range.OnReachedEnd(int(At(11, 30)), 0);
  range.OnReachedEnd(int(At(11, 30)), 0);
  EXPECT_EQ(statusCounter.changes, 1);
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kStop);

  Play();
  clock.SetTime(int(At(8, 30)), 0);
  range.OnReachedStart(int(At(8, 30)), 0);  // nothing loaded before: the null item
  range.Realign();                          // the null item reports itself a limit
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(8, 30)), 0}));
  // Still the empty span from construction: neither the limit nor the null item may put its own
  // times into the range.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{0, 0}));
  EXPECT_EQ(listener.rangeChanges, 0);
  EXPECT_TRUE(listener.moves.empty());
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kPlay);
}

// The null item also reports IsLimit, so a test by that method would stop playback in an hour that
// is merely not loaded. The helpers therefore have to go by the class, and a null pointer counts
// as no limit.
TEST(TimeRangeLimitTest, OnlyTheExactClassesCount) {
  CPlayFileItemLimit limit(nullptr);
  CPlayFileItemNull null(nullptr);
  CPlayFileItemNoData gap(nullptr, 1, At(10), At(10, 5));
  EXPECT_TRUE(timerange::IsLimitItem(&limit));
  EXPECT_FALSE(timerange::IsLimitItem(&null));  // reports IsLimit, is not the limit class
  EXPECT_TRUE(timerange::IsNullItem(&null));
  EXPECT_FALSE(timerange::IsNullItem(&limit));
  EXPECT_FALSE(timerange::IsLimitItem(&gap));
  EXPECT_FALSE(timerange::IsLimitItem(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Trigger events.

class TriggerRangeTest : public TimeRangeTest {
 public:
  void SetUp() override {
    // The base part comes first because it creates the store that the events are added to.
    TimeRangeTest::SetUp();
    first = Event(At(10), At(10, 0, 10), 250, At(10, 0, 40));
    second = Event(At(10, 5), At(10, 5, 10), 500, At(10, 5, 30));
    // No files are added, so the spans found in these tests can come only from the trigger events.
    store->AddItems({}, {first, second});
  }
  // The parameters run in order of time: begin, event, end. The struct is filled as begin, end,
  // event, so the last two change places in the initialiser.
  static CPlayMonitorFileStoreCamera::TriggerEvent Event(std::int64_t begin, std::int64_t event, int ms,
                                                         std::int64_t end) {
    return {playcalendar::LocalSystemTime(begin, 0), playcalendar::LocalSystemTime(end, 0),
            playcalendar::LocalSystemTime(event, ms)};
  }
  CPlayMonitorFileStoreCamera::TriggerEvent first, second;
};

TEST_F(TriggerRangeTest, RealignMatchesOnlyTheExactMillisecond) {
  CTimeRangeTriggerEvent range(&listener, model, &clock, store, &status);
  // In whole milliseconds these are 249, 251 and 252, next to the event's 250: a near miss on
  // either side must not match.
  for (int us : {249999, 251000, 252000}) {
    clock.SetTime(int(At(10, 0, 10)), us);
    range.Realign();
  }
  EXPECT_EQ(listener.rangeChanges, 0);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{0, 0}));

  // 250400 microseconds cut down to milliseconds are 250, so this one matches.
  clock.SetTime(int(At(10, 0, 10)), 250400);
  range.Realign();
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10), At(10, 0, 40)}));
  EXPECT_EQ(ModelRange(), (TimeSpan64{At(10), At(10, 0, 40)}));
  // The clock names the event by its event time, 10:00:10.250, and is then moved to the event's
  // begin. A second realign would therefore look for another time.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10)), 0}));
  EXPECT_EQ(listener.rangeChanges, 1);
}

TEST_F(TriggerRangeTest, ReverseRealignStandsOnTheLastMicrosecond) {
  // The direction comes from the status, and a reversed pause counts as backwards just as reverse
  // play does.
  Play(CPlayerStatus::kReversePause);
  CTimeRangeTriggerEvent range(&listener, model, &clock, store, &status);
  clock.SetTime(int(At(10, 5, 10)), 500000);
  range.Realign();
  // One microsecond before the event's end at 10:05:30, the point from which backward play enters
  // the span.
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 5, 29)), 999999}));
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 5), At(10, 5, 30)}));
}

TEST_F(TriggerRangeTest, MovesToTheNeighbourAndStopsAtTheFirstAndTheLast) {
  Play();
  CTimeRangeTriggerEvent range(&listener, model, &clock, store, &status);
  clock.SetTime(int(At(10, 0, 10)), 250000);
  // Selects the first event; the moves below go from the event held to its neighbour.
  range.Realign();

  range.OnReachedStart(int(At(10)), 0);  // the first event: stop
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kStop);
  EXPECT_EQ(statusCounter.changes, 1);
  EXPECT_TRUE(listener.moves.empty());

  Play();
  range.OnReachedEnd(int(At(10, 0, 40)), 0);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 5)), 0}));
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 5), At(10, 5, 30)}));
  ASSERT_EQ(listener.moves.size(), 1u);
  EXPECT_TRUE(listener.moves[0].forward);
  // The payload is the event time of the new event, 10:05:10.500, while the clock stands on its
  // begin, 10:05:00.
  const SYSTEMTIME* payload = boost::any_cast<SYSTEMTIME>(&listener.moves[0].time);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(*payload, second.eventTime);

  range.OnReachedEnd(int(At(10, 5, 30)), 0);  // the last event: stop
  EXPECT_EQ(status.GetStatus(), CPlayerStatus::kStop);
  EXPECT_EQ(listener.moves.size(), 1u);
  // Stopping at the last event keeps its span, which the move back below starts from.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(10, 5), At(10, 5, 30)}));

  Play(CPlayerStatus::kReversePlay);
  range.OnReachedStart(int(At(10, 5)), 0);
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 0, 39)), 999999}));
  ASSERT_EQ(listener.moves.size(), 2u);
  EXPECT_FALSE(listener.moves[1].forward);
  // The reference form of any_cast throws on another type, so a wrong payload fails the test here.
  EXPECT_EQ(boost::any_cast<SYSTEMTIME>(listener.moves[1].time), first.eventTime);
}

// ---------------------------------------------------------------------------------------------
// Nothing open.

TEST_F(TimeRangeTest, NullRangeSpansTheCenturyAndNeverMoves) {
  clock.SetTime(int(At(10)), 0);
  CTimeRangeNull range(&listener, &clock);
  std::tm from = platform::LocalFields(2000, 1, 1);
  std::tm to = platform::LocalFields(2100, 1, 1);
  // The ends are midnights of the local zone, so the expected values go through MakeTime64 rather
  // than being fixed numbers.
  EXPECT_EQ(range.GetRange(), (TimeSpan64{platform::MakeTime64(&from), platform::MakeTime64(&to)}));
  // This range gets no model and has no neighbour to go to, so each of these calls must leave the
  // listener and the busy flag as they were.
  range.OnReachedEnd(int(At(10)), 0);
  range.OnReachedStart(int(At(10)), 0);
  range.OnDataReadyChanged(false);
  range.Realign();
  EXPECT_EQ(listener.rangeChanges, 0);
  EXPECT_TRUE(listener.moves.empty());
  EXPECT_FALSE(model->IsBusy());

  // The clock runs on inside the span: its end, past the 32-bit seconds, is not wrapped into
  // the past.
  clock.SetDataReady(true);
  Play();
  // The end in 2100 is beyond the largest signed 32-bit second, which falls in 2038. Cut to 32
  // bits it would lie before 10:00, and the clock would count as being at its end instead of
  // reaching 10:00:03.
  g_ticks += 3000;
  EXPECT_EQ(clock.GetTime(), (PlayTimeValue{int(At(10, 0, 3)), 0}));
}

}  // namespace
