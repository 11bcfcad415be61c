// Image buttons: the window's shape from the normal image, the painted state, sizes, captions
// and the toggle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "WidgetTestSupport.h"
#include "widgets/CGdiplusBtn.h"

using widgettest::Rgb;
using widgettest::Solid;

namespace {

// Builds CGdiplusBtn and CGdiplusBtnToggle objects from small solid images and checks what they
// paint, how large they become and which pixels belong to their shape. Most tests follow one path:
// SetImages takes the normal, pushed, hover and disabled image in that order, a state change or
// SetShapeRegion follows, and the result is read as a pixel, a size or a region. The closing tests
// load numbered images instead, first from the program's resources and then from the UI pack,
// whose module must be registered beforehand.
constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr QRgb kKey = 0xFFFFFFFF;

// grab() renders the button into a pixmap even while it is hidden, so most tests never show a
// window. The default point lies two pixels in from the corner.
QRgb Painted(CGdiplusBtn& button, QPoint at = QPoint(2, 2)) {
  return button.grab().toImage().pixel(at);
}

// The events go straight to the widget, so the result does not depend on where the real pointer
// is. sendEvent returns only after the widget has handled them, so a caller may paint at once.
void Hover(QWidget& widget, bool on) {
  if (on) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }
}

}  // namespace

TEST(ImageButton, ShapeFromTheNormalImage) {
  struct Case {
    const char* what;
    QImage image;
    QRegion expected;
  };
  QImage corner = Solid(6, 4, kRed);
  corner.setPixel(0, 0, kKey);
  QImage runs = Solid(5, 2, kRed);
  runs.setPixel(2, 0, 0x00FFFFFF);  // alpha is ignored: this is the key colour
  runs.setPixel(0, 1, kKey);
  // In the "runs" image row 0 has its key at x = 2, which leaves pixels 0-1 and 3-4, and row 1 has
  // it at x = 0, which leaves 1-4. The expected region is those three strips.
  const Case cases[] = {
      {"no key pixel", Solid(6, 4, kRed), QRegion(0, 0, 6, 4)},
      {"non-square", Solid(7, 3, kGreen), QRegion(0, 0, 7, 3)},
      {"top-left key", corner, QRegion(0, 0, 6, 4).subtracted(QRegion(0, 0, 1, 1))},
      {"runs", runs, QRegion(0, 0, 2, 1) + QRegion(3, 0, 2, 1) + QRegion(1, 1, 4, 1)},
      {"every pixel key", Solid(4, 4, kKey), QRegion()},
  };
  for (const auto& c : cases) {
    CGdiplusBtn button;
    button.SetImages(c.image, QImage(), QImage(), QImage());
    button.SetShapeRegion(kKey, QColor(48, 48, 48));
    EXPECT_EQ(button.ShapeRegion(), c.expected) << c.what;
    // Qt takes an empty mask to mean no mask at all, so the mask is not compared with the empty
    // region here. The check asks only that none of the image's 16 pixels lies in it.
    if (c.expected.isEmpty()) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_FALSE(button.mask().contains(QPoint(x, y))) << "nothing visible";
    } else {
      EXPECT_EQ(button.mask(), c.expected) << c.what;
    }
  }
}

TEST(ImageButton, StatePrecedenceAndFallBack) {
  CGdiplusBtn button(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
  button.SetImages(Solid(8, 8, kRed), Solid(8, 8, kGreen), Solid(8, 8, kBlue), Solid(8, 8, kYellow));
  // The rows fix the precedence as pushed, then hover, then disabled, then normal. With all three
  // flags set the pushed green wins, and hover with disabled still gives blue.
  struct Case {
    bool pushed, hover, disabled;
    QRgb painted;
  } cases[] = {
      {false, false, false, kRed},   {false, false, true, kYellow}, {false, true, true, kBlue},
      {false, true, false, kBlue},   {true, true, true, kGreen},    {true, false, false, kGreen},
  };
  // One button runs through all rows, so each row sets all three inputs and leaves nothing over
  // from the row before. In the third row the enter event arrives while the button is still
  // disabled from the second, and hover must be noted all the same.
  for (const auto& c : cases) {
    button.SetState(c.pushed);
    Hover(button, c.hover);
    button.setEnabled(!c.disabled);
    EXPECT_EQ(Rgb(Painted(button)), Rgb(c.painted)) << c.pushed << c.hover << c.disabled;
  }

  // A state without its own image shows the normal one; an image that does not load keeps the
  // previous one.
  CGdiplusBtn partial(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
  partial.SetImages(Solid(8, 8, kRed), QImage(), QImage(), QImage());
  partial.SetImages(QStringLiteral("PNG"), -5, -6, -7, -8);  // no such resources
  partial.SetState(true);
  EXPECT_EQ(Rgb(Painted(partial)), Rgb(kRed));
  // Pushed outranks disabled, so it has to be cleared first or the disabled fall-back would not be
  // reached.
  partial.SetState(false);
  partial.setEnabled(false);
  EXPECT_EQ(Rgb(Painted(partial)), Rgb(kRed));

  // Without the hover style the mouse does not give the hover image.
  CGdiplusBtn plain(CGdiplusBtn::BMPBTN_AUTOSIZE);
  // A hover image is supplied, so the red result can only come from the missing style and not from
  // a missing image.
  plain.SetImages(Solid(8, 8, kRed), QImage(), Solid(8, 8, kBlue), QImage());
  Hover(plain, true);
  EXPECT_EQ(Rgb(Painted(plain)), Rgb(kRed));
}

TEST(ImageButton, AutoSizeAndEmptyButtons) {
  CGdiplusBtn sized(CGdiplusBtn::BMPBTN_AUTOSIZE);
  // The starting size differs from the 13 x 9 image, so that taking over the image's size shows as
  // a change.
  sized.resize(50, 30);
  sized.SetImages(Solid(13, 9, kRed), QImage(), QImage(), QImage());
  EXPECT_EQ(sized.size(), QSize(13, 9));

  CGdiplusBtn kept(0);
  kept.resize(50, 30);
  kept.SetImages(Solid(13, 9, kRed), QImage(), QImage(), QImage());
  EXPECT_EQ(kept.size(), QSize(50, 30));

  // No normal image: only the background is drawn.
  CGdiplusBtn empty(CGdiplusBtn::BMPBTN_AUTOSIZE);
  empty.resize(10, 10);
  empty.SetImages(QImage(), Solid(4, 4, kGreen), QImage(), QImage());
  empty.SetShapeRegion(kKey, QColor(48, 48, 48));
  EXPECT_TRUE(empty.ShapeRegion().isEmpty());
  // The empty region may have left a mask that hides everything; it is removed so that the
  // background can be read. The colour expected below is the second argument of SetShapeRegion.
  empty.clearMask();
  EXPECT_EQ(Rgb(Painted(empty)), "48,48,48");
}

TEST(ImageButton, CaptionsDrawOnlyWithText) {
  // The buttons are made with the default style, which sizes them to the 60 x 20 image. The
  // comparison with a solid picture of that size relies on it.
  const auto make = [](const QString& caption) {
    auto button = std::make_unique<CGdiplusBtn>();
    button->SetImages(Solid(60, 20, 0xFF808080), QImage(), QImage(), QImage());
    button->SetCaptionFromSpec(caption, QStringLiteral("DejaVu Sans"), QStringLiteral("9 4 3 1"));
    return button;
  };
  const QImage plain = make(QString())->grab().toImage();
  // QImage's comparison also looks at the pixel format, so the expected picture is converted to
  // the format that grab gave.
  EXPECT_EQ(plain, Solid(60, 20, 0xFF808080).convertToFormat(plain.format())) << "an empty caption draws nothing";
  const QImage written = make(QStringLiteral("OK"))->grab().toImage();
  EXPECT_NE(written, plain);
  // The caption is black by default, and its colours follow the state.
  auto coloured = make(QStringLiteral("MMMM"));
  // Only the second colour is green, so finding green after SetState(true) shows that this is the
  // pushed one.
  coloured->SetCaptionColors(0xFFFFFFFF, 0xFF00FF00, 0xFFFFFFFF, 0xFFFFFFFF);
  coloured->SetState(true);
  const QImage pushed = coloured->grab().toImage();
  // Smoothed letter edges blend with the grey face, so one pixel of pure green is enough. Both
  // loops stop at the first hit.
  bool green = false;
  for (int y = 0; y < 20 && !green; ++y)
    for (int x = 0; x < 60 && !green; ++x) green = pushed.pixel(x, y) == 0xFF00FF00;
  EXPECT_TRUE(green);
}

TEST(ImageButton, RotationInQuarterTurns) {
  QImage image = Solid(6, 4, kRed);
  image.setPixel(0, 0, kBlue);
  // A clockwise quarter turn moves (x, y) of an image of height h to (h - 1 - y, x), so the blue
  // pixel at (0, 0) of the 6 x 4 image lands on (3, 0) of a 4 x 6 one. 450 degrees is a full turn
  // and a quarter and gives the same, while -90 leaves the image untouched.
  struct Case {
    int angle;
    QSize size;
    QPoint blue;
  } cases[] = {
      {90, {4, 6}, {3, 0}}, {180, {6, 4}, {5, 3}}, {450, {4, 6}, {3, 0}},
      {0, {6, 4}, {0, 0}},  {-90, {6, 4}, {0, 0}}, {360, {6, 4}, {0, 0}},
  };
  for (const auto& c : cases) {
    CGdiplusBtn button;
    button.SetImages(image, QImage(), QImage(), QImage());
    button.RotateImages(c.angle);
    const QImage& turned = button.Image(CGdiplusBtn::kNormal);
    EXPECT_EQ(turned.size(), c.size) << c.angle;
    EXPECT_EQ(turned.pixel(c.blue), kBlue) << c.angle;
  }
}

TEST(ImageButton, ToggleClickedTwiceIsReleased) {
  CGdiplusBtnToggle toggle;
  toggle.SetImages(Solid(10, 10, kRed), Solid(10, 10, kGreen), QImage(), QImage());
  toggle.show();
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(toggle.GetState());
  EXPECT_EQ(Rgb(Painted(toggle)), Rgb(kGreen));
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(toggle.GetState());
  EXPECT_EQ(Rgb(Painted(toggle)), Rgb(kRed));
  // A release outside the button does not toggle.
  QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
  // (50, 50) lies beyond the 10 x 10 button, and the toggle was released before the press, so it
  // must still be released.
  QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_FALSE(toggle.GetState());
  // Images of id -1 stay as they are.
  toggle.SetImages(QStringLiteral("PNG"), -1, -1, -1, -1);
  EXPECT_EQ(toggle.Image(CGdiplusBtn::kNormal).pixel(0, 0), kRed);
}

TEST(ImageButton, ProgramImagesLoad) {
  CGdiplusBtn button;
  // The ids follow the argument order, so the hover image 182 stands before the disabled image
  // 181.
  button.SetImages(QStringLiteral("PNG"), 179, 180, 182, 181);
  EXPECT_EQ(button.size(), QSize(80, 24));
  button.SetShapeRegion(kKey, QColor(48, 48, 48));
  EXPECT_FALSE(button.ShapeRegion().contains(QPoint(0, 0))) << "white corners are cut";
  // (40, 12) is the middle of the 80 x 24 image and must survive the cut.
  EXPECT_TRUE(button.ShapeRegion().contains(QPoint(40, 12)));
}

TEST(ImageButton, ImagesFromTheUiPack) {
  ASSERT_TRUE(widgettest::RegisterUiResources());
  // The menu band's minimise button: four 20 x 20 images of the tree's pack.
  CGdiplusBtn button(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
  button.SetImagesFromPack(105800, 105801, 105803, 105802);
  EXPECT_EQ(button.size(), QSize(20, 20));
  for (auto state : {CGdiplusBtn::kNormal, CGdiplusBtn::kPushed, CGdiplusBtn::kHover, CGdiplusBtn::kDisabled})
    EXPECT_EQ(button.Image(state).size(), QSize(20, 20)) << state;
  // The band's background surrounds each face and is cut away.
  button.SetShapeRegion(qRgb(48, 48, 48), QColor(48, 48, 48));
  EXPECT_FALSE(button.ShapeRegion().contains(QPoint(0, 0)));
  EXPECT_TRUE(button.ShapeRegion().contains(QPoint(10, 10)));
  // Ids the pack does not hold keep what was there.
  button.SetImagesFromPack(1, 2, 3, 4);
  EXPECT_EQ(button.Image(CGdiplusBtn::kNormal).size(), QSize(20, 20));
}
