// The basic list getter over given hour lists and real record files: one probe per run of
// back-to-back files, the run's inherited codec, trigger events, sorting, cancellation, and
// the first state that yields to a check that already ran.
#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayListGetterBasic.h"
#include "model/StateDrawers.h"
#include "platform/clock.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace modeltest;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo

class CGetterUnderTest final : public CPlayListGetterBasic {
 public:
  CGetterUnderTest(CDownloadedRanges* ranges, CPlayFileMpeg4Parser* parser, IPlayFileDownload* downloader)
      : CPlayListGetterBasic(ranges, parser, nullptr, downloader) {}

  std::vector<RecordFileEntry> list;
  // The time the record information gives as listed whole with the list (-1: no list came).
  std::int64_t listedTime = -1;
  std::vector<std::wstring> probes;
  // The download worker's check run right after the item was made, before its first state.
  bool checkFirst = false;

 protected:
  std::vector<RecordFileEntry> ReadHourList(int listType, std::int64_t& listed) override {
    if (listType < 1 || listType > 3) return CPlayListGetterBasic::ReadHourList(listType, listed);
    listed = listedTime;
    return list;
  }
  int ProbeFormat(const std::wstring& path) override {
    probes.push_back(path);
    return CPlayListGetterBasic::ProbeFormat(path);
  }
  boost::shared_ptr<CPlayFileItemBasic> MakeItem(int camera, const RecordFileEntry& entry) override {
    auto item = CPlayListGetterBasic::MakeItem(camera, entry);
    if (checkFirst) item->SetState(IPlayFileItem::kDownloaded);
    return item;
  }
};

class ListGetter : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }

  static RecordFileEntry File(std::int64_t begin, std::int64_t end, const fs::path& path) {
    return {begin, end, begin, 0, path.wstring()};
  }
  static RecordFileEntry Event(std::int64_t begin, std::int64_t end, std::int64_t time, int ms) {
    return {begin, end, time, ms, L""};
  }
  std::vector<int> States() {
    std::vector<int> states;
    for (const auto& item : items) states.push_back(static_cast<CPlayFileItemBasic*>(item.get())->GetState());
    return states;
  }
  bool Get(int type = 2) {
    items.clear();
    events.clear();
    return getter.GetList(1, type, items, events);
  }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  CRangesProbe probe{1};
  CDownloadStandIn downloader;
  CParserStandIn parser;
  CGetterUnderTest getter{&probe.ranges, &parser, &downloader};
  std::vector<boost::shared_ptr<IPlayFileItem>> items;
  std::vector<CPlayMonitorFileStoreCamera::TriggerEvent> events;
  const fs::path jpeg = WriteJpegRecord("getter-jpeg.rec");
  const fs::path missing = Folder("getter") / "missing.rec";
};

TEST_F(ListGetter, BackToBackFilesShareOneProbe) {
  getter.list = {File(kHour10, kHour10 + 60, jpeg), File(kHour10 + 60, kHour10 + 120, jpeg),
                 File(kHour10 + 120, kHour10 + 180, jpeg)};
  EXPECT_TRUE(Get());
  EXPECT_EQ(States(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(getter.probes.size(), 1u);
  for (const auto& item : items) {
    EXPECT_EQ(downloader.Requests(item.get()), 1) << "queued for download by its constructor";
    EXPECT_FALSE(item->IsReady()) << "the downloading drawer stays until the check";
  }
}

TEST_F(ListGetter, AGapProbesAgainAndAnUnreadableFirstFileBreaksItsRun) {
  getter.list = {File(kHour10, kHour10 + 60, missing), File(kHour10 + 60, kHour10 + 120, jpeg),
                 File(kHour10 + 180, kHour10 + 240, jpeg), File(kHour10 + 240, kHour10 + 300, jpeg)};
  EXPECT_TRUE(Get());
  EXPECT_EQ(States(), (std::vector<int>{4, 4, 3, 3}));
  EXPECT_EQ(getter.probes, (std::vector<std::wstring>{missing.wstring(), jpeg.wstring()}));
}

TEST_F(ListGetter, TriggerEventsComeBackInListOrderAndFilesSorted) {
  getter.list = {File(kHour10 + 600, kHour10 + 660, jpeg), Event(kHour10 + 100, kHour10 + 200, kHour10 + 150, 250),
                 File(kHour10, kHour10 + 60, jpeg), Event(kHour10 + 10, kHour10 + 20, kHour10 + 15, 7)};
  EXPECT_TRUE(Get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetBeginTime(), kHour10);
  EXPECT_EQ(items[1]->GetBeginTime(), kHour10 + 600);
  ASSERT_EQ(events.size(), 2u);
  // 10:02:30.250 and 10:00:15.007 local, each field with the event's milliseconds.
  EXPECT_EQ(events[0].eventTime.wMinute, 2);
  EXPECT_EQ(events[0].eventTime.wSecond, 30);
  EXPECT_EQ(events[0].eventTime.wMilliseconds, 250);
  EXPECT_EQ(events[0].begin.wMinute, 1);
  EXPECT_EQ(events[0].begin.wSecond, 40);
  EXPECT_EQ(events[0].end.wMilliseconds, 250);
  EXPECT_EQ(events[1].eventTime.wHour, 10);
  EXPECT_EQ(events[1].eventTime.wSecond, 15);
  EXPECT_EQ(events[1].eventTime.wMilliseconds, 7);
  EXPECT_EQ(events[1].eventTime.wYear, 2024);
  EXPECT_EQ(events[1].eventTime.wDayOfWeek, 3);  // a Wednesday
}

TEST_F(ListGetter, NothingForTriggerOnlyListsOtherTypesAndACancelledGetter) {
  getter.list = {Event(kHour10, kHour10 + 10, kHour10 + 5, 0)};
  EXPECT_FALSE(Get());
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(events.size(), 1u);

  getter.list = {File(kHour10, kHour10 + 60, jpeg)};
  EXPECT_FALSE(Get(0));
  EXPECT_FALSE(Get(4));
  EXPECT_TRUE(items.empty());
  getter.Cancel();
  EXPECT_FALSE(Get(2));
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(getter.probes.empty());
}

// A selected hour read whole without a record file is an empty hour and gives its time; a list
// that did not come, an hour with files, the hours before and after and a cancelled getter give
// none. No case gives items or a true answer but the one with a file.
TEST_F(ListGetter, AnEmptySelectedHourIsToldApartFromAListThatDidNotCome) {
  const std::int64_t selected = kHour10 + 1800;
  const struct {
    const char* what;
    std::vector<RecordFileEntry> list;
    std::int64_t listed;
    int type;
    bool cancel;
    std::int64_t emptyHour;
  } cases[] = {
      {"no file", {}, selected, 2, false, selected},
      {"trigger events only", {Event(kHour10, kHour10 + 10, kHour10 + 5, 0)}, selected, 2, false, selected},
      {"no list came", {}, -1, 2, false, -1},
      {"a file", {File(kHour10, kHour10 + 60, jpeg)}, selected, 2, false, -1},
      {"hour before", {}, selected, 1, false, -1},
      {"hour after", {}, selected, 3, false, -1},
      {"other type", {}, selected, 4, false, -1},
      {"cancelled", {}, selected, 2, true, -1},
  };
  for (const auto& c : cases) {
    CGetterUnderTest one{&probe.ranges, &parser, &downloader};
    one.list = c.list;
    one.listedTime = c.listed;
    if (c.cancel) one.Cancel();
    items.clear();
    events.clear();
    std::int64_t emptyHour = 12345;
    const bool listed = one.GetHourList(1, c.type, items, events, emptyHour);
    EXPECT_EQ(listed, !items.empty()) << c.what;
    EXPECT_EQ(items.size(), c.list.size() == 1 && !c.list[0].path.empty() ? 1u : 0u) << c.what;
    EXPECT_EQ(emptyHour, c.emptyHour) << c.what;
  }
}

// The download worker's check may run before the getter sets the first state (the item is
// queued by its constructor). The check's outcome then stands: a readable file of a run whose
// first file was unreadable stays ready, and a damaged file of a readable run stays broken
// with its broken placard.
TEST_F(ListGetter, AFirstStateNeverOverridesACheckThatRan) {
  const fs::path damaged = Folder("getter") / "damaged.rec";
  std::ofstream(damaged) << "no record file";
  getter.checkFirst = true;
  getter.list = {File(kHour10, kHour10 + 60, missing), File(kHour10 + 60, kHour10 + 120, jpeg),
                 File(kHour10 + 300, kHour10 + 360, jpeg), File(kHour10 + 360, kHour10 + 420, damaged)};
  EXPECT_TRUE(Get());
  EXPECT_EQ(States(), (std::vector<int>{4, 3, 3, 4}));
  auto drawerOf = [&](int i) { return static_cast<CPlayFileItemBasic*>(items[i].get())->GetDrawer(); };
  EXPECT_NE(dynamic_cast<CPlayFileItemDrawBasic*>(drawerOf(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<CPlayDrawerBroken*>(drawerOf(3).get()), nullptr);
  EXPECT_TRUE(items[1]->IsReady());
}

}  // namespace
