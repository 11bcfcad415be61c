// The digital-zoom item on the fake player's monitor view: zoom mode hooks and unhooks the
// worker, steps in and out around the cursor within their bounds, a lost capture stops the
// step, and the player's reset through the run-time type check stops both timers.
#include "ItemTestSupport.h"

#include "fakeplayer/FakeMonitorView.h"
#include "platform/ui/WindowMessages.h"

#include <QAbstractButton>
#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::ui::HasTimer;

class DigitalZoomItem : public testing::Test {
 protected:
  void Open(QSize picture, QSize viewSize = QSize(320, 240)) {
    source = std::make_unique<fakeplayer::CFakeImageSource>(fakeplayer::TestPicture(picture.width(), picture.height()));
    view.resize(viewSize);
    view.SetImageSource(source.get());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bar.resize(100, 32);
    bar.Fill({*itemtest::Library(9)});
    item = bar.Item(9);
    ASSERT_NE(item, nullptr);
    bar.Couple(host, &view);
    button = item->GetWindow()->findChild<QAbstractButton*>("1024");
    ASSERT_NE(button, nullptr);
  }
  void TearDown() override {
    if (QWidget::mouseGrabber() == &view) view.releaseMouse();
    bar.Clear();
  }

  double Scale() { return view.GetViewport()->GetScale(); }
  void Toggle() { button->click(); }
  void Press(Qt::MouseButton which, QPoint at) {
    QCursor::setPos(view.mapToGlobal(at));
    QTest::mousePress(&view, which, Qt::NoModifier, at);
  }
  void Release(Qt::MouseButton which, QPoint at) { QTest::mouseRelease(&view, which, Qt::NoModifier, at); }
  // One timer tick, without waiting for the timer.
  void Step(int id) { platform::ui::SendMessage(&view, platform::ui::WM_TIMER, std::uintptr_t(id)); }
  QPointF ImageAt(QPoint at) {
    platform::POINT point;
    view.GetViewport()->DeviceToImage(&point, at.x(), at.y());
    return QPointF(point.x, point.y);
  }

  fakeplayer::CFakeHost host;
  std::unique_ptr<fakeplayer::CFakeImageSource> source;
  fakeplayer::CFakeMonitorView view;
  fakeplayer::CFakeToolbar bar;
  ICameraToolbarItem* item = nullptr;
  QAbstractButton* button = nullptr;
};

TEST_F(DigitalZoomItem, ZoomModeHooksTheWorkerAndGivesTheViewBack) {
  Open(QSize(320, 240));
  ASSERT_TRUE(view.UsesOwnViewport());
  EXPECT_TRUE(button->isEnabled());
  Toggle();
  EXPECT_NE(view.MouseListener(), nullptr);
  EXPECT_FALSE(view.UsesOwnViewport());
  EXPECT_EQ(view.GetViewport()->m_imageWidth, 320);  // written by the view
  EXPECT_DOUBLE_EQ(Scale(), 1.0);                     // the scale the view had
  // Leaving at the fitting scale gives the view its own mapping back.
  Toggle();
  EXPECT_EQ(view.MouseListener(), nullptr);
  EXPECT_TRUE(view.UsesOwnViewport());

  // Leaving zoomed in keeps the zoomed picture, with the view's own mouse handling.
  Toggle();
  Press(Qt::LeftButton, QPoint(160, 120));
  EXPECT_TRUE(HasTimer(&view, 10));
  Step(10);
  Release(Qt::LeftButton, QPoint(160, 120));
  EXPECT_FALSE(HasTimer(&view, 10));
  Toggle();
  EXPECT_EQ(view.MouseListener(), nullptr);
  EXPECT_FALSE(view.UsesOwnViewport());
  EXPECT_NEAR(Scale(), 1.18, 1e-9);
  // Ending the item takes its worker out of the view.
  bar.Clear();
  EXPECT_TRUE(view.UsesOwnViewport());
}

TEST_F(DigitalZoomItem, ZoomInStepsAndTheirBound) {
  Open(QSize(320, 240));
  Toggle();
  Press(Qt::LeftButton, QPoint(160, 120));
  for (int i = 0; i < 20; ++i) Step(10);
  EXPECT_NEAR(Scale(), 4.6, 1e-9);
  for (int i = 0; i < 40; ++i) {
    Step(10);
    ASSERT_LE(Scale(), 10.0);
  }
  EXPECT_DOUBLE_EQ(Scale(), 10.0);
  Step(3);  // not a zoom timer
  EXPECT_DOUBLE_EQ(Scale(), 10.0);
}

TEST_F(DigitalZoomItem, ZoomOutStopsAtTheFittingScale) {
  const struct {
    QSize picture;
    double fit;
  } cases[] = {{{640, 480}, 0.5}, {{640, 240}, 0.5}, {{160, 120}, 1.0}};  // never above 1
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture.width());
    bar.Clear();
    Open(c.picture);
    Toggle();
    Press(Qt::LeftButton, QPoint(100, 100));
    for (int i = 0; i < 8; ++i) Step(10);
    Release(Qt::LeftButton, QPoint(100, 100));
    Press(Qt::RightButton, QPoint(100, 100));
    EXPECT_TRUE(HasTimer(&view, 11));
    double last = Scale();
    for (int i = 0; i < 30; ++i) {
      Step(11);
      ASSERT_GE(Scale(), c.fit - 1e-12);
      ASSERT_LE(Scale(), last);
      last = Scale();
    }
    EXPECT_DOUBLE_EQ(Scale(), c.fit);
    Release(Qt::RightButton, QPoint(100, 100));
    EXPECT_FALSE(HasTimer(&view, 11));
    Toggle();
  }
}

TEST_F(DigitalZoomItem, ThePointUnderTheCursorStaysPut) {
  Open(QSize(640, 480));
  Toggle();  // at the view's fit, 0.5
  const QPoint cursor(170, 110);
  Press(Qt::LeftButton, cursor);
  for (int i = 0; i < 20; ++i) {
    const QPointF before = ImageAt(cursor);
    Step(10);
    const QPointF after = ImageAt(cursor);
    ASSERT_LE(std::abs(after.x() - before.x()), 1.0) << i;
    ASSERT_LE(std::abs(after.y() - before.y()), 1.0) << i;
  }
}

TEST_F(DigitalZoomItem, AtTheCornersNoEmptyBandShows) {
  for (const QPoint cursor : {QPoint(0, 0), QPoint(319, 239), QPoint(319, 0), QPoint(0, 239)}) {
    bar.Clear();
    Open(QSize(640, 480));
    Toggle();
    Press(Qt::LeftButton, cursor);
    for (int i = 0; i < 25; ++i) {
      Step(10);
      const QPointF topLeft = ImageAt(QPoint(0, 0)), bottomRight = ImageAt(QPoint(319, 239));
      ASSERT_GE(topLeft.x(), 0);  // the origin is at most 0
      ASSERT_GE(topLeft.y(), 0);
      ASSERT_LE(bottomRight.x(), 640);  // the picture still covers the view
      ASSERT_LE(bottomRight.y(), 480);
    }
    Release(Qt::LeftButton, cursor);
    Toggle();
  }
}

TEST_F(DigitalZoomItem, ALostCaptureStopsTheStep) {
  Open(QSize(320, 240));
  Toggle();
  const QImage idle = view.MouseListener()->GetCursor().pixmap().toImage();
  Press(Qt::LeftButton, QPoint(50, 50));
  ASSERT_EQ(QWidget::mouseGrabber(), &view);
  EXPECT_NE(view.MouseListener()->GetCursor().pixmap().toImage(), idle);
  Step(10);
  const double zoomed = Scale();
  view.releaseMouse();  // the button went up outside the view
  Step(10);
  EXPECT_DOUBLE_EQ(Scale(), zoomed);
  EXPECT_FALSE(HasTimer(&view, 10));
  EXPECT_EQ(view.MouseListener()->GetCursor().pixmap().toImage(), idle);
}

TEST_F(DigitalZoomItem, ResetThroughTheRuntimeTypeStopsBothTimers) {
  Open(QSize(640, 480));
  auto* zoom = dynamic_cast<CDigitalZoomItem*>(item);
  ASSERT_NE(zoom, nullptr);
  Toggle();
  Press(Qt::LeftButton, QPoint(100, 100));
  Step(10);
  Step(10);
  platform::ui::SetTimer(&view, 11, 50);  // as a right button would
  ASSERT_TRUE(HasTimer(&view, 10));
  EXPECT_EQ(zoom->ResetZoom(), 0);
  EXPECT_FALSE(HasTimer(&view, 10));
  EXPECT_FALSE(HasTimer(&view, 11));
  EXPECT_DOUBLE_EQ(Scale(), 1.0);
  EXPECT_EQ(ImageAt(QPoint(10, 10)), QPointF(10, 10));  // origin (0, 0) again
  EXPECT_NE(view.MouseListener(), nullptr);             // zoom mode itself stays
}

TEST_F(DigitalZoomItem, EmptyPicturesAndViewsMapNothing) {
  Open(QSize(320, 240));
  Toggle();
  fakeplayer::CFakeImageSource placard;
  view.SetImageSource(&placard);  // the view writes a 0 x 0 picture
  platform::SIZE size{5, 5};
  view.GetViewport()->CalcViewSize(&size, 320, 240, true);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  for (const auto& [which, id] : {std::pair{Qt::LeftButton, 10}, std::pair{Qt::RightButton, 11}}) {
    Press(which, QPoint(10, 10));
    Step(id);
    EXPECT_DOUBLE_EQ(Scale(), 1.0);
    Release(which, QPoint(10, 10));
  }
  platform::POINT point;
  view.GetViewport()->DeviceToImage(&point, 7, 9);
  EXPECT_EQ(point.x, 7);

  view.SetImageSource(source.get());
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 240}, std::pair{320, 0}}) {
    view.GetViewport()->CalcViewSize(&size, w, h, true);  // an empty area: the scales stay
    EXPECT_DOUBLE_EQ(Scale(), 1.0);
    EXPECT_TRUE(std::isfinite(Scale()));
  }
}

}  // namespace
