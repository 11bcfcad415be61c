// Event and trigger-event recording end to end over generated recording trees with the real
// record information, record store and trigger-event reader: the stores fill with the items of
// the selected hour and its neighbours (event items ready or broken from their creation with
// their spans in the downloaded ranges; trigger events as records beside the record files, the
// widened lists bringing the hour an event's pre-time reaches), and the time ranges over the
// filled camera stores step file by file and event by event, stopping at the first and the last.
#include "ModelTestSupport.h"
#include "clock/ModelPlayerControlPanel.h"
#include "StoreTestSupport.h"
#include "index/IndexKinds.h"
#include "model/PlayCalendar.h"
#include "model/TimeRanges.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "playmodel/PlayModelRun.h"
#include "recordtree/RecordTree.h"
#include "testzone/ScopedZone.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace modeltest;
using namespace std::chrono_literals;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kHour8 = 1704841200;  // 2024-01-10 08:00 in Tokyo
constexpr std::int64_t kHour10 = kHour8 + 2 * kHour;
constexpr std::int64_t At(int minute, int second = 0) { return kHour10 + minute * 60 + second; }

class CRangeListener : public ITimeRange::ITimeRangeListener {
 public:
  void OnRangeChanged() override { ++changes; }
  void OnMovedBack(boost::any) override { ++back; }
  void OnMovedForward(boost::any) override { ++forward; }
  int changes = 0, back = 0, forward = 0;
};

class EventPlayback : public testing::Test {
 public:
  static void SetUpTestSuite() {
    RegisterServers();
    ASSERT_EQ(platform::ComRegisterModule(KESTRA_RECSERVERCLIENT_MODULE), S_OK);
  }
  void SetUp() override { storetest::WriteClientSettings({}); }

  // Replaces the generator's frameless files by ten-frame JPEG recordings of the camera's type,
  // except those listed as damaged.
  void FillFrames(const recordtree::CameraSpec& camera, const std::u16string& type) {
    recordings::CRecording jpeg = recordings::CRecording::Of(JpegClip(), u"JPEG", 0, 340);
    jpeg.info.type = type;
    jpeg.info.cameraName = camera.storedName;
    for (const recordtree::LeafSpec& leaf : camera.leaves) {
      for (const recordtree::FileSpec& file : leaf.files) {
        if (!file.readable) continue;
        const fs::path path = root / camera.folder / leaf.path / recordtree::CRecordTree::FileName(file);
        fs::remove(path);
        ASSERT_EQ(recordings::WriteRecording(path, jpeg), S_OK) << path;
      }
    }
  }

  // Waits (bounded) until the camera store holds exactly the expected items, each drawn, and
  // the limit placards on both sides when asked; answers the last report.
  playmodel::Tick Settle(playmodel::CPlayModelRun& run, std::int64_t t, const std::map<std::int64_t, int>& expected,
                         bool limits) {
    playmodel::Tick tick;
    for (int i = 0; i < 1200; ++i) {
      tick = run.At(t);
      if (Settled(tick, expected, limits)) break;
      std::this_thread::sleep_for(100ms);
    }
    return tick;
  }
  static bool Settled(const playmodel::Tick& tick, const std::map<std::int64_t, int>& expected, bool limits) {
    std::map<std::int64_t, int> seen;
    int edges = 0;
    for (const playmodel::ItemState& item : tick.items) {
      if (item.kind == "limit") ++edges;
      if (item.kind != "file" && item.kind != "event") continue;
      if (!item.drawn) return false;
      seen[item.begin] = item.state;
    }
    return seen == expected && (!limits || edges == 2);
  }
  static std::string Show(const playmodel::Tick& tick) {
    std::string text = "at " + playmodel::CPlayModelRun::Text(tick.at) + "\n";
    for (const playmodel::ItemState& item : tick.items) text += "  " + playmodel::CPlayModelRun::Text(item) + "\n";
    return text;
  }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  const fs::path root = Folder("event-trees") / testing::UnitTest::GetInstance()->current_test_info()->name();
};

// Event files of five seconds with gaps in one hour, one of them damaged: the hours around
// fill (nothing before or after: both limits), every item is ready or broken from its creation
// with its span reported, and the range of one event file moves file by file to the limit.
TEST_F(EventPlayback, FilesPlayOneByOneAndStopAtTheLast) {
  recordtree::CameraSpec camera;
  camera.folder = "ev";
  camera.storedName = u"ev";
  camera.type = "EVNT";
  const std::int64_t begins[] = {At(5), At(12), At(20), At(40), At(50)};
  for (std::int64_t b : begins) {
    recordtree::FileSpec file;
    file.begin = b;
    file.end = b + 5;
    file.third = b + 2;
    file.readable = b != At(40);
    camera.AddFile(file);
  }
  recordtree::CRecordTree tree(root);
  tree.Add(camera);
  FillFrames(camera, u"EVNT");

  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Ok());
  ASSERT_EQ(run.RecordKind(), IndexRecordKind::kEvent);
  run.Ranges().ResetCamera({1});
  ASSERT_TRUE(run.Open(At(5, 2), CPlayerStatus::kPlay));
  const std::map<std::int64_t, int> expected = {
      {At(5), 3}, {At(12), 3}, {At(20), 3}, {At(40), 4}, {At(50), 3}};
  const playmodel::Tick tick = Settle(run, At(5, 2), expected, true);
  ASSERT_TRUE(Settled(tick, expected, true)) << Show(tick);
  EXPECT_EQ(tick.at.kind, "event");
  EXPECT_EQ(tick.at.begin, At(5));
  for (std::int64_t b : begins)
    EXPECT_EQ(run.Ranges().GetRanges(b - 1, b + 6), (std::vector<TimeSpan64>{{b, b + 5}})) << "span of " << b - kHour10;

  auto model = boost::make_shared<CModelPlayerControlPanel>(&run.Status(), &run.Speed(), &run.PlayClock());
  CRangeListener listener;
  CTimeRangeEvent range(&listener, model, &run.PlayClock(), run.CameraStore(), &run.Status());
  run.PlayClock().SetTime(int(At(5, 2)), 0);
  range.Realign();
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(5), At(5, 5)}));
  for (std::size_t i = 1; i < std::size(begins); ++i) {
    range.OnReachedEnd(int(begins[i - 1] + 5), 0);
    EXPECT_EQ(run.PlayClock().GetTime().seconds, int(begins[i]));
    EXPECT_EQ(range.GetRange(), (TimeSpan64{begins[i], begins[i] + 5}));
    EXPECT_EQ(model->GetRange(), range.GetRange());
  }
  EXPECT_EQ(listener.forward, 4);
  range.OnReachedEnd(int(At(50, 5)), 0);
  EXPECT_EQ(run.Status().GetStatus(), CPlayerStatus::kStop) << "the last file";
  EXPECT_EQ(listener.forward, 4);

  run.Status().SetStatus(CPlayerStatus::kReversePlay);
  range.OnReachedStart(int(At(50)), 0);
  EXPECT_EQ(range.GetRange(), (TimeSpan64{At(40), At(40, 5)}));
  EXPECT_EQ((run.PlayClock().GetTime()), (PlayTimeValue{int(At(40, 4)), 999999}));
  run.PlayClock().SetTime(int(At(5)), 0);
  range.OnReachedStart(int(At(5)), 0);
  EXPECT_EQ(run.Status().GetStatus(), CPlayerStatus::kStop) << "the first file";
}

// Continuous recording 08:00 to 11:00 in a trigger-event tree, with four events in the 10:00
// hour: the first reaching back to 08:57:03, two in one second told apart by milliseconds,
// and one at 10:40. Selected at the first event, the widened list of the hour before brings
// the 08:00 hour as well; the range steps event by event and stops at both ends.
TEST_F(EventPlayback, TriggerEventsStepOneByOneAndStopAtBothEnds) {
  recordtree::CameraSpec camera;
  camera.folder = "TriggerEvent/TCam";
  camera.storedName = u"t";
  camera.AddRecording(kHour8, kHour8 + 3 * kHour, 300);
  camera.Leaf(camera.LeafOf(At(0))).events = std::vector<recordtree::TriggerEvent>{
      {At(2, 3), 125, 3900, 60}, {At(20), 750, 10, 10}, {At(20), 250, 10, 10}};
  camera.Leaf(camera.LeafOf(At(40))).events = std::vector<recordtree::TriggerEvent>{{At(40), 0, 30, 30}};
  recordtree::CRecordTree tree(root);
  tree.Add(camera);
  FillFrames(camera, u"BSIC");

  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Ok());
  ASSERT_EQ(run.RecordKind(), IndexRecordKind::kTriggerEvent);
  ASSERT_TRUE(run.Open(At(2, 3), CPlayerStatus::kPlay));
  std::map<std::int64_t, int> expected;
  for (std::int64_t t = kHour8; t < kHour8 + 3 * kHour; t += 300) expected[t] = 3;
  const playmodel::Tick tick = Settle(run, At(2, 3), expected, false);
  ASSERT_TRUE(Settled(tick, expected, false)) << Show(tick);

  // One record per event, kept with its own begin, end and milliseconds.
  const auto& store = run.CameraStore();
  CPlayMonitorFileStoreCamera::TriggerEvent first, next;
  ASSERT_TRUE(store->FindTriggerEvent(int(At(2, 3)), 125000, first));
  EXPECT_EQ(first.begin, playcalendar::LocalSystemTime(kHour8 + 57 * 60 + 3, 125)) << "begins in the 08:00 hour";
  EXPECT_EQ(first.end, playcalendar::LocalSystemTime(At(3, 3), 125));
  ASSERT_TRUE(store->FindNextTriggerEvent(int(At(2, 3)), 125000, next));
  EXPECT_EQ(next.eventTime, playcalendar::LocalSystemTime(At(20), 250));
  ASSERT_TRUE(store->FindNextTriggerEvent(int(At(20)), 250000, next));
  EXPECT_EQ(next.eventTime, playcalendar::LocalSystemTime(At(20), 750));
  ASSERT_TRUE(store->FindNextTriggerEvent(int(At(20)), 750000, next));
  EXPECT_EQ(next.eventTime, playcalendar::LocalSystemTime(At(40), 0));
  EXPECT_FALSE(store->FindNextTriggerEvent(int(At(40)), 0, next));

  auto model = boost::make_shared<CModelPlayerControlPanel>(&run.Status(), &run.Speed(), &run.PlayClock());
  CRangeListener listener;
  CTimeRangeTriggerEvent range(&listener, model, &run.PlayClock(), store, &run.Status());
  run.PlayClock().SetTime(int(At(2, 3)), 125000);
  range.Realign();
  EXPECT_EQ(range.GetRange(), (TimeSpan64{kHour8 + 57 * 60 + 3, At(3, 3)}));
  EXPECT_EQ(run.PlayClock().GetTime().seconds, int(kHour8 + 57 * 60 + 3));
  range.OnReachedStart(int(kHour8 + 57 * 60 + 3), 0);
  EXPECT_EQ(run.Status().GetStatus(), CPlayerStatus::kStop) << "the first event";

  run.Status().SetStatus(CPlayerStatus::kPlay);
  const TimeSpan64 spans[] = {{At(19, 50), At(20, 10)}, {At(19, 50), At(20, 10)}, {At(39, 30), At(40, 30)}};
  for (const TimeSpan64& span : spans) {
    range.OnReachedEnd(int(range.GetRange().end), 0);
    EXPECT_EQ(range.GetRange(), span);
    EXPECT_EQ(model->GetRange(), span);
  }
  EXPECT_EQ(listener.forward, 3);
  EXPECT_EQ(run.PlayClock().GetTime().seconds, int(At(39, 30)));
  range.OnReachedEnd(int(At(40, 30)), 0);
  EXPECT_EQ(run.Status().GetStatus(), CPlayerStatus::kStop) << "the last event";
  EXPECT_EQ(listener.forward, 3);
}

}  // namespace
