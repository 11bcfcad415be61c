// The image source of recorded play over a real camera store, clock and ready collector: what
// each kind of item reports to the collector, when drawing resources are released, that the
// item lock spans one repaint, and that a store failure paints the null item.
#include "ItemTestSupport.h"
#include "ModelTestSupport.h"
#include "clock/MonitorReadyCollector.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "model/CPlayImageSource.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/PlacardItems.h"
#include "platform/image.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <optional>

namespace {

using namespace modeltest;
using ItemPtr = CPlayMonitorFileStoreCamera::ItemPtr;

// A record-file item that counts what the source does with it.
class CCountingItem final : public IPlayFileItem {
 public:
  CCountingItem(std::int64_t begin, std::int64_t end, bool ready)
      : IPlayFileItem(nullptr, 1, begin, end), m_ready(ready) {}
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int, IExternalMonitor* monitor) override {
    lastSeconds = seconds;
    lastMonitor = monitor;
    lockedWhilePreparing = locks > unlocks;
    if (backBuffer->IsNull()) backBuffer->Create(16, 16, 24);
    return m_ready;
  }
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override { ++placards; }
  bool IsReady() override { return m_ready; }
  bool IsPlaceholder() override { return false; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
  void Lock() override { ++locks; }
  void Unlock() override { ++unlocks; }
  void ReleaseResources() override { ++releases; }

  int locks = 0, unlocks = 0, releases = 0, placards = 0, lastSeconds = 0;
  bool lockedWhilePreparing = false;
  IExternalMonitor* lastMonitor = nullptr;

 private:
  const bool m_ready;
};

// The combined ready value as the clock hands it on.
class CReadyListener : public CPlayTime::IPlayTimeLimitListener {
 public:
  void OnReachedStart(int, int) override {}
  void OnReachedEnd(int, int) override {}
  void OnDataReadyChanged(bool value) override { ready = value; }
  std::optional<bool> ready;
};

class ImageSourceTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  void SetUp() override {
    ASSERT_TRUE(clock.Attach(&speed, &status));
    clock.AddLimitListener(&readyListener);
    collector.SetClock(&clock);
    collector.Reset({1});
    store.reset(new CPlayMonitorFileStoreCamera(1, &queue, &status, &probe.ranges, 1, nullptr));
    ASSERT_TRUE(store->InitPlaceholders());
    first = new CCountingItem(At(10), At(10, 5), true);
    second = new CCountingItem(At(10, 5), At(10, 10), false);
    store->AddItems({ItemPtr(first), ItemPtr(second), ItemPtr(new CCountingItem(At(10, 20), At(10, 30), true))},
                    {});
    source.reset(new CPlayImageSource);
    ASSERT_TRUE(source->Bind(&clock, 1, store, &collector));
    source->m_monitor = &monitor;
  }
  void TearDown() override {
    source.reset();
    store.reset();
    clock.RemoveLimitListener(&readyListener);
  }

  // One repaint at t, as the view does it: the placard only when no bitmap was left.
  void Repaint(std::int64_t t) {
    clock.SetTime(int(t), 0);
    readyListener.ready.reset();
    source->BeginFrame();
    ASSERT_EQ(source->GetImage(&backBuffer), 1);
    if (backBuffer.IsNull()) {
      QImage image(64, 48, QImage::Format_RGB32);
      QPainter painter(&image);
      source->Draw(&painter);
      ++drawn;
    }
    source->EndFrame();
  }

  testzone::CScopedZone zone{"JST-9"};
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  CReadyListener readyListener;
  CMonitorReadyCollector collector;
  CRangesProbe probe{1};
  CQueueStandIn queue;
  CTestMonitor monitor{64, 48};
  boost::shared_ptr<CPlayMonitorFileStoreCamera> store;
  boost::shared_ptr<CPlayImageSource> source;
  CCountingItem* first = nullptr;   // owned by the store
  CCountingItem* second = nullptr;  // owned by the store
  platform::CImage backBuffer;
  int drawn = 0;
};

TEST_F(ImageSourceTest, TheSameItemKeepsItsResourcesUntilAnotherIsShown) {
  for (int s = 0; s < 5; ++s) Repaint(At(10, 1, s));
  EXPECT_EQ(first->locks, 5);
  EXPECT_EQ(first->unlocks, 5);
  EXPECT_TRUE(first->lockedWhilePreparing);
  EXPECT_EQ(first->lastSeconds, At(10, 1, 4));
  EXPECT_EQ(first->lastMonitor, &monitor);
  EXPECT_EQ(first->releases, 0);
  EXPECT_EQ(readyListener.ready, std::nullopt);  // became ready on the first repaint, unchanged since

  Repaint(At(10, 6));  // a picture that is not ready yet
  EXPECT_EQ(first->releases, 1);
  EXPECT_EQ(second->releases, 0);
  EXPECT_EQ(readyListener.ready, false);
  Repaint(At(10, 2));
  EXPECT_EQ(second->releases, 1);
  EXPECT_EQ(first->releases, 1);
  EXPECT_EQ(readyListener.ready, true);
  EXPECT_EQ(drawn, 0);
}

TEST_F(ImageSourceTest, AGapIsReadyWithANewPlacardEachRepaint) {
  Repaint(At(10, 1));
  const int spansBefore = probe.notifications;
  Repaint(At(10, 12));
  Repaint(At(10, 13));
  EXPECT_EQ(first->releases, 1);
  EXPECT_EQ(drawn, 2);  // the placard left no bitmap
  // Each repaint looked up a placard of its own (its span entered the ranges), and the one
  // before it went (taking the span stored under the same begin with it).
  EXPECT_GE(probe.notifications - spansBefore, 2);
  EXPECT_EQ(probe.Span(At(10, 10), At(10, 20)), std::nullopt);
  EXPECT_EQ(readyListener.ready, std::nullopt);  // ready throughout
}

TEST_F(ImageSourceTest, NullItemIsNotReadyAndALimitIsReady) {
  backBuffer.Create(8, 8, 24);
  Repaint(At(10, 1));
  Repaint(At(12, 30));  // hour not loaded: the null item
  EXPECT_TRUE(backBuffer.IsNull());
  EXPECT_EQ(readyListener.ready, false);
  EXPECT_EQ(drawn, 1);

  store->SetLimit(false);
  Repaint(At(9, 30));  // before everything: the limit placard
  EXPECT_TRUE(backBuffer.IsNull());
  EXPECT_EQ(readyListener.ready, true);
  EXPECT_EQ(drawn, 2);
}

TEST_F(ImageSourceTest, AStoreFailurePaintsTheNullItemForThatRepaint) {
  Repaint(At(10, 1));
  Repaint(-100000);  // no local calendar form: the store throws
  EXPECT_EQ(readyListener.ready, false);
  EXPECT_EQ(first->releases, 1);
  EXPECT_EQ(drawn, 1);
  Repaint(At(10, 1));
  EXPECT_EQ(readyListener.ready, true);
}

TEST(ImageSourceUnbound, PaintsNothingAndThrowsNothing) {
  CPlayImageSource source;
  platform::CImage backBuffer;
  backBuffer.Create(8, 8, 24);
  source.BeginFrame();
  EXPECT_EQ(source.GetImage(&backBuffer), 1);
  EXPECT_TRUE(backBuffer.IsNull());
  source.EndFrame();
}

}  // namespace
