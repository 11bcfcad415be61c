// The download queue's play order with a clock standing still, cancellation of queued items
// and of items in work (the waiter released when its own item is finished, not when the worker
// reuses its done event), and the worker's states for cancelled and failing items.
#include "StoreTestSupport.h"
#include "model/CPlayFileDownloaderBasic.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace {

using namespace storetest;
using namespace std::chrono_literals;

constexpr std::int64_t k10 = 1704880800;  // some 10:00:00
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t k1007_30 = k10 + 7 * kMinute + 30;

struct QueuedItem {
  std::string name;
  std::int64_t begin, end;
};

struct OrderCase {
  std::string what;
  int status;
  std::int64_t t;
  std::vector<QueuedItem> queue;  // in request order
  std::vector<std::string> order;
};

const std::vector<QueuedItem> kThree = {{"a", k10, k10 + 5 * kMinute},
                                        {"b", k10 + 5 * kMinute, k10 + 10 * kMinute},
                                        {"c", k10 + 10 * kMinute, k10 + 15 * kMinute}};
const std::vector<QueuedItem> kThreeLateB = {{"a", k10, k10 + 5 * kMinute},
                                             {"b", k10 + 8 * kMinute, k10 + 10 * kMinute},
                                             {"c", k10 + 10 * kMinute, k10 + 15 * kMinute}};
const std::vector<QueuedItem> kEqualEnds = {{"x1", k10, k10 + 5 * kMinute},
                                            {"x2", k10 + kMinute, k10 + 5 * kMinute},
                                            {"y1", k10, k10 + 10 * kMinute},
                                            {"y2", k10 + kMinute, k10 + 10 * kMinute}};

const OrderCase kOrderCases[] = {
    {"forward_takes_next_end_then_later_then_earlier", CPlayerStatus::kPlay, k1007_30, kThree, {"b", "c", "a"}},
    {"pause_counts_as_forward", CPlayerStatus::kPause, k1007_30, kThree, {"b", "c", "a"}},
    {"reverse_takes_the_span_holding_t", CPlayerStatus::kReversePlay, k1007_30, kThree, {"b", "a", "c"}},
    {"reverse_pause_takes_the_one_before_a_span_starting_after_t", CPlayerStatus::kReversePause, k1007_30,
     kThreeLateB, {"a", "b", "c"}},
    {"reverse_before_every_item_takes_the_smallest_end", CPlayerStatus::kReversePlay, k10 - 3600, kThree,
     {"a", "b", "c"}},
    {"reverse_after_every_item_takes_the_greatest_end", CPlayerStatus::kReversePlay, k10 + 3600, kThree,
     {"c", "b", "a"}},
    {"forward_after_every_item_takes_the_greatest_end", CPlayerStatus::kPlay, k10 + 3600, kThree, {"c", "b", "a"}},
    // Equal ends: the smallest end takes the one queued first, the greatest the one queued last.
    {"equal_ends_forward", CPlayerStatus::kPlay, k10, kEqualEnds, {"x1", "x2", "y1", "y2"}},
    {"equal_ends_forward_after_all", CPlayerStatus::kPlay, k10 + 3600, kEqualEnds, {"y2", "y1", "x2", "x1"}},
    {"equal_ends_reverse_before_all", CPlayerStatus::kReversePlay, k10 - 1, kEqualEnds, {"x1", "x2", "y1", "y2"}},
};

class DownloadOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(DownloadOrder, TakesItemsInPlayOrder) {
  const OrderCase& c = GetParam();
  CFixedClock fixed(c.t, c.status);
  CPlayFileDownloaderBasic downloader;
  // The worker stays disabled: requests wake nobody, and the test takes the items itself.
  ASSERT_TRUE(downloader.Initialize(&fixed.clock, &fixed.status, nullptr));
  std::vector<std::unique_ptr<CItemStandIn>> items;
  for (const QueuedItem& q : c.queue) {
    items.push_back(std::make_unique<CItemStandIn>(q.name, q.begin, q.end, nullptr));
    downloader.Request(items.back().get());
  }
  platform::CEvent done(true, true);
  std::vector<std::string> order;
  while (IPlayFileItem* item = downloader.PopNext(&done)) {
    EXPECT_EQ(platform::WaitForSingleObject(&done, 0), platform::WAIT_TIMEOUT) << "the done event is reset";
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].get() == item) order.push_back(c.queue[i].name);
    downloader.Finished(item);
    EXPECT_EQ(platform::WaitForSingleObject(&done, 0), platform::WAIT_OBJECT_0) << "finished signals it";
  }
  EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadOrder, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.what; });

TEST(Downloader, CancelTakesAQueuedItemOutAndReturnsAtOnceForAnUnknownOne) {
  CFixedClock fixed(k10, CPlayerStatus::kPlay);
  CPlayFileDownloaderBasic downloader;
  ASSERT_TRUE(downloader.Initialize(&fixed.clock, &fixed.status, nullptr));
  CItemStandIn a("a", k10, k10 + 60, nullptr), b("b", k10 + 60, k10 + 120, nullptr), stranger("s", 0, 1, nullptr);
  downloader.Request(&a);
  downloader.Request(&b);
  downloader.Cancel(&a);
  downloader.Cancel(&stranger);  // neither queued nor in work: returns at once
  EXPECT_EQ(downloader.GetQueuedCount(), 1u);
  EXPECT_EQ(downloader.PopNext(nullptr), &b);
  EXPECT_EQ(downloader.PopNext(nullptr), nullptr);
  downloader.Finished(&b);
  downloader.Finished(&b);  // not in work any more: nothing happens
}

// A running worker: items go to state 1 (or 5 when cancelled, or when the change throws).
class DownloadWorker : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(downloader.Initialize(&fixed.clock, &fixed.status, nullptr));
    ASSERT_EQ(downloader.GetWorkerCount(), 1u);
    downloader.SetCameraCount(1);
  }
  CFixedClock fixed{k10, CPlayerStatus::kPlay};
  CJournal journal;
  CPlayFileDownloaderBasic downloader;
};

TEST_F(DownloadWorker, LoadsCancelledAndFailingItemsWithTheirStates) {
  CItemStandIn plain("plain", k10, k10 + 60, &journal), cancelled("cancelled", k10 + 60, k10 + 120, &journal),
      failing("failing", k10 + 120, k10 + 180, &journal);
  cancelled.MarkCancelled();
  failing.onState = [](int state) {
    if (state == IPlayFileItem::kDownloaded) throw std::runtime_error("check failed");
  };
  downloader.Request(&plain);
  downloader.Request(&cancelled);
  downloader.Request(&failing);
  ASSERT_TRUE(journal.WaitFor(7));
  EXPECT_EQ(plain.states, (std::vector<int>{1}));
  EXPECT_EQ(cancelled.states, (std::vector<int>{5}));
  EXPECT_EQ(failing.states, (std::vector<int>{1, 5}));
  EXPECT_EQ(downloader.GetQueuedCount(), 0u);
  // Every item is out of work: their cancels return at once.
  downloader.Cancel(&plain);
  downloader.Cancel(&cancelled);
  downloader.Cancel(&failing);
}

TEST_F(DownloadWorker, CancelOfAnItemInWorkWaitsForItsFinishOnly) {
  CGate holdFirst, holdSecond;
  CItemStandIn first("first", k10, k10 + 60, &journal), second("second", k10 + 60, k10 + 120, &journal);
  first.onState = [&](int) { holdFirst.Pass(); };
  second.onState = [&](int) { holdSecond.Pass(); };
  downloader.Request(&first);
  ASSERT_TRUE(holdFirst.WaitArrived());
  downloader.Request(&second);

  auto cancel = std::async(std::launch::async, [&] { downloader.Cancel(&first); });
  EXPECT_EQ(cancel.wait_for(200ms), std::future_status::timeout) << "returned while the worker still had the item";
  // The worker finishes the first item and at once takes the second, whose state change
  // holds it: the first waiter must be free all the same.
  holdFirst.Open();
  ASSERT_TRUE(holdSecond.WaitArrived());
  EXPECT_EQ(cancel.wait_for(5s), std::future_status::ready) << "the waiter was kept for the worker's next item";
  holdSecond.Open();
  downloader.Cancel(&second);
  EXPECT_EQ(second.states, (std::vector<int>{1}));
}

TEST_F(DownloadWorker, ClearStopsTheWorkerAndEmptiesTheQueue) {
  CGate hold;
  CItemStandIn busy("busy", k10, k10 + 60, &journal), waiting("waiting", k10 + 60, k10 + 120, &journal);
  busy.onState = [&](int) { hold.Pass(); };
  downloader.Request(&busy);
  ASSERT_TRUE(hold.WaitArrived());
  downloader.Request(&waiting);
  auto clear = std::async(std::launch::async, [&] { downloader.Clear(); });
  std::this_thread::sleep_for(50ms);
  hold.Open();
  ASSERT_EQ(clear.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(downloader.GetWorkerCount(), 0u);
  EXPECT_EQ(downloader.GetQueuedCount(), 0u);
  EXPECT_TRUE(waiting.states.empty());
  downloader.Cancel(&waiting);
}

}  // namespace
