/*
 * Generates the recording once per process and opens player windows over it. The recording and the
 * server registration sit in function-local statics, so the first caller pays for them and later
 * tests in the process share the result. A window test registers the servers for its suite, then
 * makes the recording, then the window, and finally runs the event loop until the player has
 * caught up.
 */
#include "PlayerTestSupport.h"

#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "recordtree/RecordTree.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace playertest {

void RegisterServers() {
  // The outcome is kept, failure included: after one failed registration each later call fails its
  // assertion without trying again.
  static const bool registered = [] {
    const fs::path out = KESTRA_OUT_DIR;
    return platform::ComRegisterModule(KESTRA_RECORDSTORE_MODULE) == S_OK &&
           platform::ComRegisterModule(out / "UiResources.so") == S_OK;
  }();
  ASSERT_TRUE(registered);
  static const recordings::CCoreLibraryFolder library(Folder("decoders") / "KestraLib", {"DecodeH264", "SoundG711"},
                                                      {recordings::models::All()[0]});
  (void)library;
}

fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(std::getenv("HOME")) / name;
  fs::create_directories(dir);
  return dir;
}

void SaveArtifact(const QImage& image, const std::string& name) {
  const fs::path dir = KESTRA_ARTIFACTS_DIR;
  std::error_code ec;
  fs::create_directories(dir, ec);
  image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

// Counts minutes from 10:00, the gap's included: 10:03, 10:09 and so on to 10:57 are H.264, ten
// files, none of them inside the gap.
bool IsH264File(std::int64_t begin) { return ((begin - kHour10) / kFileSeconds) % 6 == 3; }

const CRecordingFolder& Recording() {
  static const CRecordingFolder folder = [] {
    // The files are made under Tokyo time whatever zone the first caller has set.
    testzone::CScopedZone zone("Asia/Tokyo");
    CRecordingFolder made;
    made.root = Folder("player-recording");
    const fs::path clips = Folder("player-clips");
    made.jpeg = recordings::MakeJpegClip(clips, 10, 320, 240);
    const recordings::CVideoClip h264 = recordings::MakeH264Clip(clips, 10, 5, 320, 240, false);
    auto named = [](recordings::CRecording r) {
      r.info.type = u"BSIC";
      r.info.cameraName = u"cam1";
      return r;
    };
    const recordings::CRecording jpeg = named(recordings::CRecording::Of(made.jpeg, u"JPEG", 0, 340));
    recordings::CRecording video = named(recordings::CRecording::Of(h264, u"H264", recordings::models::kH264G711, 340));
    video.audio = recordings::MakeMuLawFrames(clips, 10, 160);

    recordtree::CameraSpec camera;
    camera.folder = "cam1";
    camera.storedName = u"cam1";
    // Two runs leave 10:30 to 10:32 uncovered: 30 + 28 = 58 files in the hour.
    camera.AddRecording(kHour10, kGapBegin, kFileSeconds);
    camera.AddRecording(kGapEnd, kHour11, kFileSeconds);
    recordtree::FileSpec damaged;
    damaged.begin = kBrokenFile;
    damaged.end = kBrokenFile + kFileSeconds;
    damaged.readable = false;
    camera.AddFile(damaged);
    recordtree::CRecordTree tree(made.root);
    tree.Add(camera);
    // The generator's files hold no frames: each gets a recording of its kind.
    for (const recordtree::LeafSpec& leaf : camera.leaves) {
      for (const recordtree::FileSpec& file : leaf.files) {
        if (!file.readable) continue;  // stays damaged
        const fs::path path = made.root / camera.folder / leaf.path / recordtree::CRecordTree::FileName(file);
        // The path has to be built from the same leaf and file name as the tree's own, or the
        // empty file would stay beside the new one.
        fs::remove(path);
        if (recordings::WriteRecording(path, IsH264File(file.begin) ? video : jpeg) != S_OK) {
          // Not an ASSERT, which cannot return from a lambda that yields a value; the remaining
          // files are still written.
          ADD_FAILURE() << "cannot write " << path;
        }
      }
    }
    return made;
  }();
  return folder;
}

bool HourReady(CPlayerWnd& player) {
  IPlayMonitorFileStore* store = player.FileStore();
  if (store == nullptr) return false;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> camera;
  store->GetCameraStore(camera, 1);
  if (!camera) return false;
  int ready = 0;
  for (const auto& item : camera->GetItemsInRange(kHour10, kHour11))
    if (!item->IsPlaceholder() && item->IsReady()) ++ready;
  // 3600 / 60 - 2 = 58. False as well while the store or the camera does not exist yet, so it can
  // be polled.
  return ready == (kHour11 - kHour10) / kFileSeconds - 2;
}

CameraRecordEntry SelectCamera1(CCameraRecordInfo& info, std::int64_t t) {
  CameraRecordEntry camera;
  for (const CameraRecordEntry& entry : info.GetCameraList(Recording().root.wstring(), false))
    if (entry.number == 1) camera = entry;
  if (camera.number != 1) return {};
  info.SelectCamera(camera);
  std::tm start{};
  if (!platform::LocalTime64(t, &start)) return {};
  // The seconds of t are dropped: 10:02:30 is chosen as 10:02. The fields follow the process's
  // current time zone.
  info.SetSelectedTime(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min, 0, 0);
  return camera;
}

bool CBarePlayer::Show(CCameraRecordInfo& info) {
  if (!player.InitPlayer()) return false;
  player.SetCameraRecordInfo(&info);
  main.resize(400, 300);
  // No layout ties the player to its parent here, so both get the size.
  player.resize(400, 300);
  main.show();
  return true;
}

void OpenTestWindow(std::unique_ptr<playerwindow::CTestMainWindow>& window) {
  Recording();
  window = std::make_unique<playerwindow::CTestMainWindow>();
  // A failure returns from this function only; called from SetUp, it also keeps the test body from
  // running.
  ASSERT_TRUE(window->Initialised());
  window->resize(640, 480);
  window->show();
  CPlayerWindowTest::Pump();
}

void CPlayerWindowTest::SetUp() { OpenTestWindow(window); }

void CPlayerWindowTest::Pump(int rounds) {
  // Returns early when no events are pending, so the rounds are no fixed wait; later rounds pick
  // up events posted by earlier ones.
  for (int i = 0; i < rounds; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool CPlayerWindowTest::PumpUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Keeps the loop from spinning when no events are pending and leaves time to other threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace playertest
