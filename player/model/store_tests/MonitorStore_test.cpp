// The continuous-recording monitor store: the list-getter count, the request cycle of each
// camera (previous hour, selected hour, next hour, one pending request at a time), the camera
// map, the I-frame-only switch at speed 20, the store's own thread (wake, suspend, stop) and
// runs whose selected time has no local hour.
#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "index/CCameraRecordInfo.h"
#include "model/CPlayFileDownloaderBasic.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/CPlayListGetWorker.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IFileListRequeustQueue.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace storetest;
using namespace std::chrono_literals;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo

// A configured count above zero is taken as it stands, even 1 for 40 cameras; zero and below fall
// back to a limit worked out from the cameras. Those rows fit (cameras - 1) / 8 + 2 in unsigned
// arithmetic: 16 cameras give 15 / 8 + 2 = 3, and 17 give 16 / 8 + 2 = 4.
TEST(MonitorStoreCount, ListGetterLimit) {
  struct Case {
    int configured;
    std::uint32_t cameras, limit;
  } cases[] = {{0, 1, 2}, {0, 9, 3}, {0, 16, 3}, {0, 17, 4}, {0, 0, 0xFFFFFFFFu / 8u + 2u}, {-4, 1, 2}, {3, 1, 3},
               {1, 40, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CPlayMonitorFileStoreBasic::ListGetterLimit(c.configured, c.cameras), c.limit)
        << c.configured << " with " << c.cameras << " cameras";
}

class MonitorStore : public testing::Test {
 public:
  static void SetUpTestSuite() { modeltest::RegisterServers(); }
  // Settings written by an earlier test would change the worker counts that Open starts with.
  void SetUp() override { WriteClientSettings({}); }

  // The selected time, 10:30, lies in the hour that starts at kHour10 and equals the time of the
  // fixed clock.
  void Open(std::set<int> cameras = {1, 2}) {
    info.SetSelectedTime(2024, 1, 10, 10, 30, 0, 0);
    ASSERT_TRUE(store.Open(&fixed.clock, &fixed.status, &fixed.speed, &ranges, nullptr, &info));
    store.SetCameras(cameras);
    // Requests stay in the queue for the test to take.
    for (const auto& worker : store.GetListGetWorkers()) worker->SetEnabled(false);
  }
  // Empties the queue, so a second call gives only what was added since. Popping alone does not
  // end a request: the camera counts as pending until RemoveRequest is called for it.
  std::vector<std::pair<int, int>> Requests() {
    std::vector<std::pair<int, int>> out;
    IFileListRequeustQueue::Request request;
    while (store.GetQueue().PopRequest(request)) out.emplace_back(request.camera, request.listType);
    return out;
  }
  // Gives a null pointer for a camera the store does not serve.
  boost::shared_ptr<CPlayMonitorFileStoreCamera> Camera(int number) {
    boost::shared_ptr<CPlayMonitorFileStoreCamera> out;
    return store.GetCameraStore(out, number);
  }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  CFixedClock fixed{kHour10 + 1800, CPlayerStatus::kPlay};
  CDownloadedRanges ranges;
  CCameraRecordInfo info;
  // Declared last so that it is destroyed first: the store holds pointers to the clock, status,
  // speed, ranges and record information above.
  CPlayMonitorFileStoreBasic store;
};

TEST_F(MonitorStore, RequestsThePreviousSelectedAndNextHourOneAtATime) {
  Open({1});
  ASSERT_EQ(store.GetListGetWorkers().size(), 1u);
  EXPECT_TRUE(store.IsSuspended()) << "suspended from Open until the first Resume";
  const auto camera = Camera(1);
  ASSERT_TRUE(camera);
  // One round as a list-get worker would do it: take the request, then report it removed so that
  // the camera may ask again. List type 1 is the previous hour, 2 the selected one and 3 the next.
  auto cycle = [&] {
    store.Update();
    store.Update();  // the camera's request is pending: no second one
    auto requests = Requests();
    for (const auto& r : requests) store.GetQueue().RemoveRequest({r.first, camera, r.second});
    return requests;
  };
  EXPECT_EQ(cycle(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(cycle(), (std::vector<std::pair<int, int>>{{1, 1}})) << "still missing: asked again";
  // The limit before stands in for the previous hour's list, so the camera moves on to type 2
  // without any item.
  camera->SetLimit(false);
  EXPECT_EQ(cycle(), (std::vector<std::pair<int, int>>{{1, 2}}));
  // A single item beginning in the selected hour is enough to count that hour as loaded.
  camera->AddItems({boost::shared_ptr<IPlayFileItem>(new CItemStandIn("i", kHour10, kHour10 + 60, nullptr))}, {});
  EXPECT_EQ(cycle(), (std::vector<std::pair<int, int>>{{1, 3}}));
  camera->SetLimit(true);
  EXPECT_TRUE(cycle().empty()) << "a fully loaded camera gets no request";
}

TEST_F(MonitorStore, ServesOnlyItsCameras) {
  Open({3, 1});
  EXPECT_FALSE(Camera(2)) << "not served";
  const auto one = Camera(1);
  store.Update();
  // The requests come in ascending camera order, although the set was written as 3, 1.
  EXPECT_EQ(Requests(), (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}}));
  store.SetCameras({1, 4});
  EXPECT_EQ(Camera(1), one) << "a camera that stays keeps its store";
  EXPECT_FALSE(Camera(3));
  EXPECT_TRUE(Camera(4));
  EXPECT_FALSE(Camera(2));
}

// Opening at speed 20 already sets the switch. After that only a change that reaches or leaves 20
// touches it, so the test sets the flag by hand to show that going from 2 to 5 does not write it.
TEST_F(MonitorStore, SpeedTwentySwitchesTheParsersToIFramesOnly) {
  fixed.speed.SetSpeed(20);
  Open();
  CPlayFileMpeg4Parser& parser = store.GetParser();
  EXPECT_TRUE(parser.IsIFrameOnly());
  fixed.speed.SetSpeed(5);
  EXPECT_FALSE(parser.IsIFrameOnly());
  fixed.speed.SetSpeed(2);
  parser.SetIFrameOnly(true);  // a change below 20 leaves the parser as it is
  fixed.speed.SetSpeed(5);
  EXPECT_TRUE(parser.IsIFrameOnly());
  parser.SetIFrameOnly(false);
  fixed.speed.SetSpeed(20);
  EXPECT_TRUE(parser.IsIFrameOnly());
}

TEST_F(MonitorStore, ItsThreadRunsOnWakeAfterResumeAndStopsWhenSuspended) {
  Open({1});
  store.Wake();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Requests().empty()) << "the suspended thread ran";
  store.Resume();
  std::vector<std::pair<int, int>> requests;
  // The thread runs on its own time, so the test wakes it and looks again for up to 200 rounds of
  // 10 ms.
  for (int i = 0; i < 200 && requests.empty(); ++i) {
    store.Wake();
    std::this_thread::sleep_for(10ms);
    requests = Requests();
  }
  EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{1, 1}}));
  store.Suspend();
  // Stop runs on a second thread so that the wait for it can be given a limit.
  auto stop = std::async(std::launch::async, [&] { store.Stop(); });
  ASSERT_EQ(stop.wait_for(15s), std::future_status::ready) << "Stop of a suspended store must finish";
  EXPECT_FALSE(store.IsStarted());
  EXPECT_FALSE(store.IsSuspended());
}

// The store's thread is still suspended, so the test makes the runs itself. Tick lets the error
// out, while Execute answers S_OK and asks for nothing; once the selection is valid again, the
// next Execute asks as usual.
TEST_F(MonitorStore, ARunWithoutALocalHourIsSkipped) {
  Open({1});
  info.SetSelectedTime(2024, 13, 40, 10, 0, 0, 0);  // no calendar day
  EXPECT_ANY_THROW(store.Tick());
  EXPECT_EQ(store.Execute(0, nullptr), S_OK);
  EXPECT_TRUE(Requests().empty());
  info.SetSelectedTime(2024, 1, 10, 10, 30, 0, 0);
  EXPECT_EQ(store.Execute(0, nullptr), S_OK);
  EXPECT_EQ(Requests(), (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(MonitorStore, OpensWithItsWorkersRunning) {
  // Written before Open, which starts the workers.
  WriteClientSettings({"mpeg4parsercount=3", "filelistgettercount=1"});
  Open({1});
  EXPECT_EQ(store.GetParser().GetWorkerCount(), 3u);
  EXPECT_EQ(store.GetDownloader().GetWorkerCount(), 1u);
  EXPECT_TRUE(store.IsStarted());
  // The fixture clears the settings only before a test, so this one clears its own afterwards.
  WriteClientSettings({});
}

}  // namespace
