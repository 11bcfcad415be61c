// The toggle group's answers, the zoom animation's rectangles and a screen left as it was,
// and one screenshot of an image button under Xvfb.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <filesystem>

#include "WidgetTestSupport.h"
#include "widgets/AnimateZoomRect.h"
#include "widgets/CGdiplusBtn.h"
#include "widgets/CToggleGroup.h"
#include "testxvfb/Xvfb.h"

using widgettest::Solid;

// Checks how a CToggleGroup answers a click on a member and which outlines AnimateZoomRect draws.
// Invoke answers true to swallow the click and false to let it through, and only a released
// member's click releases the others. The zoom is checked first by the rectangles it records and
// then on a virtual X server, where ScreenLeftAsItWas photographs the window of its child process
// Scene. Text lines sent both ways keep the two in step, so that the pictures fall before, during
// and after the animation.
TEST(ToggleGroup, Answers) {
  struct Case {
    int mode;
    int clicked;           // index of the clicked member
    bool clickedPushed;    // its state before the click
    bool answer;
  } cases[] = {
      {0, 1, true, true},    // a pushed member of a mode-0 group swallows the click
      {2, 1, true, true},
      {1, 1, true, false},   // mode 1 lets it through
      {0, 0, false, false},  // a released member releases the others
      {1, 0, false, false},
  };
  for (const auto& c : cases) {
    CGdiplusBtnToggle a, b, outside;
    CToggleGroup group(c.mode);
    group.Add(&a);
    group.Add(&b);
    group.Add(&a);  // held once
    CGdiplusBtnToggle* members[] = {&a, &b};
    // Member b starts pushed in each row, so a click on a released a has something to release.
    b.SetState(true);
    outside.SetState(true);
    if (c.clickedPushed) members[c.clicked]->SetState(true);
    EXPECT_EQ(group.Invoke(members[c.clicked]), c.answer) << c.mode << " " << c.clicked;
    // A pushed member in a mode-1 group falls into neither branch; there only the answer and the
    // outside button are checked.
    if (c.answer) {
      EXPECT_TRUE(b.GetState()) << "nothing changes";
    } else if (!c.clickedPushed) {
      EXPECT_FALSE(b.GetState()) << "the pushed member is released";
      // Invoke does not push the clicked member itself, so a is still released here.
      EXPECT_FALSE(a.GetState());
    }
    EXPECT_TRUE(outside.GetState()) << "buttons outside the group stay";
  }
}

TEST(ZoomAnimation, TenInterpolatedSteps) {
  QWidget window;
  window.resize(200, 150);
  std::vector<QRect> drawn;
  // QRect built from two points includes both corners, so the start is 20 x 20. The delay of 1 ms
  // per step keeps the test short.
  AnimateZoomRect(QRect(QPoint(10, 20), QPoint(29, 39)), QRect(QPoint(0, 0), QPoint(199, 149)), 1, &window, &drawn);
  ASSERT_EQ(drawn.size(), 10u);
  EXPECT_EQ(drawn[0], QRect(QPoint(10, 20), QPoint(29, 39)));
  // Step i lies i tenths of the way along. For i = 3 the corners are (7, 14) and (80, 72), and the
  // last step, i = 9, gives (1, 2) and (182, 138), short of the end rectangle.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(drawn[i].left(), 10 + (0 - 10) * i / 10) << i;
    EXPECT_EQ(drawn[i].top(), 20 + (0 - 20) * i / 10) << i;
    EXPECT_EQ(drawn[i].right(), 29 + (199 - 29) * i / 10) << i;
    EXPECT_EQ(drawn[i].bottom(), 39 + (149 - 39) * i / 10) << i;
  }
  EXPECT_NE(drawn[9], QRect(QPoint(0, 0), QPoint(199, 149))) << "the end rectangle is never drawn";
  EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty()) << "no overlay is left behind";
}

namespace {

// A window with a picture of many colours, so that any pixel left inverted shows.
class CPictureWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Each 10 x 10 tile takes its colour from its own top-left corner, so the expected colour at a
    // point can be worked out.
    for (int y = 0; y < height(); y += 10)
      for (int x = 0; x < width(); x += 10) painter.fillRect(x, y, 10, 10, QColor((x * 3) % 256, (y * 5) % 256, (x + y) % 256));
  }
};

}  // namespace

TEST(ZoomAnimation, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of ZoomAnimation.ScreenLeftAsItWas";
  CPictureWindow window;
  // Without a frame the window's contents begin exactly at (50, 40), which the parent's pixel
  // positions count on.
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(50, 40, 300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  CGdiplusBtn button(CGdiplusBtn::BMPBTN_AUTOSIZE, &window);
  QImage face = Solid(40, 20, 0xFF3050A0);
  face.setPixel(0, 0, 0xFFFFFFFF);
  button.SetImages(face, QImage(), QImage(), QImage());
  button.SetShapeRegion(qRgb(255, 255, 255), QColor(48, 48, 48));
  button.move(200, 150);
  button.show();
  QTest::qWait(300);
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
  testxvfb::SceneLine("ready");
  // Holds the animation back until the parent has taken its first picture.
  ASSERT_TRUE(testxvfb::WaitForParentLine("animate", pump));
  // Sent before the call, because AnimateZoomRect returns only when its steps are over, about 3
  // seconds later at 300 ms each.
  testxvfb::SceneLine("animating");
  AnimateZoomRect(QRect(QPoint(100, 80), QPoint(140, 110)), QRect(QPoint(0, 0), QPoint(299, 199)), 300, &window);
  QTest::qWait(300);
  testxvfb::SceneLine("animated");
  testxvfb::WaitForRelease(pump);
}

TEST(ZoomAnimation, ScreenLeftAsItWas) {
  testxvfb::CXvfb server(480, 320);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("ZoomAnimation.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  const auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"));
  const std::string before = (folder / "zoom-before.png").string(), after = (folder / "zoom-after.png").string();
  const std::string during = (folder / "zoom-during.png").string();
  ASSERT_TRUE(server.Screenshot(before));
  ASSERT_TRUE(scene.Send("animate"));
  ASSERT_TRUE(scene.WaitForLine("animating"));
  // 400 ms falls within the second outline's time, well before the animation ends.
  QTest::qWait(400);  // the animation holds each of its ten outlines for 300 ms
  ASSERT_TRUE(server.Screenshot(during));
  ASSERT_TRUE(scene.WaitForLine("animated"));
  ASSERT_TRUE(server.Screenshot(after));
  EXPECT_EQ(scene.Finish(), 0);
  const QImage a(QString::fromStdString(before)), b(QString::fromStdString(after));
  ASSERT_EQ(a.size(), QSize(480, 320));
  EXPECT_EQ(a, b) << "every outline was erased";
  const QImage mid(QString::fromStdString(during));
  int inverted = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 480; ++x)
      if (mid.pixel(x, y) != a.pixel(x, y)) {
        // The alpha byte is masked off and the rest must be the exact complement, for example
        // 0x3050A0 becomes 0xCFAF5F. Any other change on the screen fails here.
        EXPECT_EQ(mid.pixel(x, y) & 0xFFFFFF, ~a.pixel(x, y) & 0xFFFFFF) << x << "," << y;
        ++inverted;
      }
  // Guards against a picture without an outline, which would pass the loop. A line one pixel wide
  // around the second rectangle, (90, 72) to (155, 118), has 222 pixels.
  EXPECT_GT(inverted, 100) << "an outline was on the screen meanwhile, in inverted colours";
  // The image button on the window: its face, and its cut corner showing the window.
  EXPECT_EQ(widgettest::Rgb(a.pixel(50 + 210, 40 + 160)), "48,80,160");
  // The tile at (200, 150) has 600 % 256 = 88, 750 % 256 = 238 and 350 % 256 = 94.
  EXPECT_EQ(widgettest::Rgb(a.pixel(50 + 200, 40 + 150)), "88,238,94") << "the window's picture";
}
