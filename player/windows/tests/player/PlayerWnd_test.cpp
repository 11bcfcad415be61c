// The player window offscreen inside a test main window, over the generated recording and the
// real record information: the refresh handshake, messages dropped by a stop, the layout of a
// low window, the selection written back when the range moves, the play status for items,
// disabling, camera selections (repeated, raw kinds), dates without an hour, the snap onto
// recorded data after a jump, play data for items, and the shipped tool-bar items on monitor 0.
#include "PlayerTestSupport.h"
#include "windows/CCameraToolbar.h"
#include "windows/CMonitorView.h"
#include "windows/CToolbarItemLoader.h"
#include "windows/CViewPlayerControlPanel.h"
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "model/CPlayData.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/PlacardItems.h"
#include "platform/clock.h"
#include "playerwindow/CTestMainWindow.h"
#include "recordfixture/PacketView.h"
#include "testzone/ScopedZone.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <typeinfo>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace playertest;
using namespace std::chrono_literals;

class PlayerWndTest : public CPlayerWindowTest {
 public:
  CameraRecordEntry Camera1() {
    const std::optional<CameraRecordEntry> entry = window->FindCamera(Recording().root.wstring(), 1);
    EXPECT_TRUE(entry.has_value());
    return entry.value_or(CameraRecordEntry{});
  }
  // Camera 1 and the time; true once the first item list has been applied (the jump is done).
  bool SelectCamera1(std::int64_t t, int status = CPlayerStatus::kStop) {
    const CameraRecordEntry camera = Camera1();
    window->Select(camera, t);  // the camera applied, then the time
    (void)status;
    return PumpUntil([&] { return !Player().IsJumpPending(); });
  }
  PlayTimeValue Now() { return Player().Clock().GetTime(); }
};

TEST_F(PlayerWndTest, ATickWhileARefreshIsPendingPostsNothing) {
  const int before = Player().HandledCount(CPlayerWnd::kRefresh);
  Player().OnTick();
  Player().OnTick();
  Player().OnTick();
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kRefresh), before + 1);
  Player().OnTick();  // painted: the next tick posts again
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kRefresh), before + 2);
}

TEST_F(PlayerWndTest, MessagesQueuedBeforeAStopAreNeverHandled) {
  Player().Handle().Post(CPlayerWnd::kFileStoreCameraChanged, 1, 1);
  Player().Handle().Post(CPlayerWnd::kDownloadedRangesChanged);
  Player().OnTick();
  Player().StopPlayback(false);
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kFileStoreCameraChanged), 0);
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kDownloadedRangesChanged), 0);
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kRefresh), 0);
  // The handshake starts afresh after the stop.
  Player().OnTick();
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kRefresh), 1);
  // A stop leaves: status stop, the null range, no store, kind none, the panel disabled.
  EXPECT_EQ(Player().Status().GetStatus(), CPlayerStatus::kStop);
  EXPECT_EQ(Player().FileStore(), nullptr);
  EXPECT_EQ(Player().GetRecordKind(), CPlayerWnd::kKindNone);
  EXPECT_FALSE(Player().ControlPanel().IsEnabled());
}

TEST_F(PlayerWndTest, TheControlPanelTakesTheBottom64Pixels) {
  for (int height : {480, 65, 64, 40}) {
    window->resize(400, height);
    Pump();
    EXPECT_EQ(Player().ControlPanel().geometry(), QRect(0, height - 64, 400, 64)) << height;
    QWidget* area = Player().MonitorArea().GetWindow();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), std::max(0, height - 64)) << height;
    EXPECT_EQ(area->width(), 400) << height;
  }
}

TEST_F(PlayerWndTest, AMovedRangeWritesTheSelectionBackWithoutEcho) {
  ASSERT_TRUE(SelectCamera1(kHour10 + 5 * 60));
  const int jumps = Player().HandledCount(CPlayerWnd::kJumpDone);
  // The continuous range hands over its own time form, not a SYSTEMTIME: the clock is used.
  Player().Clock().MoveTime(int(kHour10 + 7 * 60 + 3), 250000);
  Player().OnMovedBack(boost::any(timeval32{int(kHour10), 0}));
  Pump();
  EXPECT_EQ(window->RecordInfo().GetSelectedTime(), kHour10 + 7 * 60 + 3);
  // A SYSTEMTIME payload is the time written.
  SYSTEMTIME at{};
  at.wYear = 2024, at.wMonth = 1, at.wDay = 10, at.wHour = 10, at.wMinute = 20, at.wSecond = 5, at.wMilliseconds = 300;
  Player().OnMovedForward(boost::any(at));
  Pump();
  EXPECT_EQ(window->RecordInfo().GetSelectedTime(), kHour10 + 20 * 60 + 5);
  // Neither write came back as a jump.
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kJumpDone), jumps);
  EXPECT_EQ(Now().seconds, kHour10 + 7 * 60 + 3);
}

TEST_F(PlayerWndTest, PlayStatusForItemsFoldsThePauses) {
  struct {
    int status, reported;
  } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}};
  for (const auto& c : cases) {
    Player().Status().SetStatus(c.status);
    int reported = -1;
    ASSERT_TRUE(Player().GetPlayStatus(&reported));
    EXPECT_EQ(reported, c.reported) << c.status;
  }
  double speed = 0;
  Player().Speed().SetSpeed(5.0);
  ASSERT_TRUE(Player().GetPlaySpeed(&speed));
  EXPECT_EQ(speed, 5.0);
}

TEST_F(PlayerWndTest, DisablingDisablesThePanelAndEnablingChangesNothing) {
  ASSERT_TRUE(SelectCamera1(kHour10 + 5 * 60));
  ASSERT_TRUE(PumpUntil([&] { return Player().ControlPanel().IsEnabled(); }));
  Player().setEnabled(false);
  Pump();
  EXPECT_FALSE(Player().ControlPanel().IsEnabled());
  Player().setEnabled(true);
  Pump();
  EXPECT_FALSE(Player().ControlPanel().IsEnabled());
  // Only the next jump enables it again.
  window->SelectTime(kHour10 + 6 * 60);
  EXPECT_TRUE(PumpUntil([&] { return Player().ControlPanel().IsEnabled(); }));
}

TEST_F(PlayerWndTest, CameraSelectionsByNumberAndKind) {
  CameraRecordEntry camera = Camera1();
  struct {
    const char* what;
    int rawKind;
    bool applied;  // a selection change is handled
    int kind;      // the player's kind afterwards
    bool store;    // a continuous-recording store
  } const steps[] = {
      {"continuous", 1, true, CPlayerWnd::kKindContinuous, true},
      {"the same again", 1, false, CPlayerWnd::kKindContinuous, true},
      {"snapshot (raw 3) maps to continuous", 3, false, CPlayerWnd::kKindContinuous, true},
      {"trigger event (raw 4) rebuilds", 4, true, CPlayerWnd::kKindTriggerEvent, false},
      {"none (raw 5) maps to continuous", 5, true, CPlayerWnd::kKindContinuous, true},
      {"event (raw 2)", 2, true, CPlayerWnd::kKindEvent, false},
      {"snapshot after event", 3, true, CPlayerWnd::kKindContinuous, true},
  };
  for (const auto& s : steps) {
    const int before = Player().HandledCount(CPlayerWnd::kCameraSelectionChanged);
    camera.recordKind = s.rawKind;
    Player().OnCameraSelected(camera);
    Pump();
    EXPECT_EQ(Player().HandledCount(CPlayerWnd::kCameraSelectionChanged), before + (s.applied ? 1 : 0)) << s.what;
    EXPECT_EQ(Player().GetRecordKind(), s.kind) << s.what;
    EXPECT_EQ(dynamic_cast<CPlayMonitorFileStoreBasic*>(Player().FileStore()) != nullptr, s.store) << s.what;
    ASSERT_EQ(Player().Monitors().count(0), 1u);
    EXPECT_EQ(Player().Monitors().at(0).camera, 1) << s.what;
    EXPECT_EQ(Player().Monitors().at(0).name, L"cam1") << s.what;
  }
  // Clearing keeps kind and model and binds camera 0.
  const auto model = Player().Monitors().at(0).toolbarModel;
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetCameraNumber(), 1);
  Player().OnSelectionCleared();
  Pump();
  EXPECT_EQ(Player().Monitors().at(0).camera, 0);
  EXPECT_EQ(Player().Monitors().at(0).kind, CPlayerWnd::kKindContinuous);
  EXPECT_EQ(Player().Monitors().at(0).toolbarModel, model);
}

TEST_F(PlayerWndTest, ADateWithoutAnHourDoesNotJump) {
  window->Select(Camera1(), kHour10 + 5 * 60);
  ASSERT_TRUE(PumpUntil([&] { return Player().HandledCount(CPlayerWnd::kJumpDone) == 1; }));
  const PlayTimeValue before = Now();
  const int changes = Player().HandledCount(CPlayerWnd::kCameraSelectionChanged);
  Player().OnDateTimeSelected(2024, 1, 11, -1, -1, 0, 0);
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kCameraSelectionChanged), changes + 1);
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kJumpDone), 1);
  EXPECT_EQ(Now().seconds, before.seconds);
  // A date the calendar cannot hold leaves the window as it was.
  Player().OnDateTimeSelected(2024, 13, 45, 10, 0, 0, 0);
  Player().OnDateTimeSelected(1900, 1, 1, 10, 0, 0, 0);
  Pump();
  EXPECT_EQ(Player().HandledCount(CPlayerWnd::kJumpDone), 1);
}

// 10:31 lies in the gap between the files: the first item list after the jump moves the clock
// onto the next record file in the play direction, its begin forwards and its last microsecond
// in reverse. A time on recorded data stays where it was chosen.
TEST_F(PlayerWndTest, AJumpIntoAGapSnapsOntoRecordedData) {
  struct {
    int status;
    std::int64_t t;
    PlayTimeValue expected;
  } const cases[] = {
      {CPlayerStatus::kStop, kGapBegin + 60, {int(kGapEnd), 0}},
      // Reverse: no file of the range [10:30, 10:35) ends before 10:31:30, so the last one.
      {CPlayerStatus::kReversePause, kGapBegin + 90, {int(kHour10 + 34 * 60 + 59), 999999}},
      {CPlayerStatus::kPause, kHour10 + 12 * 60 + 30, {int(kHour10 + 12 * 60 + 30), 0}},
      {CPlayerStatus::kReversePause, kHour10 + 10 * 60 + 40, {int(kHour10 + 10 * 60 + 40), 0}},
      {CPlayerStatus::kStop, kHour10 + 14 * 60 + 40, {int(kHour10 + 14 * 60 + 40), 0}},
  };
  const CameraRecordEntry camera = Camera1();
  window->Select(camera, kHour10 + 5 * 60);
  for (const auto& c : cases) {
    Player().Status().SetStatus(c.status);
    window->SelectTime(c.t);
    EXPECT_TRUE(Player().IsJumpPending());
    ASSERT_TRUE(PumpUntil([&] { return !Player().IsJumpPending(); })) << c.status;
    EXPECT_EQ(Now(), c.expected) << c.status;
  }
}

// Counts the paint events a widget receives.
class CPaintCounter : public QObject {
 public:
  explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// While a camera is selected, playing or paused, the panel and its track bar are painted at most
// once per refresh tick: no paint schedules another one. The counts are taken against the ticks
// the player actually handled, so a slow machine only lowers both.
TEST_F(PlayerWndTest, ThePanelPaintsAtMostOncePerRefreshTick) {
  ASSERT_TRUE(SelectCamera1(kHour10 + 5 * 60));
  ASSERT_TRUE(PumpUntil([&] { return Player().ControlPanel().IsEnabled() && HourReady(Player()); }));
  CViewPlayerControlPanel& panel = Player().ControlPanel();
  for (int status : {CPlayerStatus::kPlay, CPlayerStatus::kPause}) {
    SCOPED_TRACE(testing::Message() << "status " << status);
    Player().Model()->SetStatus(status);
    Pump();
    CPaintCounter panelPaints(&panel), barPaints(panel.TrackBar());
    const int ticks0 = Player().HandledCount(CPlayerWnd::kRefresh);
    const PlayTimeValue t0 = Now();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(1ms);
    }
    const int ticks = Player().HandledCount(CPlayerWnd::kRefresh) - ticks0;
    ASSERT_GT(ticks, 0) << "no refresh tick in two seconds";
    // One paint per tick, and a few for the status change of the test itself.
    EXPECT_LE(panelPaints.count, ticks + 5) << ticks << " ticks";
    EXPECT_LE(barPaints.count, ticks + 5) << ticks << " ticks";
    if (status == CPlayerStatus::kPlay) {
      ASSERT_GT(Now().seconds, t0.seconds) << "the clock did not run";
      EXPECT_GT(barPaints.count, 0) << "the thumb never moved";
    }
  }
}


// The item the camera store answers at the clock time.
CPlayMonitorFileStoreCamera::ItemPtr ItemAtClock(CPlayerWnd& player) {
  IPlayMonitorFileStore* store = player.FileStore();
  if (store == nullptr) return {};
  boost::shared_ptr<CPlayMonitorFileStoreCamera> camera;
  store->GetCameraStore(camera, 1);
  if (!camera) return {};
  return camera->GetItemAt(player.Clock().GetTime().seconds, 0);
}

// The white pixels of monitor 0 (a placard's text; the null item paints black only).
int WhitePixels(CPlayerWnd& player) {
  const auto at = player.Monitors().find(0);
  if (at == player.Monitors().end() || !at->second.view) return 0;
  const QImage image = at->second.view->GetWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int white = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 200) ++white;
  return white;
}

// An hour without recordings is loaded with nothing in it: the monitor shows the no-data
// placard of the hour, no file span reaches the track bar and the jump stays pending (its item
// lists stay empty); a damaged file shows its placard while play goes on through it.
TEST_F(PlayerWndTest, EmptyHoursAndBrokenFilesShowPlacards) {
  window->Select(Camera1(), kEmptyHour + 30 * 60);
  ASSERT_TRUE(PumpUntil([&] { return Player().HandledCount(CPlayerWnd::kJumpDone) == 1; }));
  // The previous hour's files arrive (the first list with items after the jump would snap).
  ASSERT_TRUE(PumpUntil([&] { return HourReady(Player()); }));
  CPlayMonitorFileStoreCamera::ItemPtr item;
  ASSERT_TRUE(PumpUntil([&] {
    item = ItemAtClock(Player());
    return dynamic_cast<CPlayFileItemNoData*>(item.get()) != nullptr;
  })) << "the hour never loaded: " << (item ? typeid(*item).name() : "no item");
  EXPECT_TRUE(item->IsReady());
  EXPECT_EQ(item->GetBeginTime(), kEmptyHour) << "the gap after the last file of 10:00";
  EXPECT_EQ(item->GetEndTime(), kEmptyHour + 3600) << "up to the broken file at 12:00";
  EXPECT_TRUE(PumpUntil([&] { return WhitePixels(Player()) > 50; })) << "no placard text on the monitor";
  Pump();
  EXPECT_TRUE(Player().IsJumpPending());
  EXPECT_EQ(Now().seconds, kEmptyHour + 30 * 60);
  EXPECT_FALSE(Player().HasPicture());
  EXPECT_TRUE(Player().Model()->GetDownloadedRanges().empty());
  EXPECT_TRUE(Player().ControlPanel().Spans().empty());
  // The downloaded spans hold at most the no-data placard's gap, which reports itself as ready
  // to show: over the 5-minute block (3000 steps of 100 ms) the whole bar.
  const std::map<int, int>& downloaded = Player().ControlPanel().Spans2();
  EXPECT_LE(downloaded.size(), 1u);
  for (const auto& [from, to] : downloaded) {
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2999);
  }

  window->SelectTime(kBrokenFile + 10);
  ASSERT_TRUE(PumpUntil([&] {
    const auto item = ItemAtClock(Player());
    return item && !item->IsPlaceholder() && item->GetBeginTime() == kBrokenFile && item->IsReady();
  }));
  Player().Status().SetStatus(CPlayerStatus::kPlay);
  const int from = Now().seconds;
  EXPECT_TRUE(PumpUntil([&] { return Now().seconds >= from + 2; })) << "play stopped at the broken file";
  EXPECT_FALSE(Player().HasPicture());
}

TEST_F(PlayerWndTest, PlayDataOfTheItemAtATime) {
  boost::shared_ptr<IPlayObject> out;
  EXPECT_FALSE(Player().GetPlayData(1, timeval32{int(kHour10), 0}, out)) << "nothing selected";
  ASSERT_TRUE(SelectCamera1(kHour10 + 5 * 60));
  ASSERT_TRUE(PumpUntil([&] { return HourReady(Player()); }));

  const boost::shared_ptr<IPlayObject> sentinel(new CPlayData());
  out = sentinel;
  EXPECT_FALSE(Player().GetPlayData(1, timeval32{int(kGapBegin + 30), 0}, out)) << "the gap";
  EXPECT_EQ(out, sentinel);
  EXPECT_FALSE(Player().GetPlayData(7, timeval32{int(kHour10), 0}, out)) << "a camera not shown";
  EXPECT_EQ(out, sentinel);

  // A JPEG file: its span, no bytes (the record store hands out audio only).
  ASSERT_TRUE(Player().GetPlayData(1, timeval32{int(kHour10 + 30), 0}, out));
  EXPECT_EQ(out->GetBeginTime().tv_sec, kHour10);
  EXPECT_EQ(out->GetEndTime().tv_sec, kHour10 + 60);
  EXPECT_FALSE(out->HasData());
  // An H.264 file with G.711: the decoded audio, 320 bytes per 160-byte frame.
  const std::int64_t h264 = kHour10 + 3 * kFileSeconds;
  ASSERT_TRUE(IsH264File(h264));
  ASSERT_TRUE(Player().GetPlayData(1, timeval32{int(h264 + 10), 0}, out));
  ASSERT_TRUE(out->HasData());
  std::vector<std::uint8_t> bytes(8000);
  EXPECT_EQ(out->Read(bytes.data(), int(bytes.size())), 3200);
  timeval32 now{};
  ASSERT_TRUE(Player().GetCurrentTime(&now));
  EXPECT_EQ(now.tv_sec, Now().seconds);
}

}  // namespace

namespace {

// The shipped tool-bar items on monitor 0: the camera-name item shows the camera, the snapshot
// and speaker items forward to the monitor's model, whose predecessor stays valid until the
// items have the new one; a stop releases every item.
class PlayerWndToolbarTest : public PlayerWndTest {
 public:
  void SetUp() override {
    const fs::path items = fs::path(KESTRA_OUT_DIR) / "ToolbarItem";
    ASSERT_TRUE(CToolbarItemLoader::Initialize(items.wstring().c_str()));
    PlayerWndTest::SetUp();
  }
  void TearDown() override {
    PlayerWndTest::TearDown();
    CToolbarItemLoader::Shutdown();
  }
  ICameraToolbarItem* Item(int id) {
    CCameraToolbar* bar = Player().Monitors().at(0).toolbar;
    for (int i = 0; bar != nullptr && i < bar->GetItemCount(true); ++i)
      if (ICameraToolbarItem* item = bar->GetItem(i, true); item != nullptr && item->GetID() == id) return item;
    return nullptr;
  }
};

TEST_F(PlayerWndToolbarTest, ItemsFollowTheSelectedCamera) {
  ASSERT_NE(Player().Monitors().at(0).toolbar, nullptr);
  for (int id : {1, 2, 8, 9}) ASSERT_NE(Item(id), nullptr) << id;
  CameraRecordEntry camera = Camera1();
  window->Select(camera, kHour10 + 5 * 60);
  auto* name = dynamic_cast<CCameraNameModel*>(Item(1)->GetModel());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->m_cameraName, u"cam1");
  EXPECT_EQ(name->m_statusColor, 0x33CC99u);
  for (int id : {2, 8}) {
    IToolbarItemModel* model = Item(id)->GetModel();
    ASSERT_NE(model, nullptr) << id;
    EXPECT_EQ(model->m_hostListener, Player().Monitors().at(0).toolbarModel.get()) << id;
    EXPECT_EQ(model->GetCameraNumber(), 1) << id;
    EXPECT_EQ(model->GetCameraName(), std::u16string(u"cam1")) << id;
  }

  // Another camera: until the selection is applied the items still call the previous model.
  camera.number = 2;
  camera.name = L"cam2";
  Player().OnCameraSelected(camera);
  IToolbarItemModel* snapshot = Item(2)->GetModel();
  EXPECT_EQ(snapshot->GetCameraNumber(), 1);
  Pump();
  EXPECT_EQ(snapshot->GetCameraNumber(), 2);
  EXPECT_EQ(name->m_cameraName, u"cam2");

  // A stop puts every item model's state back to 0.
  snapshot->SetState(1);
  Player().StopPlayback(false);
  EXPECT_EQ(snapshot->GetState(), 0);
  EXPECT_FALSE(Player().Monitors().at(0).toolbar->isEnabled());
}

}  // namespace
