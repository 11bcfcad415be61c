// The list-get worker against a request queue stand-in and a real camera store: items reach
// the store, an hour before or after that brings nothing new sets its limit placard (the
// selected hour none), a throwing getter is reported and its request still removed, and the
// enabled flag only gates the wake-up.
#include "StoreTestSupport.h"
#include "model/CPlayListGetWorker.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IFileListRequeustQueue.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <functional>

#include <deque>
#include <stdexcept>

namespace {

using namespace storetest;
using namespace std::chrono_literals;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo

class CQueue final : public IFileListRequeustQueue {
 public:
  void Wake() override {}
  bool PopRequest(Request& out) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_requests.empty()) return false;
    out = m_requests.front();
    m_requests.pop_front();
    return true;
  }
  void RemoveRequest(const Request& request) override { journal.Add("removed " + std::to_string(request.listType)); }
  void OnRequestFailed(int camera) override { journal.Add("failed " + std::to_string(camera)); }
  void Push(Request request) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(std::move(request));
  }
  CJournal journal;

 private:
  std::mutex m_lock;
  std::deque<Request> m_requests;
};

// Answers each list type with items of the given begin times (a new item object per call).
class CGetterStandIn final : public CPlayListGetWorker::IPlayListGetListener {
 public:
  bool GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
               std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>&) override {
    if (throwFor == listType) throw std::runtime_error("list failed");
    if (during) during();
    for (std::int64_t begin : begins[listType])
      items.push_back(boost::shared_ptr<IPlayFileItem>(new CItemStandIn("i", begin, begin + 60, nullptr, camera)));
    return answer[listType];
  }
  // A list type found in emptyHour came back whole without a record file at that time.
  bool GetHourList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                   std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events,
                   std::int64_t& emptyHourTime) override {
    const auto empty = emptyHour.find(listType);
    emptyHourTime = empty != emptyHour.end() ? empty->second : -1;
    return GetList(camera, listType, items, events);
  }
  void Cancel() override { ++cancels; }
  std::map<int, std::vector<std::int64_t>> begins;
  std::map<int, bool> answer;
  std::map<int, std::int64_t> emptyHour;
  int throwFor = -1;
  std::function<void()> during;  // runs while the list is read
  std::atomic<int> cancels{0};
};

class ListGetWorker : public testing::Test {
 public:
  void SetUp() override {
    store->InitPlaceholders();
    getter.reset(new CGetterStandIn);
    ASSERT_TRUE(worker.Start(&queue));
    worker.SetListener(getter);
    worker.SetEnabled(true);
  }
  void Serve(int type) {
    queue.Push({1, store, type});
    worker.Wake();
  }
  int Loaded() { return store->GetLoadedState(kHour10 + 1800); }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  CQueue queue;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> store{
      new CPlayMonitorFileStoreCamera(1, &queue, nullptr, nullptr, 1, nullptr)};
  boost::shared_ptr<CGetterStandIn> getter;
  CPlayListGetWorker worker;
};

TEST_F(ListGetWorker, HoursBeforeAndAfterWithNothingNewSetTheirLimits) {
  getter->begins[2] = {kHour10, kHour10 + 60};
  getter->answer[2] = true;
  Serve(2);
  ASSERT_TRUE(queue.journal.WaitFor(1));
  EXPECT_EQ(Loaded(), 2) << "the selected hour is stored, no limit";

  // The hour before answers items the store already holds: the limit before is set.
  getter->begins[1] = {kHour10};
  getter->answer[1] = true;
  Serve(1);
  // The hour after answers no list: the limit after is set.
  getter->answer[3] = false;
  Serve(3);
  ASSERT_TRUE(queue.journal.WaitFor(3));
  EXPECT_EQ(queue.journal.Entries(), (std::vector<std::string>{"removed 2", "removed 1", "removed 3"}));
  EXPECT_EQ(Loaded(), 7);
}

// The selected hour moves to one the store holds nothing of while a list is read for the old
// one: the list and a limit from its empty answer would cover a side of the new hour with an
// hour two places away, and the hour between would never be asked for.
TEST_F(ListGetWorker, AListReadWhileTheSelectedHourMovesIsRefused) {
  const std::int64_t hour11 = kHour10 + 3600, hour12 = kHour10 + 7200, hour13 = kHour10 + 10800;
  store->TrimAround(hour11);
  getter->begins[1] = {kHour10};
  getter->answer[1] = true;
  getter->during = [&] { store->TrimAround(hour12); };
  Serve(1);
  ASSERT_TRUE(queue.journal.WaitFor(1));
  EXPECT_EQ(store->GetLoadedState(hour12 + 300), 0) << "10:00 taken for the hour before 12:00";
  EXPECT_TRUE(store->GetItemsInRange(kHour10, hour11).empty());

  getter->answer[3] = false;
  getter->during = [&] { store->TrimAround(hour13); };
  Serve(3);
  ASSERT_TRUE(queue.journal.WaitFor(2));
  EXPECT_EQ(store->GetLoadedState(hour13 + 300), 0) << "a limit after set for a list of the old hour";

  // An empty selected hour read for 13:00 while the selection moves on to 15:00.
  getter->answer[2] = false;
  getter->emptyHour[2] = hour13 + 300;
  getter->during = [&] { store->TrimAround(hour13 + 7200); };
  Serve(2);
  ASSERT_TRUE(queue.journal.WaitFor(3));
  EXPECT_EQ(store->GetLoadedState(hour13 + 300), 0) << "13:00 marked loaded after the move";
  EXPECT_EQ(queue.journal.Entries(), (std::vector<std::string>{"removed 1", "removed 3", "removed 2"}));
}

// A selected hour whose list could not be read stays unloaded: its times answer the null
// item and ask for the list again.
TEST_F(ListGetWorker, ASelectedHourWithoutAListSetsNothing) {
  getter->answer[2] = false;
  Serve(2);
  ASSERT_TRUE(queue.journal.WaitFor(1));
  EXPECT_EQ(Loaded(), 0);
  const auto item = store->GetItemAt(int(kHour10 + 1800), 0);
  EXPECT_NE(dynamic_cast<CPlayFileItemNull*>(item.get()), nullptr);
}

class CNotices final : public CPlayMonitorFileStoreCamera::IFileStoreCameraListener {
 public:
  void OnFileStoreCameraNotify(int camera) override { journal.Add("notify " + std::to_string(camera)); }
  CJournal journal;
};

// A selected hour listed whole without a record file is loaded with nothing in it: its times
// show the no-data placard over the whole hour, no item lies in it and the store's listeners
// hear of it; the hours before and after still set their limits.
TEST_F(ListGetWorker, AnEmptySelectedHourIsLoadedWithNoData) {
  CNotices notices;
  store->AddListener(&notices);
  getter->answer[2] = false;
  getter->emptyHour[2] = kHour10 + 1800;
  Serve(2);
  ASSERT_TRUE(queue.journal.WaitFor(1));
  EXPECT_EQ(Loaded(), 2);
  EXPECT_TRUE(notices.journal.WaitFor(1));
  for (const std::int64_t t : {kHour10, kHour10 + 1800, kHour10 + 3599}) {
    const auto item = store->GetItemAt(int(t), 0);
    ASSERT_NE(dynamic_cast<CPlayFileItemNoData*>(item.get()), nullptr) << t - kHour10;
    EXPECT_TRUE(item->IsReady());
    EXPECT_EQ(item->GetBeginTime(), kHour10);
    EXPECT_EQ(item->GetEndTime(), kHour10 + 3600);
  }
  EXPECT_NE(dynamic_cast<CPlayFileItemNull*>(store->GetItemAt(int(kHour10 + 3600), 0).get()), nullptr);
  EXPECT_TRUE(store->GetItemsInRange(kHour10, kHour10 + 3600).empty());

  getter->emptyHour[1] = kHour10 - 1800;
  getter->emptyHour[3] = kHour10 + 5400;
  getter->answer[1] = getter->answer[3] = false;
  Serve(1);
  Serve(3);
  ASSERT_TRUE(queue.journal.WaitFor(3));
  EXPECT_EQ(Loaded(), 7) << "both limits";
  EXPECT_EQ(store->GetLoadedState(kHour10 - 1800) & 2, 0) << "no hour before marked loaded";
  store->RemoveListener(&notices);
}

TEST_F(ListGetWorker, AThrowingGetterIsReportedAndTheNextRequestServed) {
  getter->throwFor = 1;
  getter->begins[2] = {kHour10};
  getter->answer[2] = true;
  queue.Push({1, store, 1});
  queue.Push({1, store, 2});
  worker.Wake();  // one wake drains both
  ASSERT_TRUE(queue.journal.WaitFor(3));
  EXPECT_EQ(queue.journal.Entries(), (std::vector<std::string>{"failed 1", "removed 1", "removed 2"}));
  EXPECT_EQ(Loaded(), 2) << "no limit for the failed request, the next one stored";
}

TEST_F(ListGetWorker, WakeOfADisabledWorkerDoesNothingButADrainGoesOn) {
  getter->answer[2] = false;
  worker.SetEnabled(false);
  Serve(2);
  EXPECT_FALSE(queue.journal.WaitFor(1, 200ms));
  worker.SetEnabled(true);
  queue.Push({1, store, 2});
  worker.Wake();
  ASSERT_TRUE(queue.journal.WaitFor(2));
}

TEST(ListGetWorkerLife, DestructionCancelsTheGetter) {
  CQueue queue;
  const boost::shared_ptr<CGetterStandIn> getter(new CGetterStandIn);
  {
    CPlayListGetWorker worker;
    ASSERT_TRUE(worker.Start(&queue));
    worker.SetListener(getter);
  }
  EXPECT_EQ(getter->cancels, 1);
  EXPECT_EQ(getter.use_count(), 1) << "the worker released its getter";
}

}  // namespace
