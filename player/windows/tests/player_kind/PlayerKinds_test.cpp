// The player window offscreen over a generated folder of the three record kinds (a continuous
// camera, an event camera with five-second files and gaps, a trigger-event camera with its
// index) with the real record information, record store and trigger-event reader: each camera
// selection rebuilds the store and time range of its kind, a jump for an event or trigger-event
// camera never snaps the clock, and the print button's work prints the monitor into a PDF file.
#include "PdfChecks.h"
#include "PlayerTestSupport.h"
#include "windows/CMonitorView.h"
#include "windows/CPlayerPrinter.h"
#include "index/IndexKinds.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/CPlayMonitorFileStoreEvent.h"
#include "model/CPlayMonitorFileStoreTriggerEvent.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/TimeRanges.h"
#include "platform/com.h"
#include "playerwindow/CTestMainWindow.h"
#include "recordtree/RecordTree.h"
#include "testzone/ScopedZone.h"

#include <QApplication>
#include <QPrinter>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace playertest;
using namespace pdfcheck;
using namespace std::chrono_literals;

constexpr std::int64_t At(int minute, int second = 0) { return kHour10 + minute * 60 + second; }

// cont: continuous 10:00 to 11:00 in one-minute files; ev: event files of five seconds at 10:05,
// 10:12 and 10:20; TriggerEvent/trig: continuous 10:00 to 11:00 with events at 10:02:03.125
// (30 s before, 30 s after) and 10:20:00.250 (10 s either side).
const fs::path& KindsFolder() {
  static const fs::path root = [] {
    testzone::CScopedZone zone("Asia/Tokyo");
    const fs::path made = Folder("player-kinds");
    recordtree::CameraSpec cont, ev, trig;
    cont.folder = "cont";
    cont.storedName = u"cont";
    cont.AddRecording(kHour10, kHour11, kFileSeconds);
    ev.folder = "ev";
    ev.storedName = u"ev";
    ev.type = "EVNT";
    for (std::int64_t b : {At(5), At(12), At(20)}) ev.AddFile(recordtree::FileSpec{b, b + 5, b + 2, true, ""});
    trig.folder = "TriggerEvent/trig";
    trig.storedName = u"trig";
    trig.AddRecording(kHour10, kHour11, kFileSeconds);
    trig.Leaf(trig.LeafOf(At(0))).events =
        std::vector<recordtree::TriggerEvent>{{At(2, 3), 125, 30, 30}, {At(20), 250, 10, 10}};
    recordtree::CRecordTree tree(made);
    for (const recordtree::CameraSpec* camera : {&cont, &ev, &trig}) {
      tree.Add(*camera);
      recordings::CRecording jpeg = recordings::CRecording::Of(Recording().jpeg, u"JPEG", 0, 340);
      jpeg.info.type = camera == &ev ? u"EVNT" : u"BSIC";
      jpeg.info.cameraName = camera->storedName;
      // The generator's files hold no frames: each gets ten JPEG pictures.
      for (const recordtree::LeafSpec& leaf : camera->leaves) {
        for (const recordtree::FileSpec& file : leaf.files) {
          const fs::path path = made / camera->folder / leaf.path / recordtree::CRecordTree::FileName(file);
          fs::remove(path);
          if (recordings::WriteRecording(path, jpeg) != S_OK) ADD_FAILURE() << "cannot write " << path;
        }
      }
    }
    return made;
  }();
  return root;
}

class PlayerKinds : public CPlayerWindowTest {
 public:
  static void SetUpTestSuite() {
    CPlayerWindowTest::SetUpTestSuite();
    ASSERT_EQ(platform::ComRegisterModule(KESTRA_RECSERVERCLIENT_MODULE), S_OK);
    KindsFolder();
  }
  // The camera of the folder with the index's record kind.
  CameraRecordEntry CameraOfKind(int kind) {
    for (const CameraRecordEntry& entry : window->RecordInfo().GetCameraList(KindsFolder().wstring(), false))
      if (entry.recordKind == kind) return entry;
    ADD_FAILURE() << "no camera of kind " << kind;
    return {};
  }
  // The item of the selected camera's store at t, once it is a ready record-file item.
  bool ItemReadyAt(std::int64_t t) {
    IPlayMonitorFileStore* store = Player().FileStore();
    if (store == nullptr) return false;
    boost::shared_ptr<CPlayMonitorFileStoreCamera> camera;
    store->GetCameraStore(camera, Player().Monitors().at(0).camera);
    if (!camera) return false;
    const auto item = camera->GetItemAt(int(t), 0);
    return item && !item->IsPlaceholder() && item->IsReady();
  }
  template <class T, class U>
  static bool Is(U* p) {
    return dynamic_cast<T*>(p) != nullptr;
  }
};

TEST_F(PlayerKinds, EachSelectionRebuildsTheStoreAndRangeOfItsKind) {
  window->Select(CameraOfKind(IndexRecordKind::kBasic), At(5));
  ASSERT_TRUE(PumpUntil([&] { return !Player().IsJumpPending(); }));
  EXPECT_EQ(Player().GetRecordKind(), CPlayerWnd::kKindContinuous);
  EXPECT_TRUE(Is<CPlayMonitorFileStoreBasic>(Player().FileStore()));
  EXPECT_TRUE(Is<CTimeRangeBasic>(Player().TimeRange()));

  // A trigger-event camera after the continuous one; selected at the first event.
  window->Select(CameraOfKind(IndexRecordKind::kTriggerEvent), At(2, 3), 125);
  EXPECT_EQ(Player().GetRecordKind(), CPlayerWnd::kKindTriggerEvent);
  EXPECT_TRUE(Is<CPlayMonitorFileStoreTriggerEvent>(Player().FileStore()));
  EXPECT_TRUE(Is<CTimeRangeTriggerEvent>(Player().TimeRange()));
  EXPECT_FALSE(Player().IsJumpPending()) << "no snap for trigger events";
  // Once the event is listed, the range is its span and the clock stands at its start.
  EXPECT_TRUE(PumpUntil([&] { return Player().TimeRange()->GetRange() == TimeSpan64{At(1, 33), At(2, 33)}; }))
      << Player().TimeRange()->GetRange().start - kHour10;
  EXPECT_EQ(Player().Clock().GetTime().seconds, int(At(1, 33)));

  // An event camera, selected in the gap between two event files: the files come, the clock
  // stays where it was put.
  window->Select(CameraOfKind(IndexRecordKind::kEvent), At(8));
  EXPECT_EQ(Player().GetRecordKind(), CPlayerWnd::kKindEvent);
  EXPECT_TRUE(Is<CPlayMonitorFileStoreEvent>(Player().FileStore()));
  EXPECT_TRUE(Is<CTimeRangeEvent>(Player().TimeRange()));
  EXPECT_FALSE(Is<CTimeRangeTriggerEvent>(Player().TimeRange()));
  EXPECT_FALSE(Player().IsJumpPending()) << "no snap for event files";
  ASSERT_TRUE(PumpUntil([&] { return ItemReadyAt(At(12)); }));
  Pump(20);
  EXPECT_EQ(Player().Clock().GetTime().seconds, int(At(8)));

  window->Select(CameraOfKind(IndexRecordKind::kBasic), At(5));
  EXPECT_TRUE(Is<CPlayMonitorFileStoreBasic>(Player().FileStore()));
  EXPECT_TRUE(Is<CTimeRangeBasic>(Player().TimeRange()));
}

// The monitor of a continuous camera, stopped at 10:05:00: one job named "KestraView" with the
// camera name, the clock time and the monitor's picture at 96 dpi.
TEST_F(PlayerKinds, ThePrintButtonPrintsTheMonitorIntoAPdfFile) {
  const CameraRecordEntry camera = CameraOfKind(IndexRecordKind::kBasic);
  window->Select(camera, At(5));
  ASSERT_TRUE(PumpUntil([&] { return !Player().IsJumpPending() && ItemReadyAt(At(5)); }));
  const fs::path file = Folder("player-print") / "monitor.pdf";
  fs::remove(file);
  int dialogs = 0;
  Player().Printer().SetDialogForTest([&](QPrinter& printer) {
    ++dialogs;
    UsePdfPage(printer, file);
    return true;
  });
  Player().OnPrint();
  EXPECT_EQ(dialogs, 1);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(InfoField(file, "Title"), "KestraView");
  EXPECT_EQ(InfoField(file, "Pages"), "1");
  const std::vector<ListedImage> images = ListImages(file);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, Recording().jpeg.width);
  EXPECT_EQ(images[0].xppi, 96) << "taken at 96 dots per inch";
  const std::string text = Text(file);
  const QString name = QString::fromStdWString(CPlayerPrinter::FirstLine(Player().Monitors().at(0).name));
  EXPECT_NE(text.find(name.toStdString()), std::string::npos) << text;
  EXPECT_NE(text.find(" 10:05:00"), std::string::npos) << text;

  // A cancelled dialog prints nothing.
  fs::remove(file);
  Player().Printer().SetDialogForTest([](QPrinter&) { return false; });
  Player().OnPrint();
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
