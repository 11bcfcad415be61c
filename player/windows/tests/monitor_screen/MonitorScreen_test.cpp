// The monitor area on a screen of its own (Xvfb): a 2 x 2 grid of frames whose views show one
// colour each, the zoom of cell 3 by double click and back, and the auto-hide tool bar sliding
// in when the cursor reaches a frame's top strip and out when it leaves. Each test runs its
// scene in a child under its own server; screenshots of every state go to build/test-artifacts.
#include "FrameTestSupport.h"
#include "windows/CCameraToolbar.h"
#include "windows/CMonitorFrame.h"
#include "windows/CMonitorView.h"
#include "windows/CViewBaseWnd.h"
#include "testxvfb/Xvfb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace frametest;
using Frame = CMonitorFrame<CSolidLineFrameDrawer>;

constexpr int kWidth = 800, kHeight = 600;
const QRgb kColours[4] = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(220, 200, 40)};

// Directory errors are not reported here; they surface when the screenshot cannot be written. The
// same name later gives the path for reading the picture back.
std::string Artifact(const std::string& name) {
  const fs::path dir = KESTRA_ARTIFACTS_DIR;
  std::error_code ec;
  fs::create_directories(dir, ec);
  return (dir / (name + ".png")).string();
}

// The format in which a scene sends rectangles to its parent test; ParseRect reads the same four
// numbers in the same order.
std::string Text(const QRect& r) {
  return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
         std::to_string(r.height());
}

// Leaves the stream behind its four numbers, so calls in a row read the rectangles of a line one
// after the other.
QRect ParseRect(std::istringstream& in) {
  int x, y, w, h;
  in >> x >> y >> w >> h;
  return QRect(x, y, w, h);
}

// The player window of the scenes: a frameless window at the screen's origin holding the
// monitor area with four frames, each with a view and a tool bar.
class CScene {
 public:
  // The order matters: the area gets its window and grid before cells are added, and each frame's
  // window exists before it becomes the parent of a view and a tool bar. The layout runs once,
  // after all four are attached and before the window is shown.
  CScene() {
    m_player.setWindowFlags(Qt::FramelessWindowHint);
    m_player.setGeometry(0, 0, kWidth, kHeight);
    m_area.Create(&m_player);
    m_area.GetWindow()->setGeometry(0, 0, kWidth, kHeight);
    m_area.SetPainter(&m_painter);
    m_area.SetGrid(2, 2, false, -1, -1);
    for (int i = 0; i < 4; ++i) {
      // The rectangle counts grid lines, not pixels: cell 1 is {1, 0, 2, 1} and cell 3 is {1, 1,
      // 2, 2}.
      m_frames[i] = boost::dynamic_pointer_cast<Frame>(m_area.AddSubView(i, platform::RECT{i % 2, i / 2, i % 2 + 1, i / 2 + 1}));
      boost::shared_ptr<CMonitorView> view(new CMonitorView);
      view->Create(m_frames[i]->GetWindow());
      // A 4:3 picture larger than the 800 x 600 area has to be scaled down for the cell and for
      // the zoomed frame alike. A small one would keep its own size and leave part of the frame
      // without the cell's colour.
      view->SetImageSource(boost::shared_ptr<IMonitorImageSourceBase>(new CColourSource(1280, 960, kColours[i])));
      m_toolbars[i] = std::make_unique<CCameraToolbar>(CCameraToolbar::kBar, nullptr, m_frames[i]->GetWindow());
      m_toolbars[i]->Create();
      m_toolbars[i]->SetBackgroundColor(platform::RGB(68, 68, 68));
      m_frames[i]->Attach(i, view, m_toolbars[i].get());
    }
    m_area.LayoutSubViews();
    m_player.show();
  }
  // The frames were given plain pointers to the bars, so these are detached first, with index and
  // view kept. The bars then go through their unique_ptrs while the frame windows, their Qt
  // parents, still exist; otherwise the parents would delete them too.
  ~CScene() {
    for (auto& frame : m_frames) frame->Attach(frame->GetIndex(), frame->GetView(), nullptr);
    for (auto& toolbar : m_toolbars) toolbar.reset();
  }
  bool Exposed() { return QTest::qWaitForWindowExposed(&m_player); }
  Frame& At(int i) { return *m_frames[i]; }
  CViewBaseWnd& Area() { return m_area; }
  QWidget* Toolbar(int i) { return m_toolbars[i].get(); }

 private:
  QWidget m_player;
  CAreaPainter m_painter;
  CViewBaseWnd m_area;
  boost::shared_ptr<Frame> m_frames[4];
  std::unique_ptr<CCameraToolbar> m_toolbars[4];
};

// Passed to the waits for the parent test, so that painting and timers go on in the scene
// meanwhile.
const auto kPump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };

// Waits with the event loop running; the milliseconds taken, or -1 after the time.
int WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // The condition is checked before the time, so one that already holds returns about 0, even with
  // the time used up.
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return -1;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(5);
  }
  return int(timer.elapsed());
}

void DoubleClickView(Frame& frame) {
  QTest::mouseDClick(frame.GetView()->GetWindow(), Qt::LeftButton, {}, QPoint(30, 30));
}

// The child half of ZoomsCell3AndBack. The two work in step: the child sends its measurements and
// then a marker such as "ready" or "done zoom"; the parent waits for the marker, reads the values,
// takes its screenshot and sends the next command.
TEST(MonitorGridScreen, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of MonitorGridScreen.ZoomsCell3AndBack";
  SetDisplay(false, false);
  CScene scene;
  ASSERT_TRUE(scene.Exposed());
  // Leaves time for the first paints to reach the server, since the parent takes its picture soon
  // after it sees "ready".
  QTest::qWait(200);
  testxvfb::SceneLine(std::string("display ") + std::getenv("DISPLAY"));
  testxvfb::SceneLine("grid " + Text(scene.At(3).GetWindow()->geometry()));
  testxvfb::SceneLine("ready");
  ASSERT_TRUE(testxvfb::WaitForParentLine("zoom", kPump));
  DoubleClickView(scene.At(3));
  QTest::qWait(200);
  const std::vector<QRect>& in = scene.Area().GetLastAnimation();
  // The ten rectangles are steps 0 to 9 of the way. The end position is not among them; the
  // frame's geometry gives it.
  ASSERT_EQ(in.size(), 10u);
  testxvfb::SceneLine("zoomed " + std::to_string(scene.Area().GetSelected()) + " " + Text(scene.At(3).GetWindow()->geometry()) +
                      " " + Text(scene.Area().GetSavedRect()) + " " + Text(in.front()) + " " + Text(in.back()));
  testxvfb::SceneLine("done zoom");
  ASSERT_TRUE(testxvfb::WaitForParentLine("back", kPump));
  DoubleClickView(scene.At(3));
  QTest::qWait(200);
  const std::vector<QRect>& out = scene.Area().GetLastAnimation();
  ASSERT_EQ(out.size(), 10u);
  testxvfb::SceneLine("back " + std::to_string(scene.Area().GetSelected()) + " " + Text(scene.At(3).GetWindow()->geometry()) +
                      " " + Text(out.front()) + " " + Text(out.back()));
  testxvfb::SceneLine("done back");
  testxvfb::WaitForRelease(kPump);
}

TEST(MonitorGridScreen, ZoomsCell3AndBack) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "the X platform's threads are invisible to the checker";
  testxvfb::CXvfb server(1280, 1024);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("MonitorGridScreen.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready", 30000));
  EXPECT_EQ(scene.LastLine("display "), server.Display()) << "the scene runs on this test's own server";
  std::istringstream gridLine(scene.LastLine("grid "));
  const QRect cell3 = ParseRect(gridLine);
  // Half of 800 x 600 puts cell 3 at (400, 300) with 400 x 300 pixels; one pixel less on each side
  // leaves (401, 301) and 398 x 298.
  EXPECT_EQ(cell3, QRect(401, 301, 398, 298));
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-grid")));

  ASSERT_TRUE(scene.Send("zoom"));
  ASSERT_TRUE(scene.WaitForLine("done zoom", 30000));
  std::istringstream zoomed(scene.LastLine("zoomed "));
  int selected = -2;
  zoomed >> selected;
  // The declarators are evaluated from left to right, so their order has to be that of the fields
  // in the "zoomed" line.
  const QRect zoomedRect = ParseRect(zoomed), saved = ParseRect(zoomed), firstIn = ParseRect(zoomed), lastIn = ParseRect(zoomed);
  EXPECT_EQ(selected, 3);
  EXPECT_EQ(zoomedRect, QRect(0, 0, kWidth, kHeight));
  EXPECT_EQ(saved, cell3) << "the frame sat at the screen's origin, so screen and area agree";
  EXPECT_EQ(firstIn, cell3);
  EXPECT_GT(lastIn.width(), cell3.width());  // nine tenths of the way to the whole area
  EXPECT_LT(lastIn.left(), cell3.left());
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-zoomed")));

  ASSERT_TRUE(scene.Send("back"));
  ASSERT_TRUE(scene.WaitForLine("done back", 30000));
  std::istringstream back(scene.LastLine("back "));
  back >> selected;
  const QRect backRect = ParseRect(back), firstOut = ParseRect(back), lastOut = ParseRect(back);
  EXPECT_EQ(selected, -1);
  EXPECT_EQ(backRect, cell3);
  EXPECT_EQ(firstOut, QRect(0, 0, kWidth, kHeight));
  // The return heads for the saved rectangle: step 9 of 10 from the area.
  EXPECT_EQ(lastOut.left(), 0 + (cell3.left() - 0) * 9 / 10);
  // Whole-number division: 401 * 9 / 10 is 360 for the left edge and 301 * 9 / 10 is 270 for the
  // top.
  EXPECT_EQ(lastOut.top(), 0 + (cell3.top() - 0) * 9 / 10);
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-grid-again")));
  EXPECT_EQ(scene.Finish(), 0);

  // What the screen showed: each cell its colour, then cell 3's colour everywhere.
  const QImage grid(QString::fromStdString(Artifact("monitor-grid")));
  const QImage zoom(QString::fromStdString(Artifact("monitor-zoomed")));
  const QImage again(QString::fromStdString(Artifact("monitor-grid-again")));
  ASSERT_FALSE(grid.isNull());
  for (int i = 0; i < 4; ++i) {
    // The middle of each 400 x 300 cell: (200, 150) for cell 0 and (200 + 400, 300 + 300 - 150) =
    // (600, 450) for cell 3. In the zoomed picture all four points lie inside the one enlarged
    // frame.
    const QPoint centre(200 + 400 * (i % 2), 300 + 300 * (i / 2) - 150);
    EXPECT_EQ(grid.pixel(centre), kColours[i]) << i;
    EXPECT_EQ(zoom.pixel(centre), kColours[3]) << i;
    EXPECT_EQ(again.pixel(centre), kColours[i]) << i;
  }
}

TEST(MonitorToolbarScreen, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of MonitorToolbarScreen.SlidesInAtTheTopAndOutAfter";
  SetDisplay(true, false);
  // The cursor is parked before the scene exists, so that no frame finds it in its strip at the
  // first check.
  QCursor::setPos(700, 500);  // over frame 3, below its strip
  CScene scene;
  ASSERT_TRUE(scene.Exposed());
  QWidget* toolbar = scene.Toolbar(0);
  // Whatever the bar's state at the start, the first checks hide it while the cursor is away.
  ASSERT_GE(WaitFor([&] { return !toolbar->isVisible(); }, 10000), 0);
  testxvfb::SceneLine(std::string("display ") + std::getenv("DISPLAY"));
  testxvfb::SceneLine("ready");
  ASSERT_TRUE(testxvfb::WaitForParentLine("enter", kPump));
  const QPoint strip = scene.At(0).GetWindow()->mapToGlobal(QPoint(100, 10));
  QCursor::setPos(strip);
  // Being visible is not enough, as the bar can be seen while it still slides; y = 1 is its
  // resting place, and the frame itself must also report the bar as shown.
  const int in = WaitFor([&] { return toolbar->isVisible() && toolbar->y() == 1 && scene.At(0).IsToolbarShown(); }, 10000);
  QTest::qWait(150);
  testxvfb::SceneLine("shown " + std::to_string(in) + " " + Text(toolbar->geometry()) + " " +
                      std::to_string(scene.Toolbar(1)->isVisible()));
  testxvfb::SceneLine("done shown");
  ASSERT_TRUE(testxvfb::WaitForParentLine("leave", kPump));
  // Still over frame 0 but below the strip: leaving the strip is enough to hide the bar.
  QCursor::setPos(scene.At(0).GetWindow()->mapToGlobal(QPoint(100, 200)));
  const int out = WaitFor([&] { return !toolbar->isVisible(); }, 10000);
  QTest::qWait(150);
  testxvfb::SceneLine("hidden " + std::to_string(out));
  testxvfb::SceneLine("done hidden");
  testxvfb::WaitForRelease(kPump);
}

TEST(MonitorToolbarScreen, SlidesInAtTheTopAndOutAfter) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "the X platform's threads are invisible to the checker";
  testxvfb::CXvfb server(1280, 1024);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("MonitorToolbarScreen.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready", 30000));
  EXPECT_EQ(scene.LastLine("display "), server.Display());
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-toolbar-hidden")));

  ASSERT_TRUE(scene.Send("enter"));
  ASSERT_TRUE(scene.WaitForLine("done shown", 30000));
  std::istringstream shown(scene.LastLine("shown "));
  int ms = -1, otherVisible = -1;
  shown >> ms;
  const QRect place = ParseRect(shown);
  shown >> otherVisible;
  // One check every 500 ms, then a slide of 100 ms; the bound leaves room for a loaded machine.
  RecordProperty("slide_in_ms", ms);
  std::printf("tool bar shown %d ms after the cursor entered the strip\n", ms);
  EXPECT_GE(ms, 0) << "the bar never slid in";
  EXPECT_LE(ms, 2000);
  // In the frame's coordinates: a frame 398 wide, less one pixel on either side, leaves 396 from x
  // = 1.
  EXPECT_EQ(place, QRect(1, 1, 396, 24));
  EXPECT_EQ(otherVisible, 0) << "only the frame under the cursor shows its bar";
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-toolbar-shown")));

  ASSERT_TRUE(scene.Send("leave"));
  ASSERT_TRUE(scene.WaitForLine("done hidden", 30000));
  std::istringstream hidden(scene.LastLine("hidden "));
  hidden >> ms;
  RecordProperty("slide_out_ms", ms);
  std::printf("tool bar hidden %d ms after the cursor left the strip\n", ms);
  EXPECT_GE(ms, 0) << "the bar never slid out";
  EXPECT_LE(ms, 2000);
  ASSERT_TRUE(server.Screenshot(Artifact("monitor-toolbar-gone")));
  EXPECT_EQ(scene.Finish(), 0);

  // On screen: the bar's grey across the top of frame 0, then the picture there again.
  const QImage on(QString::fromStdString(Artifact("monitor-toolbar-shown")));
  const QImage off(QString::fromStdString(Artifact("monitor-toolbar-gone")));
  ASSERT_FALSE(on.isNull());
  // The bar is 24 high, so y = 12 lies within it. Its grey is not among the cell colours, so this
  // one pixel tells the two screenshots apart.
  EXPECT_EQ(on.pixel(200, 12), qRgb(68, 68, 68));
  EXPECT_NE(off.pixel(200, 12), qRgb(68, 68, 68));
}

}  // namespace
