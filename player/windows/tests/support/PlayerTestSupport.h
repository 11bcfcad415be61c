// Shared by the player-window tests: the servers and decoders registered in the test's own
// class registry, and a generated continuous recording of camera 1 ("cam1") in Tokyo time:
// 60-second record files from 10:00 to 10:30 and from 10:32 to 11:00 on 2024-01-10 (a gap of
// two minutes), motion JPEG except every sixth file, which is H.264. The JPEG files hold 10
// pictures of testsrc2 each, so the picture at a file's begin is its first stored frame. One
// damaged file lies at 12:00 (12:00 to 12:01); the hour between holds nothing.
#pragma once

#include "playerwindow/CTestMainWindow.h"
#include "recordings/Recordings.h"
#include "testzone/ScopedZone.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace playertest {

namespace fs = std::filesystem;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo
constexpr std::int64_t kGapBegin = kHour10 + 30 * 60;
constexpr std::int64_t kGapEnd = kHour10 + 32 * 60;
constexpr std::int64_t kHour11 = kHour10 + 3600;
constexpr std::int64_t kBrokenFile = kHour10 + 2 * 3600;  // 12:00, garbage under a record name
constexpr std::int64_t kEmptyHour = kHour10 + 3600;  // 11:00
constexpr int kFileSeconds = 60;

// RecordStore and UiResources of the run-time tree, and the decoder library the record store
// converts H.264 with (once per process).
void RegisterServers();
// A folder of the test's own under its home.
fs::path Folder(const std::string& name);
// build/test-artifacts/<name>.png.
void SaveArtifact(const QImage& image, const std::string& name);

struct CRecordingFolder {
  fs::path root;
  recordings::CVideoClip jpeg;  // the clip of every JPEG file
};
// The recording (made once per process).
const CRecordingFolder& Recording();
// Whether the file beginning at t is an H.264 one.
bool IsH264File(std::int64_t begin);

// Whether every record file of camera 1 from 10:00 to 11:00 is a ready item of the player's
// store (the hour's files less the two of the gap).
bool HourReady(CPlayerWnd& player);

// Camera 1 of the recording and the local time t chosen in info as the record selector chooses
// them, before any player listens to it; a camera numbered 0 when there is no camera 1 or t has
// no local time.
CameraRecordEntry SelectCamera1(CCameraRecordInfo& info, std::int64_t t);

// A player window of its own (no test main window): 400 x 300 in a shown widget.
struct CBarePlayer {
  QWidget main;
  CPlayerWnd player{&main};
  // Initialises the player window, gives it info and shows it; false when it does not initialise.
  bool Show(CCameraRecordInfo& info);
};

// The test main window over the recording folder: made, 640 x 480, shown, its first events run.
void OpenTestWindow(std::unique_ptr<playerwindow::CTestMainWindow>& window);

// The player window inside a shown 640 x 480 test main window, in Tokyo time, over the
// registered servers; the recording is made before the window.
class CPlayerWindowTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  void SetUp() override;
  void TearDown() override { window.reset(); }

  CPlayerWnd& Player() { return window->Player(); }
  static void Pump(int rounds = 5);
  // Runs the event loop until done() holds (at most 30 s).
  static bool PumpUntil(const std::function<bool()>& done);

  testzone::CScopedZone zone{"Asia/Tokyo"};
  std::unique_ptr<playerwindow::CTestMainWindow> window;
};

}  // namespace playertest
