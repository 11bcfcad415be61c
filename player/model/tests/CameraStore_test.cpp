// The camera file store: the item at a play time (items, gaps, edges, unloaded hours), the
// items of a range, loaded-state flags, additions with duplicates, trimming, trigger events,
// and that no item is released while the store lock is held.
#include "ItemTestSupport.h"
#include "ModelTestSupport.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace {

using namespace modeltest;
using ItemPtr = CPlayMonitorFileStoreCamera::ItemPtr;

// Keeps the camera number of each notification, so the length of the vector is also the number of
// notifications.
class CListener : public CPlayMonitorFileStoreCamera::IFileStoreCameraListener {
 public:
  void OnFileStoreCameraNotify(int camera) override { cameras.push_back(camera); }
  std::vector<int> cameras;
};

class CameraStoreTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  // Some tests call this again in mid-run to start over. Assigning the new store destroys the old
  // one, while the queue, probe and listener keep what they have counted so far.
  void SetUp() override {
    store = std::make_unique<CPlayMonitorFileStoreCamera>(1, &queue, nullptr, &probe.ranges, 1, nullptr);
    ASSERT_TRUE(store->InitPlaceholders());
    store->AddListener(&listener);
  }
  void TearDown() override { store.reset(); }

  void Add(std::vector<ItemPtr> items) { store->AddItems(items, {}); }
  ItemPtr ItemAt(std::int64_t t) { return store->GetItemAt(int(t), 0); }
  ItemPtr NullItem() { return store->GetItemAt(int(At(23)), 0); }  // no hour loaded there in any case
  // The limit items as the store hands them out.
  ItemPtr LimitBefore() { return store->GetItemBefore(0); }
  // Gives the limit placard only while that limit is set; otherwise the null item comes back,
  // which is how tests see that a limit was cleared.
  ItemPtr LimitAfter() { return store->GetItemAfter(At(23, 59)); }
  // The default range reaches to hour 48 because some tests place items on the following day.
  // Limit placards that frame the range show up as 0.
  std::vector<std::int64_t> Begins(std::int64_t from = 0, std::int64_t to = At(48)) {
    std::vector<std::int64_t> begins;
    for (const ItemPtr& item : store->GetItemsInRange(from, to)) begins.push_back(item->GetBeginTime());
    return begins;
  }

  // A fixed zone nine hours ahead of UTC keeps the hour boundaries the same on any host. It is
  // declared first, so it is in force before the store exists and until after it is gone.
  testzone::CScopedZone zone{"JST-9"};
  CRangesProbe probe{1};
  CQueueStandIn queue;
  CListener listener;
  std::unique_ptr<CPlayMonitorFileStoreCamera> store;
};

// What GetItemAt answers: an item by its begin, a no-data placard of a span, the null item or
// a limit placard.
enum class Kind { kItem, kNoData, kNull, kLimitBefore, kLimitAfter };
// Both begin and end are compared for a no-data placard, only begin for an item, and neither for
// the other kinds.
struct Answer {
  Kind kind;
  std::int64_t begin = 0, end = 0;
};

// One lookup: setup fills the store, time is asked for, and wakes is how often that single lookup
// must wake the queue.
struct ItemAtCase {
  const char* name;
  std::function<void(CameraStoreTest&)> setup;
  std::int64_t time;
  Answer answer;
  int wakes;
};

// Leaves a gap from 10:05 to 10:10 inside one loaded hour.
void TwoItemsOfTen(CameraStoreTest& t) { t.Add({Item(At(10), At(10, 5)), Item(At(10, 10), At(10, 15))}); }
// Loads two neighbouring hours; after the last item, 11:20 to 12:00 is empty.
void TenAndEleven(CameraStoreTest& t) { t.Add({Item(At(10), At(10, 30)), Item(At(11), At(11, 20))}); }

class CameraStoreItemAt : public CameraStoreTest, public testing::WithParamInterface<ItemAtCase> {};

TEST_P(CameraStoreItemAt, Answers) {
  const ItemAtCase& c = GetParam();
  c.setup(*this);
  // The reference items are fetched after setup, so they reflect any limit it set. The null item
  // and the limit placards are compared by identity below: the store must hand out the same object
  // again.
  const ItemPtr nullItem = NullItem();
  const ItemPtr before = LimitBefore();
  const ItemPtr after = LimitAfter();
  // Fetching the null item above can itself wake the queue, so the count restarts here and covers
  // just the lookup under test.
  queue.wakes = 0;
  const ItemPtr item = ItemAt(c.time);
  ASSERT_TRUE(item);
  switch (c.answer.kind) {
    case Kind::kItem:
      EXPECT_FALSE(item->IsPlaceholder());
      EXPECT_EQ(item->GetBeginTime(), c.answer.begin);
      break;
    case Kind::kNoData:
      EXPECT_NE(dynamic_cast<CPlayFileItemNoData*>(item.get()), nullptr);
      EXPECT_EQ(item->GetTimeRange(), (TimeSpan64{c.answer.begin, c.answer.end}));
      EXPECT_EQ(item->GetIndex(), 1);
      break;
    case Kind::kNull:
      EXPECT_NE(dynamic_cast<CPlayFileItemNull*>(item.get()), nullptr);
      EXPECT_EQ(item, nullItem);
      break;
    case Kind::kLimitBefore:
      EXPECT_NE(dynamic_cast<CPlayFileItemLimit*>(item.get()), nullptr);
      EXPECT_EQ(item, before);
      break;
    case Kind::kLimitAfter:
      EXPECT_NE(dynamic_cast<CPlayFileItemLimit*>(item.get()), nullptr);
      EXPECT_EQ(item, after);
      break;
  }
  EXPECT_EQ(queue.wakes, c.wakes);
}

// Items own their begin but not their end: 10:04:59 still gives the item of 10:00 to 10:05, while
// 10:05 gives the gap. A gap stops at the edge of the loaded hours: with one item from 10:10,
// asking for 10:05 answers 10:00 to 10:10. An hour not loaded gives the null item and one wake-up,
// unless a limit covers that side.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraStoreItemAt,
    testing::Values(
        ItemAtCase{"gap_between_items", TwoItemsOfTen, At(10, 7), {Kind::kNoData, At(10, 5), At(10, 10)}, 0},
        ItemAtCase{"end_of_an_item_is_the_gap", TwoItemsOfTen, At(10, 5), {Kind::kNoData, At(10, 5), At(10, 10)}, 0},
        ItemAtCase{"last_second_of_an_item", TwoItemsOfTen, At(10, 4, 59), {Kind::kItem, At(10)}, 0},
        ItemAtCase{"inside_the_second_item", TwoItemsOfTen, At(10, 12), {Kind::kItem, At(10, 10)}, 0},
        ItemAtCase{"before_the_first_item_in_its_hour",
                   [](CameraStoreTest& t) { t.Add({Item(At(10, 10), At(10, 20))}); }, At(10, 5),
                   {Kind::kNoData, At(10), At(10, 10)}, 0},
        ItemAtCase{"tail_of_the_last_loaded_hour", TenAndEleven, At(11, 30), {Kind::kNoData, At(11, 20), At(12)}, 0},
        ItemAtCase{"tail_with_a_limit_after",
                   [](CameraStoreTest& t) {
                     TenAndEleven(t);
                     // True sets the limit after the loaded hours and false the one before. The
                     // same time, 11:30, gave a no-data placard in the row above without it.
                     t.store->SetLimit(true);
                   },
                   At(11, 30), {Kind::kLimitAfter}, 0},
        ItemAtCase{"hour_not_loaded_wakes_the_queue",
                   [](CameraStoreTest& t) { t.Add({Item(At(10), At(10, 30))}); }, At(9, 30), {Kind::kNull}, 1},
        ItemAtCase{"limit_before_answers_without_waking",
                   [](CameraStoreTest& t) {
                     t.Add({Item(At(10), At(10, 30))});
                     t.store->SetLimit(false);
                   },
                   At(9, 30), {Kind::kLimitBefore}, 0},
        ItemAtCase{"after_the_loaded_hours", TenAndEleven, At(12, 30), {Kind::kNull}, 1},
        ItemAtCase{"nothing_known", [](CameraStoreTest&) {}, At(10), {Kind::kNull}, 1}),
    [](const testing::TestParamInfo<ItemAtCase>& info) { return std::string(info.param.name); });

TEST_F(CameraStoreTest, EmptyItemsWithALoadedHourGiveThatHoursPlacard) {
  // The items of 11:00 and 12:00 trimmed away from a point before them: the hour 11:00 stays
  // loaded without items.
  Add({Item(At(11, 30), At(11, 45)), Item(At(12, 10), At(12, 20))});
  // Trimming around 09:20 drops both items, as 11:00 and 12:00 lie beyond the next hour, 10:00.
  store->TrimAround(At(9, 20));
  EXPECT_TRUE(Begins().empty());
  // Only flag 2, the hour itself, is left. Flag 4 is missing because 12:00 no longer counts as
  // loaded.
  EXPECT_EQ(store->GetLoadedState(At(11, 10)), 2);

  const ItemPtr gap = ItemAt(At(11, 10));
  EXPECT_NE(dynamic_cast<CPlayFileItemNoData*>(gap.get()), nullptr);
  EXPECT_EQ(gap->GetTimeRange(), (TimeSpan64{At(11), At(12)}));
  // The hour counts as loaded even though it is empty, so the lookup has nothing to request. 12:30
  // below does wake the queue.
  EXPECT_EQ(queue.wakes, 0);
  EXPECT_NE(dynamic_cast<CPlayFileItemNull*>(ItemAt(At(12, 30)).get()), nullptr);
  EXPECT_EQ(queue.wakes, 1);
}

TEST_F(CameraStoreTest, ANewPlaceholderEveryCallWithItsSpanInTheRanges) {
  TwoItemsOfTen(*this);
  const int before = probe.notifications;
  const ItemPtr first = ItemAt(At(10, 7));
  const ItemPtr second = ItemAt(At(10, 8));
  EXPECT_NE(first, second);
  // Each lookup reports its placard's span again, so 10:07 and 10:08 add two notifications
  // although both fall in the same gap.
  EXPECT_EQ(probe.notifications, before + 2);
  EXPECT_EQ(probe.Span(At(10, 5), At(10, 10)), (TimeSpan64{At(10, 5), At(10, 10)}));
}

TEST_F(CameraStoreTest, ItemsInRangeAreFramedByTheLimits) {
  Add({Item(At(10), At(10, 5)), Item(At(10, 10), At(10, 15)), Item(At(10, 20), At(10, 30))});
  EXPECT_EQ(Begins(At(9), At(11)), (std::vector<std::int64_t>{At(10), At(10, 10), At(10, 20)}));
  store->SetLimit(false);
  store->SetLimit(true);
  const auto range = store->GetItemsInRange(At(9), At(11));
  // Three items plus one placard at each end, because 09:00 to 11:00 reaches past the items on
  // both sides.
  ASSERT_EQ(range.size(), 5u);
  EXPECT_EQ(range.front(), LimitBefore());
  EXPECT_EQ(range.back(), LimitAfter());
  EXPECT_TRUE(range.front()->IsLimit());
  // Touching a range is not enough to be in it: 10:05 to 10:10 is empty although one item ends and
  // another begins at its edges. A limit joins only on the side where the range passes the items,
  // so 10:25 to 12:00 gives the 10:20 item and then the limit after. Even the empty range at
  // 10:30, the last item's end, gives that limit.
  struct {
    std::int64_t from, to;
    std::vector<std::int64_t> begins;  // 0: the limit placard (time slots answer 0)
  } const cases[] = {
      {At(10, 12), At(10, 22), {At(10, 10), At(10, 20)}},
      {At(10, 5), At(10, 10), {}},
      {At(10, 4), At(10, 6), {At(10)}},
      {At(10, 25), At(12), {At(10, 20), 0}},
      {At(9), At(10, 1), {0, At(10)}},
      {At(10, 30), At(10, 30), {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Begins(c.from, c.to), c.begins) << c.from - kDay << " " << c.to - kDay;
}

// The lookup before a time compares begins and the one after compares ends, both strictly. An item
// that spans the time therefore answers both: the 10:10 item is found before 10:11 and also after
// 10:12. At 10:15, its own end, it no longer counts as after.
TEST_F(CameraStoreTest, ItemBeforeAndAfter) {
  TwoItemsOfTen(*this);
  const ItemPtr nullItem = NullItem();
  EXPECT_EQ(store->GetItemBefore(At(10, 10))->GetBeginTime(), At(10));
  EXPECT_EQ(store->GetItemBefore(At(10, 11))->GetBeginTime(), At(10, 10));
  EXPECT_EQ(store->GetItemBefore(At(10)), nullItem);
  EXPECT_EQ(store->GetItemAfter(At(10, 7))->GetBeginTime(), At(10, 10));
  EXPECT_EQ(store->GetItemAfter(At(10, 12))->GetBeginTime(), At(10, 10));
  EXPECT_EQ(store->GetItemAfter(At(10, 15)), nullItem);
  store->SetLimit(false);
  store->SetLimit(true);
  EXPECT_TRUE(store->GetItemBefore(At(10))->IsLimit());
  EXPECT_TRUE(store->GetItemAfter(At(10, 15))->IsLimit());
  EXPECT_NE(store->GetItemBefore(At(10)), store->GetItemAfter(At(10, 15)));
}

// The flags add up: 1 for the side before, 2 for the hour itself, 4 for the side after. A limit
// counts as its side being loaded, so limits alone give 1 + 4 = 5. The side before is also covered
// by hours further back: 07:00 and 08:00 give 1 when asked at 10:30.
TEST_F(CameraStoreTest, LoadedStateFlags) {
  struct {
    const char* name;
    std::vector<int> hours;
    bool limitBefore, limitAfter;
    int flags;
  } const cases[] = {
      {"previous, own and next hour", {9, 10, 11}, false, false, 7},
      {"own hour only", {10}, false, false, 2},
      {"own hour and a limit before", {10}, true, false, 3},
      {"limits only", {}, true, true, 5},
      {"earlier hours only", {7, 8}, false, false, 1},
      {"next hour and a limit after", {11}, false, true, 4},
  };
  for (const auto& c : cases) {
    // Each row needs an empty store, as items and limits of the row before would add flags.
    SetUp();
    std::vector<ItemPtr> items;
    for (int h : c.hours) items.push_back(Item(At(h, 10), At(h, 20)));
    Add(items);
    if (c.limitBefore) store->SetLimit(false);
    if (c.limitAfter) store->SetLimit(true);
    EXPECT_EQ(store->GetLoadedState(At(10, 30)), c.flags) << c.name;
  }
}

// The begin time alone decides what a duplicate is, and the item that came first stays. The result
// of AddItems tells whether at least one item was new.
TEST_F(CameraStoreTest, DuplicateBeginTimesAreMarkedUsedAndDropped) {
  const ItemPtr first = Item(At(10), At(10, 5));
  EXPECT_TRUE(store->AddItems({first}, {}));
  const ItemPtr again = Item(At(10), At(10, 7));
  const ItemPtr other = Item(At(10, 10), At(10, 15));
  EXPECT_TRUE(store->AddItems({again, other}, {}));
  EXPECT_TRUE(static_cast<CSpanItem*>(again.get())->Used());
  EXPECT_FALSE(static_cast<CSpanItem*>(first.get())->Used());
  EXPECT_EQ(ItemAt(At(10, 1)), first);
  // The gap starts at 10:05, the end of the first item; the rejected duplicate's end of 10:07 left
  // no trace.
  EXPECT_EQ(ItemAt(At(10, 6))->GetTimeRange(), (TimeSpan64{At(10, 5), At(10, 10)}));

  const ItemPtr third = Item(At(10, 10), At(10, 20));
  EXPECT_FALSE(store->AddItems({third}, {}));
  EXPECT_TRUE(static_cast<CSpanItem*>(third.get())->Used());
  // One notification for each of the three calls, including the last, which added nothing.
  EXPECT_EQ(listener.cameras, (std::vector<int>{1, 1, 1}));
  store->RemoveListener(&listener);
  store->AddItems({Item(At(10, 30), At(10, 40))}, {});
  EXPECT_EQ(listener.cameras.size(), 3u);
}

TEST_F(CameraStoreTest, CalendarFailuresLeaveAsTheExceptionWithEarlierItemsKept) {
  // The middle item begins before time 0, which the calendar refuses. Items are taken in order, so
  // 10:00 is already stored by then and 11:00 is not reached.
  const std::vector<ItemPtr> items = {Item(At(10), At(10, 5)), Item(-7200, -3600), Item(At(11), At(11, 5))};
  try {
    store->AddItems(items, {});
    FAIL() << "no exception";
  } catch (const CAtlException& e) {
    EXPECT_EQ(HRESULT(e), E_INVALIDARG);
  }
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{At(10)}));
  // The exception leaves before listeners are told, even though one item was added.
  EXPECT_TRUE(listener.cameras.empty());
  // The store lock was left: another thread can use the store.
  std::thread other([&] { EXPECT_EQ(store->GetItemAt(int(At(10, 1)), 0)->GetBeginTime(), At(10)); });
  other.join();
  EXPECT_THROW(store->GetItemAt(-30, 0), CAtlException);
  EXPECT_THROW(store->GetLoadedState(-30), CAtlException);
}

TEST_F(CameraStoreTest, TrimAroundKeepsThePreviousOwnAndNextHour) {
  std::vector<ItemPtr> items;
  for (int h = 9; h <= 15; ++h) items.push_back(Item(At(h, 10), At(h, 20)));
  Add(items);
  store->SetLimit(false);
  store->SetLimit(true);
  store->TrimAround(At(12));
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{At(11, 10), At(12, 10), At(13, 10)}));
  // Both limits cleared: the sides are requested again.
  EXPECT_EQ(store->GetLoadedState(At(12, 30)), 7);
  // Only flag 4, for 11:00, is set at 10:30. Had the limit before survived, flag 1 would be set
  // too.
  EXPECT_EQ(store->GetLoadedState(At(10, 30)), 4);
  EXPECT_EQ(dynamic_cast<CPlayFileItemLimit*>(LimitBefore().get()), nullptr);
  EXPECT_EQ(dynamic_cast<CPlayFileItemLimit*>(LimitAfter().get()), nullptr);
  EXPECT_NE(dynamic_cast<CPlayFileItemNull*>(ItemAt(At(10, 30)).get()), nullptr);
  // Trimmed items live on for their holders.
  EXPECT_EQ(items.front().use_count(), 1);
  EXPECT_EQ(items.front()->GetBeginTime(), At(9, 10));
}

// Selected 11:00, the hour before has come; the selection moves to 12:00 before 11:00 did. The
// hour 10:00 would cover the side before 12:00 and 11:00 would never be asked for.
TEST_F(CameraStoreTest, AMoveToAnHourNotLoadedAsksForItsThreeHoursAgain) {
  store->TrimAround(At(11));
  Add({Item(At(10, 10), At(10, 20))});
  store->SetLimit(true);
  const std::uint64_t before = store->GetTrimGeneration();
  // The same hour again must not start a new generation, or lists already on their way would be
  // refused for no reason.
  store->TrimAround(At(11));
  EXPECT_EQ(store->GetTrimGeneration(), before) << "no move";
  store->TrimAround(At(12));
  EXPECT_EQ(store->GetTrimGeneration(), before + 1);
  // 12:00 was not loaded, so the move empties the store: the 10:10 item and the limit after both
  // go, and no flag is left to keep an hour from being requested.
  EXPECT_EQ(store->GetLoadedState(At(12, 5)), 0);
  EXPECT_TRUE(Begins().empty());
  EXPECT_EQ(dynamic_cast<CPlayFileItemLimit*>(LimitAfter().get()), nullptr);

  // The three hours come and stay; a list of the old generation is refused.
  using EAdd = CPlayMonitorFileStoreCamera::EAdd;
  // The generation read before the move no longer matches, so neither the late list nor the late
  // limit may change the store.
  EXPECT_EQ(store->AddItemsOfGeneration(before, {Item(At(10, 30), At(10, 40))}, {}), EAdd::kStale);
  EXPECT_FALSE(store->SetLimitOfGeneration(before, false));
  const std::uint64_t now = store->GetTrimGeneration();
  const std::vector<ItemPtr> hours{Item(At(11, 10), At(11, 20)), Item(At(12, 10), At(12, 20)), Item(At(13, 10), At(13, 20))};
  EXPECT_EQ(store->AddItemsOfGeneration(now, hours, {}), EAdd::kAdded);
  // The right generation with a begin time already stored: accepted as current, but nothing is
  // added.
  EXPECT_EQ(store->AddItemsOfGeneration(now, {Item(At(12, 10), At(12, 20))}, {}), EAdd::kNothingNew);
  store->TrimAround(At(12));
  EXPECT_EQ(store->GetLoadedState(At(12, 5)), 7);
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{At(11, 10), At(12, 10), At(13, 10)}));
  // A move within the loaded hours trims as before.
  store->TrimAround(At(13));
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{At(12, 10), At(13, 10)}));
}

// No hour is loaded before 10:00, so there is nothing to drop on that side and its limit stays.
// When hours are dropped on both sides, both limits go.
TEST_F(CameraStoreTest, TrimAroundTheFirstHourTouchesOnlyTheFarSide) {
  Add({Item(At(10, 10), At(10, 20)), Item(At(11, 10), At(11, 20)), Item(At(12, 10), At(12, 20))});
  store->SetLimit(false);
  store->TrimAround(At(10));
  // The limit before stays (its time slots answer 0); 12:10 and beyond go.
  EXPECT_EQ(Begins(At(10), At(48)), (std::vector<std::int64_t>{0, At(10, 10), At(11, 10)}));
}

TEST_F(CameraStoreTest, TriggerEventTrimKeepsTwoHoursBackAnd26Forward) {
  std::vector<ItemPtr> items;
  for (int h = 7; h <= 24 + 13; ++h) items.push_back(Item(At(h, 10), At(h, 20)));
  Add(items);
  store->TrimAroundTriggerEvent(At(10));
  const std::vector<std::int64_t> begins = Begins();
  // Hours 7 to 37 go in and 8 to 35 stay: two before 10:00, then 26 counting 10:00 itself, 28 in
  // all. Hour 35 is 11:00 of the next day.
  ASSERT_EQ(begins.size(), 28u);
  EXPECT_EQ(begins.front(), At(8, 10));
  EXPECT_EQ(begins.back(), At(24 + 11, 10));
  // With one loaded hour before, nothing goes on the back side.
  SetUp();
  Add({Item(At(9, 10), At(9, 20)), Item(At(10, 10), At(10, 20))});
  store->TrimAroundTriggerEvent(At(10));
  EXPECT_EQ(Begins().size(), 2u);
}

// The event spans 10 s before to 20 s after its trigger time. Only the trigger time carries
// milliseconds.
CPlayMonitorFileStoreCamera::TriggerEvent Event(std::int64_t t, int ms) {
  return {playcalendar::LocalSystemTime(t - 10, 0), playcalendar::LocalSystemTime(t + 20, 0),
          playcalendar::LocalSystemTime(t, ms)};
}

TEST_F(CameraStoreTest, TriggerEventsAreFoundToTheMillisecond) {
  const auto first = Event(At(10, 1), 250);
  const auto second = Event(At(10, 2), 0);
  const auto third = Event(At(10, 3), 999);
  // The events go in out of order and with one duplicate, yet the searches below must walk them by
  // time. The result is false because it speaks of items, and none were given.
  EXPECT_FALSE(store->AddItems({}, {second, third, first, Event(At(10, 2), 0)}));
  CPlayMonitorFileStoreCamera::TriggerEvent out{};
  EXPECT_TRUE(store->FindTriggerEvent(int(At(10, 2)), 0, out));
  EXPECT_EQ(out, second);
  // The second part of the time is in microseconds and is cut down to milliseconds: 250999 becomes
  // 250 and matches, while 251000 and 249999 become 251 and 249 and do not.
  EXPECT_TRUE(store->FindTriggerEvent(int(At(10, 1)), 250999, out));
  EXPECT_EQ(out, first);
  const auto untouched = out;
  EXPECT_FALSE(store->FindTriggerEvent(int(At(10, 1)), 251000, out));
  EXPECT_FALSE(store->FindTriggerEvent(int(At(10, 1)), 249999, out));
  // A failed search must leave the caller's event as it was.
  EXPECT_EQ(out, untouched);
  EXPECT_TRUE(store->FindNextTriggerEvent(int(At(10, 2)), 0, out));
  EXPECT_EQ(out, third);
  EXPECT_TRUE(store->FindPrevTriggerEvent(int(At(10, 2)), 0, out));
  EXPECT_EQ(out, first);
  EXPECT_FALSE(store->FindNextTriggerEvent(int(At(10, 3)), 999000, out));
  EXPECT_FALSE(store->FindPrevTriggerEvent(int(At(10, 1)), 250000, out));
  // The starting time must itself be an event. Nothing is stored 1 ms after 10:02, so this fails
  // although the 10:03 event lies ahead.
  EXPECT_FALSE(store->FindNextTriggerEvent(int(At(10, 2)), 1000, out));
  EXPECT_EQ(out, first);
}

TEST_F(CameraStoreTest, DestructionCancelsEveryItemItStillHolds) {
  const ItemPtr a = Item(At(10), At(10, 5));
  const ItemPtr b = Item(At(10, 10), At(10, 15));
  Add({a, b});
  store.reset();
  EXPECT_TRUE(a->IsCancelled());
  EXPECT_TRUE(b->IsCancelled());
  // The test's own pointer is the only one left, so the store has let go of the item as well as
  // cancelling it.
  EXPECT_EQ(a.use_count(), 1);
}

// A stand-in download worker busy with an item: busy (its lock, as far as Cancel sees it)
// while it works, and asking the clock while it works; the clock's limit listener looks the
// item up in the camera store. Cancel waits for the worker, bounded, and records when that
// bound ran out (the store lock and the worker were waiting for each other).
class CBusyDownloader : public CDownloadStandIn {
 public:
  void Cancel(IPlayFileItem* item) override {
    CDownloadStandIn::Cancel(item);
    std::unique_lock<std::mutex> hold(m_state);
    m_cancelEntered = true;
    m_changed.notify_all();
    // The wait is bounded so that a deadlock shows up as timedOut after 5 s and does not hang the
    // test run.
    if (!m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return !m_busy; })) timedOut = true;
  }
  // The worker's run: busy from the start, asks the clock once Cancel waits (or after 2 s).
  void Work(const std::function<void()>& askClock) {
    {
      // The inner block releases m_state before the clock is asked. That call may block on the
      // store lock, and Cancel could not even time out while this mutex was held.
      std::unique_lock<std::mutex> hold(m_state);
      m_busy = true;
      m_changed.notify_all();
      // Holding back until Cancel has entered makes the two overlap. The 2 s bound lets the worker
      // finish if no Cancel comes.
      m_changed.wait_for(hold, std::chrono::seconds(2), [&] { return m_cancelEntered; });
    }
    askClock();
    std::lock_guard<std::mutex> hold(m_state);
    m_busy = false;
    m_changed.notify_all();
  }
  // Has no time limit, so Work must be started on another thread first.
  void WaitUntilBusy() {
    std::unique_lock<std::mutex> hold(m_state);
    m_changed.wait(hold, [&] { return m_busy; });
  }

  // Atomic because the test reads it without taking m_state.
  std::atomic<bool> timedOut{false};

 private:
  std::mutex m_state;
  std::condition_variable m_changed;
  bool m_busy = false;
  // Stays set once Cancel has been entered, so one object serves for a single run.
  bool m_cancelEntered = false;
};

// A play clock stand-in: asking it for the time runs its limit listeners.
class CTestClock {
 public:
  std::function<void()> limitListener;
  void AskTime() {
    if (limitListener) limitListener();
  }
};

TEST_F(CameraStoreTest, TrimmingReleasesItemsOutsideTheStoreLock) {
  CBusyDownloader downloader;
  CParserStandIn parser;
  CTestClock clock;
  {
    // The vector lives only in this block. If it survived, trimming would not drop the last
    // references and no item would be released.
    std::vector<ItemPtr> items;
    for (int h = 9; h <= 13; ++h)
      items.push_back(ItemPtr(new CPlayFileItemBasic(&probe.ranges, 1, At(h, 10), At(h, 20), L"/rec/none.rec",
                                                     &parser, &downloader)));
    Add(items);
  }
  ItemPtr seen;
  // Runs on the worker thread and needs the store lock. The test reads seen only after the join.
  clock.limitListener = [&] { seen = store->GetItemAt(int(At(11, 15)), 0); };
  std::thread worker([&] { downloader.Work([&] { clock.AskTime(); }); });
  // Without this the trim could reach Cancel before the worker is busy, and the test would pass
  // without the two ever meeting.
  downloader.WaitUntilBusy();
  store->TrimAround(At(11));  // drops 09:10 and 13:10: their last references go here
  worker.join();
  // If the trim released items under its lock, Cancel would wait for the worker while the worker
  // waited in GetItemAt, until the 5 s ran out.
  EXPECT_FALSE(downloader.timedOut) << "an item was released while the store lock was held";
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->GetBeginTime(), At(11, 10));
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{At(10, 10), At(11, 10), At(12, 10)}));
  // The items hold pointers to the local downloader and parser, which are gone by the time
  // TearDown runs, so the store cannot be left for it to reset.
  seen.reset();
  store.reset();  // the items go before their downloader and parser
}

}  // namespace
