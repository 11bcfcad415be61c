// The player window under Xvfb over the generated recording (JPEG and H.264 files), driven as a
// person drives it: the selection made through the record information shows the frame of that
// time (compared with djpeg's decode scaled as the monitor view scales); once every item of the
// hour is ready, play at x1, x0.5, x2, x5 and x20 and reverse play, clicked on the panel, advance the clock
// at the speed (checked in the plain build only), the range moves block by block and writes the
// selection back without a jump, and stop parks the clock. Then the demo program opens on the
// same recording and shows the chosen frame. Screenshots go to build/test-artifacts/.
#include "PlayerTestSupport.h"
#include "windows/CMonitorView.h"
#include "windows/CViewPlayerControlPanel.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "playerwindow/CTestMainWindow.h"
#include "testpictures/Pictures.h"
#include "testxvfb/Program.h"
#include "testxvfb/Xvfb.h"
#include "testzone/ScopedZone.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace playertest;
using namespace std::chrono_literals;

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

constexpr std::int64_t kShownTime = kHour10 + 8 * 60;  // the begin of a JPEG file: its first frame

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Pump();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    Pump();
    std::this_thread::sleep_for(1ms);
  }
}

// The track bar's loaded spans cover the range.
bool CoversRange(CPlayerWnd& player) {
  const TimeSpan64 range = player.Model()->GetRange();
  const std::vector<TimeSpan64> spans = player.Model()->GetDownloadedRanges2();
  return range.end > range.start && spans.size() == 1 && spans[0].start <= range.start && spans[0].end >= range.end;
}

double Seconds(const PlayTimeValue& t) { return t.seconds + t.microseconds / 1e6; }

std::string ViewLine(CPlayerWnd& player) {
  QWidget* view = player.Monitors().at(0).view->GetWindow();
  const QPoint at = view->mapToGlobal(QPoint(0, 0));
  std::ostringstream line;
  line << "view " << at.x() << " " << at.y() << " " << view->width() << " " << view->height();
  return line.str();
}

void Click(CPlayerWnd& player, int id) {
  QWidget* button = player.ControlPanel().Control(id);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
}

// The screenshot's rectangle of the view against djpeg's decode of the shown frame.
void CheckShownFrame(const testxvfb::CXvfb& server, const std::string& viewLine, const std::string& name) {
  std::istringstream in(viewLine);
  int x = 0, y = 0, w = 0, h = 0;
  in >> x >> y >> w >> h;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const fs::path folder = Folder("player-shots");
  const fs::path shot = folder / (name + "-screen.png");
  ASSERT_TRUE(server.Screenshot(shot.string()));
  const QImage screen(QString::fromStdString(shot.string()));
  ASSERT_FALSE(screen.isNull());
  const QImage view = screen.copy(x, y, w, h).convertToFormat(QImage::Format_RGB32);
  const QImage expected = testpictures::Nearest(testpictures::Djpeg(Recording().jpeg.frames[0], folder), w, h);
  const fs::path ours = folder / (name + "-view.png"), reference = folder / (name + "-djpeg.png");
  ASSERT_TRUE(view.save(QString::fromStdString(ours.string())));
  ASSERT_TRUE(expected.save(QString::fromStdString(reference.string())));
  SaveArtifact(screen, name + "-screen");
  SaveArtifact(view, name + "-view");
  EXPECT_GE(testpictures::Psnr(ours, reference), 40.0) << name;
}

TEST(PlayerPlay, SelectionShowsTheFrameAndPlayRunsAtEverySpeed) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "window tests under Xvfb run in the other builds";
  RegisterServers();
  Recording();
  testxvfb::CXvfb server(1024, 768);
  ASSERT_TRUE(server.Started());
  // The child has a home of its own: it plays the parent's recording.
  setenv("KESTRA_PLAYER_TEST_RECORDING", Recording().root.c_str(), 1);
  testxvfb::CSceneChild scene("PlayerPlay.Scene");
  ASSERT_TRUE(scene.WaitForLine("shown", 90000));
  CheckShownFrame(server, scene.LastLine("view "), "player-window");
  ASSERT_TRUE(scene.Send("go"));
  ASSERT_TRUE(scene.WaitForLine("done", 180000));

  struct {
    const char* name;
    double speed;
    std::int64_t start;  // the time selected, where play starts
  } const runs[] = {{"x1", 1, kHour10 + 2 * 60},
                    {"x0.5", 0.5, kHour10 + 4 * 60},
                    {"x2", 2, kHour10 + 45 * 60},
                    {"x5", 5, kHour10 + 40 * 60},
                    {"x20", 20, kHour10 + 8 * 60},
                    {"reverse", 1, kHour10 + 20 * 60 + 5}};
  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.name) + ": run " + scene.LastLine(std::string("run ") + r.name + " ") + "; parked " +
                 scene.LastLine(std::string("parked ") + r.name + " "));
    std::istringstream line(scene.LastLine(std::string("run ") + r.name + " "));
    double advance = 0, wall = 0;
    long long start = 0;
    line >> advance >> wall >> start;
    ASSERT_GT(wall, 9.0) << r.name;
    EXPECT_EQ(start, r.start) << r.name;
    if (!kSanitized) {
      EXPECT_NEAR(advance / (r.speed * wall), 1.0, 0.02) << r.name << ": " << advance << " s in " << wall << " s";
    }
    std::istringstream parked(scene.LastLine(std::string("parked ") + r.name + " "));
    double clock = 0, expected = -1;
    parked >> clock >> expected;
    EXPECT_EQ(clock, expected) << r.name;
  }
  // x20 from 10:08 crosses 10:10 and reverse play from 10:20:05 crosses 10:20: each range move
  // wrote the clock's time then into the record information, and none came back as a jump.
  struct {
    const char* name;
    std::int64_t from, to;
  } const moves[] = {{"x20", kHour10 + 10 * 60, kHour10 + 11 * 60 + 20}, {"reverse", kHour10 + 19 * 60 + 55,
                                                                          kHour10 + 20 * 60 - 1}};
  for (const auto& m : moves) {
    std::istringstream line(scene.LastLine(std::string("moved ") + m.name + " "));
    long long selected = 0;
    int jumps = -1;
    line >> selected >> jumps;
    EXPECT_GE(selected, m.from) << m.name;
    EXPECT_LE(selected, m.to) << m.name;
    EXPECT_EQ(jumps, 0) << m.name;
  }
  EXPECT_EQ(scene.Finish(), 0);
}

TEST(PlayerPlay, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "run by SelectionShowsTheFrameAndPlayRunsAtEverySpeed";
  testzone::CScopedZone zone("Asia/Tokyo");
  RegisterServers();
  playerwindow::CTestMainWindow window;
  ASSERT_TRUE(window.Initialised());
  window.resize(800, 600);
  window.move(0, 0);
  window.show();
  CPlayerWnd& player = window.Player();
  const char* recording = std::getenv("KESTRA_PLAYER_TEST_RECORDING");
  ASSERT_NE(recording, nullptr);
  const std::optional<CameraRecordEntry> camera = window.FindCamera(fs::path(recording).wstring(), 1);
  ASSERT_TRUE(camera.has_value());
  window.Select(*camera, kShownTime);
  ASSERT_TRUE(PumpUntil([&] { return player.ControlPanel().IsEnabled() && HourReady(player) && CoversRange(player); }));
  ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }));
  PumpFor(500ms);  // the picture settled on the screen
  testxvfb::SceneLine(ViewLine(player));
  testxvfb::SceneLine("shown");
  ASSERT_TRUE(testxvfb::WaitForParentLine("go", [] { Pump(); }, 60000));

  struct {
    const char* name;
    int speedButton;
    bool reverse;
    std::int64_t start;
  } const runs[] = {
      {"x1", CViewPlayerControlPanel::kSpeed1, false, kHour10 + 2 * 60},
      {"x0.5", CViewPlayerControlPanel::kSpeedHalf, false, kHour10 + 4 * 60},
      {"x2", CViewPlayerControlPanel::kSpeed2, false, kHour10 + 45 * 60},
      {"x5", CViewPlayerControlPanel::kSpeed5, false, kHour10 + 40 * 60},
      {"x20", CViewPlayerControlPanel::kSpeed20, false, kHour10 + 8 * 60},
      {"reverse", CViewPlayerControlPanel::kSpeed1, true, kHour10 + 20 * 60 + 5},
  };
  for (const auto& r : runs) {
    window.SelectTime(r.start);
    ASSERT_TRUE(PumpUntil([&] { return !player.IsJumpPending() && player.ControlPanel().IsEnabled(); })) << r.name;
    ASSERT_TRUE(PumpUntil([&] { return HourReady(player) && CoversRange(player) && player.HasPicture(); })) << r.name;
    Click(player, r.speedButton);
    const int jumps = player.HandledCount(CPlayerWnd::kJumpDone);
    Click(player, r.reverse ? CViewPlayerControlPanel::kReversePlay : CViewPlayerControlPanel::kPlay);
    const PlayTimeValue t0 = player.Clock().GetTime();
    const auto w0 = std::chrono::steady_clock::now();
    PumpFor(10s);
    const PlayTimeValue t1 = player.Clock().GetTime();
    const auto w1 = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(w1 - w0).count();
    const double advance = (r.reverse ? -1 : 1) * (Seconds(t1) - Seconds(t0));
    std::ostringstream run;
    run << "run " << r.name << " " << advance << " " << wall << " " << t0.seconds;
    testxvfb::SceneLine(run.str());
    std::ostringstream moved;
    moved << "moved " << r.name << " " << window.RecordInfo().GetSelectedTime() << " "
          << player.HandledCount(CPlayerWnd::kJumpDone) - jumps;
    testxvfb::SceneLine(moved.str());
    // Stop parks the clock at the range start, or after reverse play at its last microsecond.
    Click(player, CViewPlayerControlPanel::kStop);
    const TimeSpan64 range = player.Model()->GetRange();
    const double expected = r.reverse ? double(range.end - 1) + 0.999999 : double(range.start);
    std::ostringstream parked;
    parked.precision(17);
    parked << "parked " << r.name << " " << Seconds(player.Clock().GetTime()) << " " << expected;
    testxvfb::SceneLine(parked.str());
  }
  testxvfb::SceneLine("done");
  testxvfb::WaitForRelease([] { Pump(); });
}

TEST(PlayerPlay, TheDemoProgramShowsTheChosenFrame) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "window tests under Xvfb run in the other builds";
  RegisterServers();
  Recording();
  testzone::CScopedZone zone("Asia/Tokyo");
  testxvfb::CXvfb server(1024, 768);
  ASSERT_TRUE(server.Started());
  // The demo program under the same X server, its lines read.
  testxvfb::CProgram demo(KESTRA_PLAYER_DEMO, {Recording().root.string(), "1", "2024-01-10 10:08:00", "--ready-line"},
                          {}, {}, testxvfb::CProgram::Output::kRead);
  ASSERT_TRUE(demo.WaitForLine("ready", 90000));
  std::this_thread::sleep_for(500ms);
  CheckShownFrame(server, demo.LastLine("view "), "player-demo");
}

}  // namespace
