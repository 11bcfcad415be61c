// The camera-name item, painted offscreen: its background and black status bar before a name,
// the name in bold white with an end ellipsis when it is too wide, '&' as a plain character,
// and repaints of the status bar alone when only the colour changes.
#include "ItemTestSupport.h"

#include "ToolbarAbi/CameraNameModel.h"

#include <QEvent>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts the paint events of a window.
class CPaintCounter : public QObject {
 public:
  explicit CPaintCounter(QWidget* window) { window->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class CameraNameItem : public testing::Test {
 protected:
  void SetUp() override {
    bar.resize(400, 32);
    const fakeplayer::CItemLibrary* library = itemtest::Library(1);
    ASSERT_NE(library, nullptr);
    item = library->create(&bar, 0);
    ASSERT_NE(item, nullptr);
    model = dynamic_cast<CCameraNameModel*>(item->GetModel());
    ASSERT_NE(model, nullptr);
    window = item->GetWindow();
    window->setGeometry(2, 2, 200, 28);
    status = window->findChild<QWidget*>();
    ASSERT_NE(status, nullptr);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }
  void TearDown() override {
    if (item) item->Destroy();
  }

  // The columns of the text area (x >= 15) that hold white ink: first and last, -1 when none.
  std::pair<int, int> Ink(const QImage& shot) const {
    int first = -1, last = -1;
    for (int x = 15; x < shot.width(); ++x)
      for (int y = 0; y < shot.height(); ++y)
        if (qGray(shot.pixel(x, y)) > 160) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }
  QImage Shot() {
    QCoreApplication::processEvents();
    return window->grab().toImage();
  }

  QWidget bar;
  ICameraToolbarItem* item = nullptr;
  CCameraNameModel* model = nullptr;
  QWidget* window = nullptr;
  QWidget* status = nullptr;
};

TEST_F(CameraNameItem, BeforeANameOnlyTheBackgroundAndABlackStatusBar) {
  EXPECT_EQ(status->geometry(), QRect(1, 4, 8, 19));
  const QImage shot = Shot();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor expected = status->geometry().contains(x, y) ? QColor(0, 0, 0) : QColor(68, 68, 68);
      ASSERT_EQ(QColor(shot.pixel(x, y)), expected) << x << "," << y;
    }
}

TEST_F(CameraNameItem, StatusColourFillsTheBarInsideItsBorder) {
  model->SetStatusColor(platform::RGB(153, 204, 51));
  const QImage shot = Shot();
  EXPECT_EQ(QColor(shot.pixel(1, 4)), QColor(0, 0, 0));  // the thin border
  EXPECT_EQ(QColor(shot.pixel(8, 22)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(4, 12)), QColor(153, 204, 51));
  EXPECT_EQ(QColor(shot.pixel(12, 12)), QColor(68, 68, 68));
}

TEST_F(CameraNameItem, LongNamesEndInAnEllipsisInsideTheWindow) {
  model->SetCameraName(u"Warehouse loading bay camera number seventeen, north-east corner");
  const auto [first, last] = Ink(Shot());
  EXPECT_GE(first, 15);
  EXPECT_LT(first, 20);
  EXPECT_LT(last, window->width() - 1);  // cut short, not clipped by the edge
  EXPECT_GT(last, window->width() - 40);
  // The same name in a wider window shows more of it.
  window->setGeometry(2, 2, 380, 28);
  EXPECT_GT(Ink(Shot()).second, last + 100);
}

TEST_F(CameraNameItem, AmpersandIsDrawnAsIs) {
  model->SetCameraName(u"AB");
  const int plain = Ink(Shot()).second;
  model->SetCameraName(u"A&B");
  const int withAmpersand = Ink(Shot()).second;
  EXPECT_GT(withAmpersand, plain + 4);  // a character's width more, not a mnemonic underline
  model->SetCameraName(u"A&&B");
  EXPECT_GT(Ink(Shot()).second, withAmpersand + 4);
}

TEST_F(CameraNameItem, ColourRepaintsOnlyTheStatusBarNameTheWholeItem) {
  CPaintCounter onItem(window), onStatus(status);
  QTest::qWait(20);
  const int itemBefore = onItem.paints, statusBefore = onStatus.paints;
  model->SetStatusColor(platform::RGB(10, 20, 30));
  QTest::qWait(50);
  EXPECT_EQ(onItem.paints, itemBefore);
  EXPECT_GT(onStatus.paints, statusBefore);
  model->SetCameraName(u"Gate 4");
  QTest::qWait(50);
  EXPECT_GT(onItem.paints, itemBefore);
}

}  // namespace
