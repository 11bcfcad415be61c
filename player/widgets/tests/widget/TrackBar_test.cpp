// The control panel's track bar: click to time, drag notifications, the blinking thumb, spans,
// and one screenshot under Xvfb.
#include <gtest/gtest.h>

#include <QTest>

#include <boost/make_shared.hpp>
#include <set>
#include <filesystem>

#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "WidgetTestSupport.h"
#include "widgets/CKesMediaPlayerTrackBarCtrl.h"
#include "testxvfb/Xvfb.h"

namespace {

// Sends mouse events to a track bar of fixed size and range and checks what comes out: the
// slider's value, the time in the panel model, the drag steps noted by CDragLog, and the thumb and
// spans recorded while painting. MakeBar and XAt belong together, as XAt turns a position of the
// 0..100 range into a pixel of the bar's own channel. The closing pair repeats the drawing on a
// virtual X server: Scene shows the bar in a child process and prints its geometry, and Screenshot
// reads the pixels.
struct CPanelModel {
  CPlayerStatus status;
  CPlayerSpeed speed;
  CPlayTime clock;
  // Declared last because it is given the addresses of the three members above, which must exist
  // before it. A copied CPanelModel would share this model and so still use the first one's
  // members.
  boost::shared_ptr<CModelPlayerControlPanel> model =
      boost::make_shared<CModelPlayerControlPanel>(&status, &speed, &clock);
};

class CDragLog : public CKesMediaPlayerTrackBarCtrl::IKesMediaPlayerTrackBarCtrlListener {
 public:
  void OnBeginDrag() override { steps.push_back("begin"); }
  void OnEndDrag() override { steps.push_back("end"); }
  // Keeps the calls in order, so a missing, doubled or swapped notification shows in one
  // comparison.
  std::vector<std::string> steps;
};

// A track bar of 0..100 over 412 pixels: the channel spans 400 pixels.
std::unique_ptr<CKesMediaPlayerTrackBarCtrl> MakeBar() {
  auto bar = std::make_unique<CKesMediaPlayerTrackBarCtrl>();
  bar->resize(412, 30);
  bar->setRange(0, 100);
  return bar;
}

// QRect::right() is the last pixel inside the channel, so position 100 gives exactly that pixel.
// The division rounds down, and the formula holds only for the range 0..100.
int XAt(const CKesMediaPlayerTrackBarCtrl& bar, int position) {
  const QRect channel = bar.ChannelRect();
  return channel.left() + position * (channel.right() - channel.left()) / 100;
}

}  // namespace

TEST(TrackBar, ClickSetsTheClock) {
  // The offset from the start of the range is position times unit in milliseconds: 25 at unit 100
  // is 2500 ms, so 2 seconds and 500000 microseconds, and 25 at unit 5000 is 125 seconds.
  struct Case {
    unsigned unit;
    int position;
    int seconds, microseconds;
  } cases[] = {
      {100, 25, 2, 500000},
      {100, 7, 0, 700000},
      {1000, 25, 25, 0},
      {5000, 25, 125, 0},
      {100, 100, 10, 0},  // the right end is the maximum
      {100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CPanelModel panel;
    // The range is an hour long, so even the largest offset, 125 seconds, stays inside it.
    panel.model->SetRange(1700000000, 1700003600);
    // Declared after panel, so the bar is destroyed first, while the model and the objects behind
    // it still exist.
    auto bar = MakeBar();
    bar->SetModel(panel.model);
    bar->SetUnit(c.unit);
    const int x = c.position == 100 ? bar->ChannelRect().right() : XAt(*bar, c.position);
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(x, 15));
    EXPECT_EQ(bar->value(), c.position) << c.unit << " " << c.position;
    const PlayTimeValue t = panel.model->GetTime();
    EXPECT_EQ(t.seconds, 1700000000 + c.seconds) << c.unit << " " << c.position;
    EXPECT_EQ(t.microseconds, c.microseconds) << c.unit << " " << c.position;
  }
}

TEST(TrackBar, PressAndReleaseAreTold) {
  auto bar = MakeBar();
  CDragLog log;
  bar->SetListener(&log);
  QTest::mousePress(bar.get(), Qt::LeftButton, {}, QPoint(XAt(*bar, 40), 15));
  EXPECT_TRUE(bar->IsDragging());
  // The begin step must come with the press itself, before any movement.
  EXPECT_EQ(log.steps, std::vector<std::string>{"begin"});
  QTest::mouseMove(bar.get(), QPoint(XAt(*bar, 60), 15));
  QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, QPoint(XAt(*bar, 60), 15));
  EXPECT_FALSE(bar->IsDragging());
  EXPECT_EQ(log.steps, (std::vector<std::string>{"begin", "end"}));
  // A press outside the channel only begins the drag; the position stays.
  const int before = bar->value();
  // x = 1 lies to the left of the channel.
  QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(1, 15));
  EXPECT_EQ(bar->value(), before);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST(TrackBar, ThumbBlinksAndSpansAreDrawnInStartOrder) {
  auto bar = MakeBar();
  bar->setValue(50);
  // Each grab paints the bar once and so moves the blinking on by one image. Three paints are
  // needed to see the first image come back.
  bar->grab();
  const int first = bar->LastThumbImage();
  bar->grab();
  const int second = bar->LastThumbImage();
  bar->grab();
  // Compared as a set, since either image may come first.
  EXPECT_EQ(std::set<int>({first, second}), (std::set<int>{204, 205}));
  EXPECT_EQ(bar->LastThumbImage(), first);

  // Both lists are given out of order. The second list is drawn first and then the first list,
  // each sorted by its start, and the overlapping 10-30 and 20-40 stay two separate spans.
  bar->SetSpans2({{60, 80}, {10, 30}, {20, 40}});
  bar->SetSpans({{50, 90}, {0, 5}});
  bar->grab();
  const auto& spans = bar->DrawnSpans();
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[0].left(), XAt(*bar, 10));
  EXPECT_EQ(spans[1].left(), XAt(*bar, 20));
  EXPECT_EQ(spans[2].left(), XAt(*bar, 60));
  EXPECT_EQ(spans[3].left(), XAt(*bar, 0));
  EXPECT_EQ(spans[4].left(), XAt(*bar, 50));
  EXPECT_EQ(spans[4].bottom(), 30 - 4) << "the first list is a line near the bottom";

  // An empty range draws neither channel nor thumb.
  bar->setRange(5, 5);
  const QImage empty = bar->grab().toImage();
  // The paint must also reset what earlier paints recorded, or the old thumb image and spans would
  // still be reported.
  EXPECT_EQ(bar->LastThumbImage(), 0);
  EXPECT_TRUE(bar->DrawnSpans().empty());
  EXPECT_EQ(widgettest::Rgb(empty.pixel(200, 15)), "68,68,68");
}

TEST(TrackBar, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of TrackBar.Screenshot";
  auto bar = MakeBar();
  bar->SetSpans2({{10, 30}});
  bar->SetSpans({{50, 90}});
  // The thumb stands at 70, inside the first list's span 50-90.
  bar->setValue(70);
  bar->move(100, 100);
  bar->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
  QTest::qWait(300);
  const QPoint at = bar->geometry().topLeft();
  // The x values and the channel's top are relative to the bar, so the parent adds the bar's
  // origin to them. Position 20 lies within the span 10-30 and 70 within 50-90.
  testxvfb::SceneLine("geometry " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                      std::to_string(XAt(*bar, 20)) + " " + std::to_string(XAt(*bar, 70)) + " " +
                      std::to_string(bar->ChannelRect().top()));
  testxvfb::SceneLine("ready");
  testxvfb::WaitForRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

TEST(TrackBar, Screenshot) {
  testxvfb::CXvfb server(640, 480);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("TrackBar.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  int x = 0, y = 0, spanX = 0, lineX = 0, top = 0;
  // All five numbers must be read, in the order in which Scene prints them.
  ASSERT_EQ(std::sscanf(scene.LastLine("geometry ").c_str(), "%d %d %d %d %d", &x, &y, &spanX, &lineX, &top), 5);
  const std::string file = (std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "trackbar.png").string();
  ASSERT_TRUE(server.Screenshot(file));
  EXPECT_EQ(scene.Finish(), 0);
  const QImage shot(QString::fromStdString(file));
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + 2, y + 2)), "68,68,68") << "background";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + spanX, y + top)), "60,160,220") << "second list's span image";
  // The line's last row is 30 - 4 = 26, so row 25 is still part of it.
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + lineX, y + 30 - 5)), "168,207,208") << "first list's line";
}
