// The list getter and the monitor store of event recording, and the trigger-event store: items
// of every listed entry in begin order (an empty path broken at once), a cancelled getter, the
// event store's worker count and limit placards, and the trimming window of each kind.
#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "index/CCameraRecordInfo.h"
#include "model/CPlayFileItemEvent.h"
#include "model/CPlayFileItemLimitEvent.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/CPlayListGetWorker.h"
#include "model/CPlayListGetterEvent.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/CPlayMonitorFileStoreEvent.h"
#include "model/CPlayMonitorFileStoreTriggerEvent.h"
#include "model/IFileListRequeustQueue.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace modeltest;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo

// Replaces only the reading of the hour list, so GetList still sorts the entries, makes the items
// and reports their spans with the real code.
class CEventGetterUnderTest final : public CPlayListGetterEvent {
 public:
  using CPlayListGetterEvent::CPlayListGetterEvent;
  // Set it before GetList; types 1 to 3 all get this same list, whatever hour they stand for.
  std::vector<RecordFileEntry> list;

 protected:
  std::vector<RecordFileEntry> ReadHourList(int listType) override {
    // Types outside 1 to 3 go on to the base class, so the tests with 0 and 4 see its own answer.
    return listType >= 1 && listType <= 3 ? list : CPlayListGetterEvent::ReadHourList(listType);
  }
};

class EventGetter : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }

  // A five-second entry whole minutes after 10:00: File(20, path) runs from 10:20:00 to 10:20:05.
  RecordFileEntry File(int minute, const std::wstring& path) {
    const std::int64_t begin = kHour10 + minute * 60;
    return {begin, begin + 5, begin + 2, 0, path};
  }
  // The reverse of File's minutes: an item beginning at 10:12:00 gives 12. Keeps the order of
  // items, which makes it the check of the sorting.
  std::vector<std::int64_t> Begins() {
    std::vector<std::int64_t> begins;
    for (const auto& item : items) begins.push_back((item->GetBeginTime() - kHour10) / 60);
    return begins;
  }
  int StateOf(std::size_t i) { return static_cast<CPlayFileItemEvent*>(items[i].get())->GetState(); }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  CRangesProbe probe{1};
  // Holds a pointer into probe, so probe must stay declared above it: members are built in this
  // order and destroyed in reverse.
  CEventGetterUnderTest getter{&probe.ranges, nullptr};
  std::vector<boost::shared_ptr<IPlayFileItem>> items;
  std::vector<CPlayMonitorFileStoreCamera::TriggerEvent> events;
  const std::wstring jpeg = WriteJpegRecord("event-getter.rec").wstring();
};

TEST_F(EventGetter, EveryEntryBecomesAnItemInBeginOrderReadyOrBrokenAtOnce) {
  // Queued out of order on purpose: after sorting, the empty path (minute 12) is at index 1 and
  // the missing file (minute 30) at index 3.
  getter.list = {File(20, jpeg), File(5, jpeg), File(12, L""), File(30, (Folder("getter") / "gone.rec").wstring())};
  ASSERT_TRUE(getter.GetList(1, IFileListRequeustQueue::kSelectedHour, items, events));
  EXPECT_EQ(Begins(), (std::vector<std::int64_t>{5, 12, 20, 30}));
  // Read straight after GetList with no wait and no downloader, so the state must be set while the
  // item is made.
  EXPECT_EQ(StateOf(0), IPlayFileItem::kReady);
  EXPECT_EQ(StateOf(1), IPlayFileItem::kBroken) << "the empty path";
  EXPECT_EQ(StateOf(2), IPlayFileItem::kReady);
  EXPECT_EQ(StateOf(3), IPlayFileItem::kBroken) << "the unreadable file";
  for (const auto& item : items) {
    EXPECT_EQ(item->GetIndex(), 1);
    EXPECT_EQ(probe.Span(item->GetBeginTime(), item->GetEndTime()), item->GetTimeRange()) << "reported at once";
  }
  EXPECT_TRUE(events.empty()) << "no trigger events in event recording";
}

TEST_F(EventGetter, OtherTypesGiveNothingAndACancelledGetterStops) {
  getter.list = {File(5, jpeg)};
  // With items empty and nothing listed, the answer is false.
  EXPECT_FALSE(getter.GetList(1, 0, items, events));
  EXPECT_FALSE(getter.GetList(1, 4, items, events));
  // Items the caller put there before count.
  items.push_back(boost::shared_ptr<IPlayFileItem>(new storetest::CItemStandIn("held", kHour10, kHour10 + 1, nullptr)));
  // The same type 4 now answers true, because the result tells whether items holds anything, not
  // whether this call added something.
  EXPECT_TRUE(getter.GetList(1, 4, items, events));
  getter.Cancel();
  EXPECT_TRUE(getter.GetList(1, IFileListRequeustQueue::kSelectedHour, items, events));
  EXPECT_EQ(items.size(), 1u) << "a cancelled getter makes no items";
  items.clear();
  // Still cancelled: the list has an entry, yet nothing is added and the emptied vector gives
  // false.
  EXPECT_FALSE(getter.GetList(1, IFileListRequeustQueue::kSelectedHour, items, events));
}

TEST(EventStoreCount, ListGetterLimitIsTheCameraCountUnlessConfigured) {
  struct Case {
    int configured;
    // A positive setting is taken as it is, even above the camera count (3 with 1 camera gives 3);
    // zero or a negative one falls back to the cameras (-3 with 2 gives 2).
    std::uint32_t cameras, limit;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 17, 17}, {-3, 2, 2}, {1, 40, 1}, {3, 1, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(CPlayMonitorFileStoreEvent::ListGetterLimit(c.configured, c.cameras), c.limit)
        << c.configured << " with " << c.cameras << " cameras";
}

class EventStore : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  // Runs before a test body creates its store, so the settings are already written when the store
  // opens.
  void SetUp() override { storetest::WriteClientSettings({}); }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  storetest::CFixedClock fixed{kHour10 + 1800, CPlayerStatus::kPlay};
  CRangesProbe probe{3};
  CCameraRecordInfo info;
};

TEST_F(EventStore, OneWorkerEnabledWithACameraAndPlainLimitPlacards) {
  CPlayMonitorFileStoreEvent store;
  info.SetSelectedTime(2024, 1, 10, 10, 30, 0, 0);
  ASSERT_TRUE(store.Open(&fixed.clock, &fixed.status, nullptr, &probe.ranges, nullptr, &info)) << "no speed is needed";
  // The worker exists before any camera is set; SetCameras then switches it on or off.
  ASSERT_EQ(store.GetListGetWorkers().size(), 1u);
  store.SetCameras({});
  EXPECT_FALSE(store.GetListGetWorkers()[0]->IsEnabled());
  store.SetCameras({3});
  EXPECT_TRUE(store.GetListGetWorkers()[0]->IsEnabled());

  // The request cycle is the continuous store's: the hour before first.
  store.GetListGetWorkers()[0]->SetEnabled(false);
  // The worker was disabled first, otherwise it could take the request before PopRequest below
  // does.
  store.Update();
  IFileListRequeustQueue::Request request;
  ASSERT_TRUE(store.GetQueue().PopRequest(request));
  EXPECT_EQ(request.camera, 3);
  EXPECT_EQ(request.listType, IFileListRequeustQueue::kHourBefore);

  // Both creators are called through member pointers, so the two placards pass the same checks of
  // type, camera and time.
  for (auto make : {&CPlayMonitorFileStoreCamera::IFileItemCreator::CreateLimitBefore,
                    &CPlayMonitorFileStoreCamera::IFileItemCreator::CreateLimitAfter}) {
    const boost::shared_ptr<IPlayFileItem> limit = (store.GetItemCreator().*make)(3, kHour10);
    EXPECT_NE(dynamic_cast<CPlayFileItemLimitEvent*>(limit.get()), nullptr);
    EXPECT_EQ(limit->GetIndex(), 3);
    EXPECT_EQ(limit->GetBeginTime(), kHour10);
  }
  EXPECT_TRUE(probe.ranges.GetRanges(kHour10 - kHour, kHour10 + kHour).empty()) << "no camera mark";
}

// Items at 07:00 to 13:00 and one and two days on; the selected hour is 10:00. The continuous and
// event stores keep the previous loaded hour to the next one, the trigger-event store the second
// loaded hour before up to 26 hours on.
TEST_F(EventStore, EachKindTrimsItsOwnWindow) {
  struct Case {
    const char* kind;
    // A factory rather than an object, so each row opens a fresh store that holds no items from
    // the row before.
    std::function<IPlayMonitorFileStore*()> make;
    std::vector<std::int64_t> kept;  // hours after 10:00
  } const cases[] = {
      {"continuous", [] { return new CPlayMonitorFileStoreBasic; }, {-1, 0, 1}},
      {"event", [] { return new CPlayMonitorFileStoreEvent; }, {-1, 0, 1}},
      {"trigger event", [] { return new CPlayMonitorFileStoreTriggerEvent; }, {-2, -1, 0, 1, 2, 3, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Destroyed at the end of each round, while the clock, status, ranges and info it was opened
    // with still live in the fixture.
    std::unique_ptr<IPlayMonitorFileStore> store(c.make());
    info.SetSelectedTime(2024, 1, 10, 10, 30, 0, 0);
    ASSERT_TRUE(store->Open(&fixed.clock, &fixed.status, &fixed.speed, &probe.ranges, nullptr, &info));
    store->SetCameras({1});
    boost::shared_ptr<CPlayMonitorFileStoreCamera> camera;
    store->GetCameraStore(camera, 1);
    ASSERT_TRUE(camera);
    std::vector<boost::shared_ptr<IPlayFileItem>> items;
    // Offsets from 10:00: -3 is 07:00 and 25 is 11:00 the next day. 26 begins exactly at the
    // trigger-event window's end and must go, so that end is exclusive.
    for (std::int64_t h : {-3, -2, -1, 0, 1, 2, 3, 25, 26})
      items.push_back(boost::shared_ptr<IPlayFileItem>(
          new storetest::CItemStandIn("h", kHour10 + h * kHour, kHour10 + h * kHour + 60, nullptr)));
    camera->AddItems(items, {});
    // Drops the test's own references, so it keeps no trimmed item alive.
    items.clear();
    store->Tick();
    std::vector<std::int64_t> kept;
    // Reaches an hour past the items on both sides (06:00 to 13:00 the next day), so an hour
    // absent from kept was trimmed, not just left out of the query.
    for (const auto& item : camera->GetItemsInRange(kHour10 - 4 * kHour, kHour10 + 27 * kHour))
      if (!item->IsPlaceholder()) kept.push_back((item->GetBeginTime() - kHour10) / kHour);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
