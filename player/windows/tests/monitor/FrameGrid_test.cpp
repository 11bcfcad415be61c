// Monitor frames and the monitor area on the offscreen platform: the grid's placement of the
// frames (stretched and centred), the margins, the frame's layout of tool bar and view, the
// items it couples with the view, the display-setting changes, the double click that asks for
// the zoom, and windows of no size.
#include "FrameTestSupport.h"
#include "windows/CCameraToolbar.h"
#include "windows/CMonitorFrame.h"
#include "windows/CMonitorView.h"
#include "windows/CViewBaseWnd.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

using namespace frametest;
using Frame = CMonitorFrame<CSolidLineFrameDrawer>;

class FrameGrid : public testing::Test {
 public:
  void SetUp() override {
    SetDisplay(false, false);
    player.resize(640, 480);
    player.show();
    ASSERT_TRUE(area.Create(&player));
    area.SetPainter(&painter);
  }
  void TearDown() override { SetDisplay(false, false); }

  // A frame of the area with a view of a picture and, when asked, a tool bar.
  boost::shared_ptr<Frame> AddFrame(int index, platform::RECT cell, QSize picture, CCameraToolbar* toolbar = nullptr) {
    auto frame = boost::dynamic_pointer_cast<Frame>(area.AddSubView(index, cell));
    EXPECT_TRUE(frame);
    boost::shared_ptr<CMonitorView> view(new CMonitorView);
    EXPECT_TRUE(view->Create(frame->GetWindow()));
    view->SetImageSource(boost::shared_ptr<IMonitorImageSourceBase>(
        new CColourSource(picture.width(), picture.height(), qRgb(200, 40, 40))));
    EXPECT_TRUE(frame->Attach(index, view, toolbar));
    return frame;
  }
  // Lets every view paint once (the first picture sizes the frame).
  void PaintAll() { (void)player.grab(); }

  QWidget player;
  CViewBaseWnd area;
  CAreaPainter painter;
};

TEST_F(FrameGrid, AStretchedGridPlacesTheCellsWithTheirInset) {
  area.GetWindow()->setGeometry(0, 0, 402, 302);
  area.SetGrid(2, 2, false, -1, -1);
  for (int i = 0; i < 4; ++i) AddFrame(i, platform::RECT{i % 2, i / 2, i % 2 + 1, i / 2 + 1}, QSize(320, 240));
  area.LayoutSubViews();
  EXPECT_EQ(area.GetSubView(0)->GetWindow()->geometry(), QRect(1, 1, 199, 149));
  EXPECT_EQ(area.GetSubView(1)->GetWindow()->geometry(), QRect(202, 1, 199, 149));
  EXPECT_EQ(area.GetSubView(3)->GetWindow()->geometry(), QRect(202, 152, 199, 149));
  EXPECT_EQ(area.GetSubView(2)->GetCell(), (platform::RECT{0, 1, 1, 2}));

  // The painter gets the whole logical grid; no margins when stretched.
  const QImage shot = area.GetWindow()->grab().toImage();
  EXPECT_GT(painter.paints, 0);
  EXPECT_EQ(painter.last, (platform::RECT{0, 0, 2, 2}));
  EXPECT_EQ(shot.pixel(201, 150), qRgb(68, 68, 68));  // between the cells: the painter's grid area
}

TEST_F(FrameGrid, AnIsotropicGridIsCentredWithMarginsInTheBackgroundColour) {
  area.GetWindow()->setGeometry(0, 0, 600, 300);
  area.SetGrid(2, 2, true, 0, 0);
  for (int i = 0; i < 4; ++i) AddFrame(i, platform::RECT{i % 2, i / 2, i % 2 + 1, i / 2 + 1}, QSize(320, 240));
  area.LayoutSubViews();
  EXPECT_EQ(area.GetSubView(0)->GetWindow()->geometry(), QRect(150, 0, 150, 150));
  EXPECT_EQ(area.GetSubView(3)->GetWindow()->geometry(), QRect(300, 150, 150, 150));
  const QImage shot = area.GetWindow()->grab().toImage();
  EXPECT_EQ(shot.pixel(10, 150), qRgb(0x33, 0x65, 0x98));
  EXPECT_EQ(shot.pixel(590, 150), qRgb(0x33, 0x65, 0x98));

  // A tall area centres vertically.
  area.GetWindow()->setGeometry(0, 0, 200, 400);
  EXPECT_EQ(area.GetSubView(0)->GetWindow()->geometry(), QRect(0, 100, 100, 100));
  const QImage tall = area.GetWindow()->grab().toImage();
  EXPECT_EQ(tall.pixel(100, 20), qRgb(0x33, 0x65, 0x98));
  EXPECT_EQ(tall.pixel(100, 380), qRgb(0x33, 0x65, 0x98));
}

TEST_F(FrameGrid, TheFrameCentresItsViewBelowTheToolbarOrUnderIt) {
  area.GetWindow()->setGeometry(0, 0, 402, 302);
  area.SetGrid(1, 1, false, 0, 0);
  CCameraToolbar* toolbar = new CCameraToolbar(CCameraToolbar::kBar, nullptr, &player);
  ASSERT_TRUE(toolbar->Create());
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240), toolbar);
  area.LayoutSubViews();
  PaintAll();  // the first picture: the view tells the frame, which lays out again
  QWidget* view = frame->GetView()->GetWindow();
  EXPECT_EQ(toolbar->parentWidget(), frame->GetWindow());
  EXPECT_EQ(toolbar->geometry(), QRect(1, 1, 400, 24));
  EXPECT_TRUE(toolbar->isVisible());
  // Area (1, 25, 400, 276): a 320 x 240 picture keeps its size, centred.
  EXPECT_EQ(view->geometry(), QRect(1 + 40, 25 + 18, 320, 240));

  SetDisplay(true, false);  // auto-hide: the view takes the whole area, the bar overlaps it
  EXPECT_EQ(view->geometry(), QRect(1 + 40, 1 + 30, 320, 240));
  EXPECT_EQ(toolbar->geometry(), QRect(1, 1, 400, 24));

  // A larger picture fits the area keeping its ratio.
  frame->GetView()->SetImageSource(boost::shared_ptr<IMonitorImageSourceBase>(new CColourSource(800, 400, qRgb(1, 2, 3))));
  PaintAll();
  EXPECT_EQ(view->geometry(), QRect(1, 1 + 50, 400, 200));
  delete toolbar;
  EXPECT_EQ(frame->GetToolbar(), nullptr);
}

TEST_F(FrameGrid, AFrameOfNoSizeIsNotLaidOut) {
  area.SetGrid(1, 1, false, 0, 0);
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240));
  frame->GetWindow()->setGeometry(0, 0, 300, 200);
  PaintAll();
  const QRect laidOut = frame->GetView()->GetWindow()->geometry();
  EXPECT_FALSE(laidOut.isEmpty());
  for (const QSize size : {QSize(0, 200), QSize(300, 0), QSize(0, 0)}) {
    frame->GetWindow()->resize(size);
    frame->Layout();
    EXPECT_EQ(frame->GetView()->GetWindow()->geometry(), laidOut);
  }
  // A grid in an area of no size places nothing and divides by nothing.
  area.GetWindow()->setGeometry(0, 0, 0, 0);
  area.LayoutSubViews();
  (void)area.GetWindow()->grab();
}

TEST_F(FrameGrid, AttachCouplesTheItemsThatActOnTheView) {
  SetDisplay(true, false);
  CCameraToolbar* toolbar = new CCameraToolbar(CCameraToolbar::kBar, nullptr, &player);
  ASSERT_TRUE(toolbar->Create());
  toolbar->hide();
  std::vector<CItemProbe*> items;
  for (const int id : {1, 2, 8, 9, 10, 11}) {
    items.push_back(new CItemProbe(id));
    toolbar->AddItem(items.back());
  }
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240), toolbar);
  IExternalMonitor* view = frame->GetView().get();
  const struct {
    int monitorCalls;
    int enabled;
  } expected[] = {{0, 0}, {1, 1}, {1, 1}, {1, 0}, {1, 1}, {0, 0}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]->GetID());
    EXPECT_EQ(items[i]->monitorCalls, expected[i].monitorCalls);
    EXPECT_EQ(items[i]->monitor, expected[i].monitorCalls ? view : nullptr);
    EXPECT_EQ(items[i]->model.IsEnabled(), expected[i].enabled);
  }
  EXPECT_FALSE(toolbar->isVisible()) << "auto-hide leaves the bar to the slide";
  delete toolbar;
}

TEST_F(FrameGrid, TheHalftoneSettingReachesTheView) {
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240));
  EXPECT_EQ(frame->GetView()->GetStretchMode(), CMonitorView::COLORONCOLOR);
  SetDisplay(false, true);
  EXPECT_EQ(frame->GetView()->GetStretchMode(), CMonitorView::HALFTONE);
  SetDisplay(false, false);
  EXPECT_EQ(frame->GetView()->GetStretchMode(), CMonitorView::COLORONCOLOR);
}

TEST_F(FrameGrid, ADoubleClickOnTheOnlyMonitorChangesNothing) {
  area.GetWindow()->setGeometry(0, 0, 400, 300);
  area.SetGrid(1, 1, false, -1, -1);
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240));
  area.LayoutSubViews();
  PaintAll();
  const QRect before = frame->GetWindow()->geometry();
  QTest::mouseDClick(frame->GetView()->GetWindow(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(area.GetSelected(), -1);
  EXPECT_EQ(painter.layoutChanges, 0);
  EXPECT_TRUE(area.GetLastAnimation().empty());
  EXPECT_EQ(frame->GetWindow()->geometry(), before);
}

TEST_F(FrameGrid, AnUnknownIndexOnlyTellsThePainterAndRemovingForgetsTheFrames) {
  area.GetWindow()->setGeometry(0, 0, 400, 300);
  area.SetGrid(2, 2, false, 0, 0);
  auto frame = AddFrame(0, platform::RECT{0, 0, 1, 1}, QSize(320, 240));
  platform::ui::SendMessage(area.GetWindow(), CViewBaseWnd::kToggleMessage, 5);
  EXPECT_EQ(area.GetSelected(), -1);
  EXPECT_EQ(painter.layoutChanges, 1);
  EXPECT_TRUE(area.GetLastAnimation().empty());

  boost::shared_ptr<CMonitorView> view = frame->GetView();
  area.RemoveAllSubViews();
  EXPECT_EQ(area.GetSubView(0), nullptr);
  EXPECT_EQ(frame->GetWindow(), nullptr);
  ASSERT_NE(view->GetWindow(), nullptr) << "the view's window belongs to the view";
  EXPECT_EQ(area.GetLogicalWidth(), 400);
  frame.reset();
  // A repaint posted from elsewhere to an area without frames is harmless; to a gone area, dropped.
  EXPECT_TRUE(area.Handle().Post(CViewBaseWnd::kRepaintMessage));
  QCoreApplication::processEvents();
  platform::ui::CWindowHandle gone;
  {
    CViewBaseWnd other;
    ASSERT_TRUE(other.Create(&player));
    gone = other.Handle();
    EXPECT_TRUE(gone.IsWindow());
  }
  EXPECT_FALSE(gone.Post(CViewBaseWnd::kRepaintMessage));
  QCoreApplication::processEvents();
}

TEST_F(FrameGrid, MovesGoOnToThePlayerWindowInItsCoordinates) {
  struct CPlayerProbe final : QWidget {
    bool event(QEvent* e) override {
      if (e->type() == platform::ui::CMessageEvent::kType) {
        const auto* m = static_cast<platform::ui::CMessageEvent*>(e);
        if (m->Number() == platform::ui::WM_MOUSEMOVE) last = QPoint(platform::ui::PointX(m->LParam()), platform::ui::PointY(m->LParam()));
        e->accept();
        return true;
      }
      return QWidget::event(e);
    }
    QPoint last{-1, -1};
  } probe;
  probe.resize(640, 480);
  probe.show();
  CViewBaseWnd monitors;
  ASSERT_TRUE(monitors.Create(&probe));
  monitors.GetWindow()->setGeometry(10, 20, 400, 300);
  monitors.SetGrid(2, 2, false, 0, 0);
  auto frame = boost::dynamic_pointer_cast<Frame>(monitors.AddSubView(3, platform::RECT{1, 1, 2, 2}));
  boost::shared_ptr<CMonitorView> view(new CMonitorView);
  ASSERT_TRUE(view->Create(frame->GetWindow()));
  frame->Attach(3, view, nullptr);
  monitors.LayoutSubViews();
  view->GetWindow()->setGeometry(5, 6, 100, 80);
  // Over the picture: view -> frame -> area -> player.
  QTest::mouseMove(view->GetWindow(), QPoint(7, 8));
  EXPECT_EQ(probe.last, QPoint(10 + 200 + 5 + 7, 20 + 150 + 6 + 8));
}

}  // namespace
