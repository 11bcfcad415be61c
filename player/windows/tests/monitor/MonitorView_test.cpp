// The monitor view on the offscreen platform: pictures of a real camera store of JPEG record
// files against djpeg's decode of the same frame, scaled as each stretch mode scales; the size
// messages to the frame; the viewport's fitted sizes and its guard against a 0 x 0 picture;
// capture, cursor, timer and filter hooks; the half-tone setting.
#include "ModelTestSupport.h"
#include "clock/MonitorReadyCollector.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "windows/CMonitorView.h"
#include "windows/ImageSources.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayImageSource.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "platform/ui/PostedMessages.h"
#include "platform/ui/WindowMessages.h"
#include "base/CKvvEnvironmentConfig.h"
#include "testpictures/Pictures.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace {

using namespace modeltest;
using namespace platform::ui;

constexpr std::int64_t kBegin = 1704848400;  // 2024-01-10 10:00 in Tokyo
constexpr int kShownFrame = 3;               // ten frames over ten seconds: second 3 shows frame 3

// The monitor frame as the view sees its parent: counts the messages sent to it.
class CParentProbe final : public QWidget {
 public:
  std::vector<platform::ui::Message> messages;
  int Count(unsigned number) const {
    int n = 0;
    for (const platform::ui::Message& m : messages) n += m.number == number;
    return n;
  }

 protected:
  // Messages from the view arrive here as a CMessageEvent. Recording one and returning true ends
  // its handling, so the probe does not act on it as a real frame would. Other events go on to
  // QWidget, which needs them for showing and resizing.
  bool event(QEvent* e) override {
    if (e->type() == CMessageEvent::kType) {
      const auto* m = static_cast<CMessageEvent*>(e);
      messages.push_back({m->Number(), m->WParam(), m->LParam()});
      e->accept();
      return true;
    }
    return QWidget::event(e);
  }
};

// The file name has to be set before the configuration object is made, so that the value goes to
// the tests' own file. A view that already exists takes the value up through ReadDisplaySettings.
void SetHalftone(int value) {
  CKvvEnvironmentConfig::SetUserFileName(L"monitor", L"tests");
  CKvvEnvironmentConfig().SetCameraImageHalftone(value);
}

class MonitorViewTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
  void SetUp() override {
    // The setting lives in a file and outlasts a test, so it is put back to 0 before the view is
    // created and again in TearDown.
    SetHalftone(0);
    ASSERT_TRUE(clock.Attach(&speed, &status));
    collector.SetClock(&clock);
    collector.Reset({1});
    store.reset(new CPlayMonitorFileStoreCamera(1, &queue, &status, &probe.ranges, 1, nullptr));
    ASSERT_TRUE(store->InitPlaceholders());
    // The item covers the ten seconds from kBegin, which is why kBegin + 3 has a frame and kBegin
    // + 7200 has none.
    auto* item = new CPlayFileItemBasic(&probe.ranges, 1, kBegin, kBegin + 10,
                                        WriteJpegRecord("monitor-view.rec").wstring(), &parser, &downloader);
    // Reporting the download as done takes the item on to kReady within this call, so the set-up
    // has nothing to wait for.
    item->SetState(IPlayFileItem::kDownloaded);
    ASSERT_EQ(item->GetState(), IPlayFileItem::kReady);
    ASSERT_TRUE(store->AddItems({CPlayMonitorFileStoreCamera::ItemPtr(item)}, {}));
    source.reset(new CPlayImageSource);
    ASSERT_TRUE(source->Bind(&clock, 1, store, &collector));
    ASSERT_TRUE(view.Create(&parent));
  }
  void TearDown() override { SetHalftone(0); }

  // grab() repaints the view at once, so size and time must be set before it and no event loop is
  // needed. One call is one repaint, which the message counts below rely on. The conversion gives
  // 32-bit pixels that compare directly with qRgb values.
  QImage Show(int width, int height, std::int64_t t = kBegin + kShownFrame) {
    view.GetWindow()->resize(width, height);
    clock.SetTime(int(t), 0);
    return view.GetWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // POSIX zone strings count west of Greenwich as positive, so JST-9 is nine hours ahead of UTC.
  // Declared first, the zone is in force before the members below are built and until after they
  // are gone.
  testzone::CScopedZone zone{"JST-9"};
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  CMonitorReadyCollector collector;
  CRangesProbe probe{1};
  CQueueStandIn queue;
  CParserStandIn parser;
  CDownloadStandIn downloader;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> store;
  boost::shared_ptr<CPlayImageSource> source;
  CParentProbe parent;
  CMonitorView view;
};

TEST_F(MonitorViewTest, PictureEqualsTheReferenceDecodeScaledInBothStretchModes) {
  const fs::path folder = Folder("monitor-psnr");
  const QImage decoded = testpictures::Djpeg(JpegClip().frames[kShownFrame], folder);
  ASSERT_FALSE(decoded.isNull());
  view.SetImageSource(source);
  struct Case {
    const char* name;
    int halftone, width, height;
  };
  // The picture is 320 x 240. 200 x 150 shrinks it to 0.625 and 500 x 375 enlarges it 1.5625
  // times, both keeping 4:3; 560 x 170 stretches it 1.75 times across but squeezes it to about
  // 0.71 down, so axes that are mixed up or tied together would show.
  for (const Case c : {Case{"nearest-down", 0, 200, 150}, Case{"nearest-up", 0, 500, 375}, Case{"nearest-wide", 0, 560, 170},
                       Case{"halftone-down", 1, 200, 150}, Case{"halftone-up", 1, 500, 375}}) {
    SCOPED_TRACE(c.name);
    SetHalftone(c.halftone);
    view.ReadDisplaySettings();
    ASSERT_EQ(view.GetStretchMode(), c.halftone ? CMonitorView::HALFTONE : CMonitorView::COLORONCOLOR);
    const QImage shot = Show(c.width, c.height);
    ASSERT_EQ(shot.size(), QSize(c.width, c.height));
    const QImage expected = c.halftone ? decoded.scaled(c.width, c.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                       : testpictures::Nearest(decoded, c.width, c.height);
    const fs::path ours = folder / (std::string(c.name) + "-view.png"), reference = folder / (std::string(c.name) + "-djpeg.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(ours.string())));
    ASSERT_TRUE(expected.save(QString::fromStdString(reference.string())));
    SaveArtifact(shot, std::string("monitor-view-") + c.name);
    // At a peak of 255, 40 dB allows a root mean square error of about 2.5 levels, room for small
    // rounding differences between two decoders and scalers. The 30 dB bound for the flipped
    // picture is about 8 levels.
    EXPECT_GE(testpictures::Psnr(ours, reference), 40.0);
    // Upside down would not pass the PSNR; the vertically flipped reference must not either.
    const fs::path flipped = folder / (std::string(c.name) + "-flipped.png");
    ASSERT_TRUE(expected.mirrored(false, true).save(QString::fromStdString(flipped.string())));
    EXPECT_LT(testpictures::Psnr(ours, flipped), 30.0);
  }
}

TEST_F(MonitorViewTest, FirstPictureOfANewSizeTellsTheFrameOnce) {
  Show(160, 120);  // the null source: black, no size
  EXPECT_EQ(parent.Count(WM_SIZE), 0);
  EXPECT_EQ(view.GetImageWidth(), 0);

  view.SetImageSource(source);
  Show(160, 120);
  // The size went from 0 x 0 to 320 x 240 in this repaint. The count is checked without running
  // the event loop, so the message has to be delivered during the repaint, not queued for later.
  EXPECT_EQ(parent.Count(WM_SIZE), 1);
  EXPECT_EQ(view.GetImageWidth(), 320);
  EXPECT_EQ(view.GetImageHeight(), 240);
  EXPECT_EQ(view.GetViewport()->m_imageWidth, 320);
  EXPECT_EQ(view.GetViewport()->m_imageHeight, 240);
  ASSERT_EQ(parent.messages.front().wParam, SIZE_RESTORED);
  // The message carries no measurements: whoever handles it has to ask the view for the picture
  // size.
  EXPECT_EQ(parent.messages.front().lParam, 0);
  Show(160, 120, kBegin + 5);  // another frame of the same size
  EXPECT_EQ(parent.Count(WM_SIZE), 1);

  // The picture goes (an hour without data: the null item paints black): 0 x 0, once.
  const QImage black = Show(160, 120, kBegin + 7200);
  // Losing the picture is a change of size too, from 320 x 240 to 0 x 0. The repaint a second
  // later has no picture either and must leave the count at 2.
  EXPECT_EQ(parent.Count(WM_SIZE), 2);
  EXPECT_EQ(view.GetImageWidth(), 0);
  EXPECT_EQ(view.GetViewport()->m_imageHeight, 0);
  EXPECT_EQ(black.pixel(80, 60), qRgb(0, 0, 0));
  Show(160, 120, kBegin + 7201);
  EXPECT_EQ(parent.Count(WM_SIZE), 2);
}

TEST_F(MonitorViewTest, WithoutAPictureTheViewPaintsBlackAndTakesTheWholeArea) {
  for (const QSize size : {QSize(64, 48), QSize(1, 1), QSize(0, 0)}) {
    const QImage shot = Show(size.width(), size.height());
    if (!size.isEmpty()) {
      EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));
      EXPECT_EQ(shot.pixel(size.width() - 1, size.height() - 1), qRgb(0, 0, 0));
    }
  }
  EXPECT_EQ(view.GetImageWidth(), 0);
  platform::SIZE out;
  view.CalcViewSize(&out, 640, 300, false);
  EXPECT_EQ(out.cx, 640);
  EXPECT_EQ(out.cy, 300);
  EXPECT_EQ(parent.Count(WM_SIZE), 0);
}

TEST_F(MonitorViewTest, TheTextSourcePaintsItsTextOnBlack) {
  view.SetImageSource(boost::shared_ptr<IMonitorImageSourceBase>(new CImageSourceString(L"録画なし")));
  const QImage shot = Show(300, 200);
  const CInk ink = InkOf(shot);
  EXPECT_FALSE(ink.box.isEmpty());
  EXPECT_TRUE(ink.allGrey);
  EXPECT_NEAR(ink.box.center().x(), 150, 6);
  EXPECT_NEAR(ink.box.center().y(), 100, 6);
  EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 0));
  view.ResetImageSource();
  EXPECT_TRUE(InkOf(Show(300, 200)).box.isEmpty());
}

// A source that throws from its picture: the repaint paints black and still ends the frame.
class CThrowingSource final : public CImageSourceNull {
 public:
  BOOL32 GetImage(platform::CImage*) override { throw std::runtime_error("broken source"); }
  void EndFrame() override { ++ended; }
  int ended = 0;
};

// The exception must not leave the paint handler, because Qt does not support throwing through its
// event dispatch. EndFrame still has to come exactly once, so that a source can close its frame
// after a failure too.
TEST_F(MonitorViewTest, ASourceThatThrowsPaintsBlackAndEndsItsFrame) {
  auto throwing = boost::shared_ptr<CThrowingSource>(new CThrowingSource);
  view.SetImageSource(throwing);
  const QImage shot = Show(40, 30);
  EXPECT_EQ(shot.pixel(20, 15), qRgb(0, 0, 0));
  EXPECT_EQ(throwing->ended, 1);
}

TEST(ViewPort, CalcViewSizeTable) {
  struct Case {
    int w, h, areaW, areaH;
    bool fit;
    int cx, cy;
  };
  // Results are cut off to whole pixels: 320 x 240 into 400 x 200 gives 320 * 200 / 240 = 266.67,
  // hence 266. For 1920 x 1080 into 640 x 480 the width decides, 1080 * 640 / 1920 = 360; for 1080
  // x 1920 the height does, 1080 * 480 / 1920 = 270. Without fit, a picture keeps its own size if
  // it is smaller than the area in both directions.
  const Case cases[] = {
      {320, 240, 640, 480, false, 320, 240},  // smaller: its own size
      {320, 240, 640, 480, true, 640, 480},   // smaller, fit: fills
      {320, 240, 400, 200, true, 266, 200},   // narrower area ratio: fills the height
      {1920, 1080, 640, 480, false, 640, 360},  // larger: fits keeping the ratio
      {1080, 1920, 640, 480, false, 270, 480},
      {640, 480, 320, 240, false, 320, 240},  // equal ratios: first branch
      {300, 100, 300, 200, false, 300, 100},  // not smaller in width: fitted, width first
      {100, 300, 200, 300, false, 100, 300},
      {0, 0, 200, 100, false, 200, 100},      // no picture size: the area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.areaW) + "x" +
                 std::to_string(c.areaH));
    CViewPort port;
    port.m_imageWidth = c.w;
    port.m_imageHeight = c.h;
    platform::SIZE out;
    EXPECT_EQ(port.CalcViewSize(&out, c.areaW, c.areaH, c.fit), &out);
    EXPECT_EQ(out.cx, c.cx);
    EXPECT_EQ(out.cy, c.cy);
  }
}

TEST(ViewPort, BeforeCreateTheSizeIs9999AndAfterIt0) {
  CMonitorView view;
  ASSERT_NE(view.GetViewport(), nullptr);
  EXPECT_EQ(view.GetViewport()->m_imageWidth, 9999);
  EXPECT_EQ(view.GetViewport()->m_imageHeight, 9999);
  EXPECT_EQ(view.GetWindow(), nullptr);
  QWidget parent;
  ASSERT_TRUE(view.Create(&parent));
  EXPECT_FALSE(view.Create(&parent));
  EXPECT_EQ(view.GetViewport()->m_imageWidth, 0);
  EXPECT_EQ(view.GetViewport()->m_imageHeight, 0);
  // Create installs a source as well, so the view has one to ask if it repaints before
  // SetImageSource is called.
  EXPECT_NE(view.GetImageSource(), nullptr);
  EXPECT_EQ(view.GetWindow()->parentWidget(), &parent);
}

TEST(ViewPort, WithoutAPictureSizePointsStayAsTheyAre) {
  CMonitorView view;
  QWidget parent;
  ASSERT_TRUE(view.Create(&parent));
  view.GetWindow()->resize(320, 240);
  // A 0 x 0 picture has no ratio to the view, so the scale falls back to 1 instead of coming from
  // a division by zero.
  EXPECT_EQ(view.GetViewport()->GetScale(), 1.0);
  platform::POINT out;
  EXPECT_EQ(view.DeviceToImage(&out, 123, -45), &out);
  EXPECT_EQ(out.x, 123);
  EXPECT_EQ(out.y, -45);
  // A move over the picture-less view runs the same conversion.
  QTest::mouseMove(view.GetWindow(), QPoint(10, 10));

  // With a picture size the point maps at the fitted scale; a view of no size keeps the point.
  view.GetViewport()->m_imageWidth = 640;
  view.GetViewport()->m_imageHeight = 480;
  // 320 / 640 = 0.5, and a point is divided by the scale: 100 becomes 200 and 60 becomes 120.
  EXPECT_DOUBLE_EQ(view.GetViewport()->GetScale(), 0.5);
  view.DeviceToImage(&out, 100, 60);
  EXPECT_EQ(out.x, 200);
  EXPECT_EQ(out.y, 120);
  // A view of 0 x 0 would make the scale 0, which cannot be divided by, so the conversion hands
  // the point back.
  view.GetWindow()->resize(0, 0);
  view.DeviceToImage(&out, 7, 9);
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 9);
}

// A mouse listener that records its calls.
class CRecordingMouse final : public IMonitorMouseListener {
 public:
  void OnLButtonUp(unsigned, int x, int y) override { calls.push_back("lup " + At(x, y)); }
  void OnLButtonDown(unsigned flags, int x, int y) override {
    calls.push_back("ldown " + At(x, y) + (flags & MK_LBUTTON ? " L" : ""));
  }
  void OnLButtonDblClk(unsigned, int x, int y) override { calls.push_back("ldbl " + At(x, y)); }
  void OnRButtonUp(unsigned, int x, int y) override { calls.push_back("rup " + At(x, y)); }
  void OnRButtonDown(unsigned, int x, int y) override { calls.push_back("rdown " + At(x, y)); }
  void OnRButtonDblClk(unsigned, int x, int y) override { calls.push_back("rdbl " + At(x, y)); }
  void OnMouseMove(unsigned, int x, int y) override { calls.push_back("move " + At(x, y)); }
  QCursor GetCursor() override { return QCursor(Qt::CrossCursor); }
  // m_monitor comes from the base class and has to be set before Attach runs; the copy lets a test
  // see that SetMouseListener kept this order.
  void Attach() override { attachedTo = m_monitor; }
  static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  std::vector<std::string> calls;
  IExternalMonitor* attachedTo = nullptr;
};

// The view sits at (30, 20) inside a visible parent. The offset makes view and frame coordinates
// differ, so a missing conversion shows, and visibility matters because Qt lets only visible
// widgets grab the mouse.
class MonitorViewHooks : public testing::Test {
 public:
  void SetUp() override {
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(view.Create(&parent));
    view.GetWindow()->setGeometry(30, 20, 200, 100);
  }
  void Press(Qt::MouseButton button, QPoint at) { QTest::mousePress(view.GetWindow(), button, {}, at); }
  void Release(Qt::MouseButton button, QPoint at) { QTest::mouseRelease(view.GetWindow(), button, {}, at); }

  CParentProbe parent;
  CMonitorView view;
  CRecordingMouse mouse;
};

TEST_F(MonitorViewHooks, ButtonsCaptureUnlessAnotherWindowHoldsTheCapture) {
  view.SetMouseListener(&mouse);
  EXPECT_EQ(mouse.attachedTo, &view);
  Press(Qt::LeftButton, {5, 6});
  EXPECT_EQ(QWidget::mouseGrabber(), view.GetWindow());
  Release(Qt::LeftButton, {7, 8});
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(mouse.calls, (std::vector<std::string>{"ldown 5,6 L", "lup 7,8"}));

  mouse.calls.clear();
  QWidget other(&parent);
  other.show();
  // While another widget holds the capture, the view drops the press: no call to the listener and
  // no change of grabber. The release is not held back this way, so a listener has to cope with a
  // button-up that had no button-down.
  other.grabMouse();
  Press(Qt::RightButton, {1, 2});
  EXPECT_TRUE(mouse.calls.empty());
  EXPECT_EQ(QWidget::mouseGrabber(), &other);
  Release(Qt::RightButton, {3, 4});  // still reaches the listener and ends the capture
  EXPECT_EQ(mouse.calls, (std::vector<std::string>{"rup 3,4"}));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(MonitorViewHooks, TheNullListenerRestoresTheArrowAndForwardsDoubleClicks) {
  view.SetMouseListener(&mouse);
  EXPECT_EQ(view.GetWindow()->cursor().shape(), Qt::CrossCursor);
  QTest::mouseDClick(view.GetWindow(), Qt::LeftButton, {}, QPoint(10, 12));
  EXPECT_EQ(parent.Count(WM_LBUTTONDBLCLK), 0);
  // A simulated double click also brings presses and releases, so the test looks for one entry
  // instead of comparing the whole list.
  EXPECT_NE(std::find(mouse.calls.begin(), mouse.calls.end(), "ldbl 10,12"), mouse.calls.end());

  view.SetMouseListener(nullptr);
  EXPECT_EQ(view.GetMouseListener(), static_cast<const IMonitorMouseListener*>(view.GetMouseListener()));
  EXPECT_EQ(view.GetWindow()->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseDClick(view.GetWindow(), Qt::LeftButton, {}, QPoint(10, 12));
  QTest::mouseMove(view.GetWindow(), QPoint(50, 40));
  ASSERT_EQ(parent.Count(WM_LBUTTONDBLCLK), 1);
  ASSERT_GE(parent.Count(WM_MOUSEMOVE), 1);
  for (const platform::ui::Message& m : parent.messages) {
    if (m.number == WM_LBUTTONDBLCLK) {
      // The view's offset is added: 10 + 30 = 40 and 12 + 20 = 32. For the move below it is 50 +
      // 30 = 80 and 40 + 20 = 60.
      EXPECT_EQ(PointX(m.lParam), 40);  // in the frame's client coordinates
      EXPECT_EQ(PointY(m.lParam), 32);
    }
    if (m.number == WM_MOUSEMOVE) {
      EXPECT_EQ(PointX(m.lParam), 80);
      EXPECT_EQ(PointY(m.lParam), 60);
    }
  }
}

TEST_F(MonitorViewHooks, RemovingOneOfTwoTimerListenersLeavesTheOther) {
  struct CTimerProbe final : IMonitorTimerListener {
    void OnTimer(int id) override { ids.push_back(id); }
    std::vector<int> ids;
  } a, b;
  view.AddTimerListener(&a);
  view.AddTimerListener(&b);
  SendMessage(view.GetWindow(), WM_TIMER, 10);
  view.RemoveTimerListener(&a);
  view.RemoveTimerListener(&a);  // absent now: nothing
  SendMessage(view.GetWindow(), WM_TIMER, 11);
  EXPECT_EQ(a.ids, (std::vector<int>{10}));
  EXPECT_EQ(b.ids, (std::vector<int>{10, 11}));

  // A plug-in's window timer on the view arrives with its id.
  ASSERT_TRUE(SetTimer(view.GetWindow(), 7, 5));
  // A real timer fires from the event loop, so unlike the sent messages above it has to be waited
  // for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b.ids.empty() && b.ids.back() == 7; }, 10000));
  EXPECT_TRUE(KillTimer(view.GetWindow(), 7));
}

TEST_F(MonitorViewHooks, SizeListenersAndFiltersInTheOrderAdded) {
  struct CSizeProbe final : IMonitorWndListener {
    void OnSize(int type, int w, int h) override { sizes.push_back({type, w, h}); }
    std::vector<std::vector<int>> sizes;
  } sizes;
  view.AddWndListener(&sizes);
  view.GetWindow()->resize(120, 90);
  ASSERT_FALSE(sizes.sizes.empty());
  EXPECT_EQ(sizes.sizes.back(), (std::vector<int>{0, 120, 90}));
  // The view belongs to the fixture and outlives this local probe, so the probe is taken out
  // before it goes out of scope.
  view.RemoveWndListener(&sizes);

  // Filters alter the back buffer before it is shown, in order; the second paints it white.
  struct CFilter final : IMonitorImageFilter {
    CFilter(std::vector<int>& order, int id, bool white) : order(order), id(id), white(white) {}
    void Filter(platform::CImage* image) override {
      order.push_back(id);
      // 0xFF in every byte is white whatever the order of the colour bytes, and padding at the row
      // ends can be overwritten with it.
      if (white) std::fill(image->GetBuffer(), image->GetBuffer() + image->GetBufferSize(), 0xFF);
    }
    std::vector<int>& order;
    int id;
    bool white;
  };
  struct CPictureSource final : CImageSourceNull {
    BOOL32 GetImage(platform::CImage* image) override { return image->Create(8, 8, 24); }
  };
  std::vector<int> order;
  CFilter first(order, 1, false), second(order, 2, true);
  view.AddImageFilter(&first);
  view.AddImageFilter(&second);
  EXPECT_EQ(first.m_monitor, &view);
  view.SetImageSource(boost::shared_ptr<IMonitorImageSourceBase>(new CPictureSource));
  QImage shot = view.GetWindow()->grab().toImage();
  // Each grab runs the filters once. After the second is removed, the next grab adds just a 1 to
  // the list, and the black centre shows that the white of the earlier repaint was not kept.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(shot.pixel(60, 45), qRgb(255, 255, 255));
  view.RemoveImageFilter(&second);
  shot = view.GetWindow()->grab().toImage();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(shot.pixel(60, 45), qRgb(0, 0, 0));
  view.RemoveImageFilter(&first);
}

// Qt deletes the view's window along with its parent widget while the CMonitorView lives on.
// GetWindow has to turn null then, so that nothing later uses or deletes a window that is gone.
TEST(MonitorViewLifetime, TheWindowMayGoWithItsParentFirst) {
  CMonitorView view;
  {
    QWidget parent;
    ASSERT_TRUE(view.Create(&parent));
    ASSERT_NE(view.GetWindow(), nullptr);
  }
  EXPECT_EQ(view.GetWindow(), nullptr);
}

}  // namespace
