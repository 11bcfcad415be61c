// The player's message box: size rule, button sets and places, results, Escape, placement,
// and one screenshot under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "WidgetTestSupport.h"
#include "widgets/CGdiplusBtn.h"
#include "widgets/CMessageBox.h"
#include "testxvfb/Xvfb.h"

using HWL::CMessageBox;

namespace {

// Drives CMessageBox in two ways: Prepare lays a box out so that its geometry can be read, and Run
// opens it modally, lets a callback click or press keys inside its loop and returns the result.
// Button ids double as results, so a click on button 6 must return 6. The fixture registers the UI
// resources once for the suite, because TextBlock takes the font name from them. The closing pair
// works across two processes: Screenshot starts a virtual X server and a child that runs Scene,
// reads the geometry the child prints and checks pixels of the picture.
class MessageBox : public testing::Test {
 protected:
  // Registering also unloads CResourceText, so the font name is loaded anew when it is next asked
  // for.
  static void SetUpTestSuite() { ASSERT_TRUE(widgettest::RegisterUiResources()); }

  // The text block as the box must measure it: 12 points of the UI font, no layout limit.
  static QSizeF TextBlock(const QString& text) {
    QFont font(QString::fromStdWString(CResourceText::GetInstance()->LoadText(105080)));
    font.setPointSizeF(12);
    // Without a word-wrap flag the text breaks only at its own newlines, so a long line makes the
    // block wider and not taller.
    return QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignLeft | Qt::AlignTop, text).size();
  }

  // Runs the box modally; act runs inside its loop.
  static int Run(CMessageBox& box, std::function<void(CMessageBox&)> act) {
    // Queued before DoModal because that call blocks until the box closes; with zero delay it
    // fires once the box's loop runs.
    QTimer::singleShot(0, [&] { act(box); });
    QTimer::singleShot(5000, [&] { box.done(-99); });  // bounded
    return box.DoModal(nullptr);
  }
};

}  // namespace

TEST_F(MessageBox, SizeRule) {
  const QString lines = QStringLiteral("first line\nsecond line\nthird line, somewhat longer");
  const QString wide(120, QLatin1Char('W'));
  for (const QString& text : {QStringLiteral("Quit?"), lines, wide}) {
    CMessageBox box(text, CMessageBox::MB_OK);
    box.Prepare(nullptr);
    const QSizeF block = TextBlock(text);
    // The fraction of the text width is dropped before the margins are added. A text 240 pixels
    // wide or less gives the minimum of 320, and one of 300 gives 380.
    const int width = std::max(static_cast<int>(block.width()) + 80, 320);
    EXPECT_EQ(box.width(), width) << text.toStdString();
    EXPECT_EQ(box.height(), static_cast<int>(block.height()) + 140) << text.toStdString();
    // Of the 140 pixels added to the text height, 60 lie above the text and 80 below it, where the
    // buttons stand.
    EXPECT_EQ(box.TextRect().top(), 60);
    EXPECT_EQ(box.TextRect().left(), (width - static_cast<int>(block.width())) / 2);
  }
  // The loop computes its expected width with the same minimum rule, so these two boxes make sure
  // that the minimum and the growing width are both really reached.
  CMessageBox shortBox(QStringLiteral("Quit?"), CMessageBox::MB_OK);
  shortBox.Prepare(nullptr);
  EXPECT_EQ(shortBox.width(), 320);
  CMessageBox wideBox(wide, CMessageBox::MB_OK);
  wideBox.Prepare(nullptr);
  EXPECT_GT(wideBox.width(), 320);
}

TEST_F(MessageBox, ButtonSetsAndPlaces) {
  // Types 2 and 5 have no button set, and their boxes come up without buttons.
  struct Case {
    int type;
    std::vector<int> buttons;  // left to right
  } cases[] = {
      {0, {1}}, {1, {1, 2}}, {3, {6, 7, 2}}, {4, {6, 7}}, {2, {}}, {5, {}},
  };
  for (const auto& c : cases) {
    CMessageBox box(QStringLiteral("text"), c.type);
    box.Prepare(nullptr);
    int shown = 0;
    // Button gives null for an id outside the box's set. Asking for all four ids also catches a
    // button that should not be there.
    for (int id : {1, 2, 6, 7}) shown += box.Button(id) != nullptr;
    ASSERT_EQ(shown, static_cast<int>(c.buttons.size())) << c.type;
    if (c.buttons.empty()) continue;
    const CGdiplusBtn* first = box.Button(c.buttons[0]);
    const int bw = first->width(), bh = first->height(), n = static_cast<int>(c.buttons.size());
    // The row is centred with gaps of 5 pixels. Three buttons of 80 take 250, so in a box 320 wide
    // they start at 35, 120 and 205; a single button starts at 120.
    const int x1 = (box.width() - n * bw - 5 * (n - 1)) / 2;
    for (int i = 0; i < n; ++i) {
      const CGdiplusBtn* b = box.Button(c.buttons[i]);
      EXPECT_EQ(b->pos(), QPoint(x1 + i * (bw + 5), box.height() - bh - 20)) << c.type << " " << c.buttons[i];
      EXPECT_EQ(b->size(), QSize(80, 24));
    }
  }
}

TEST_F(MessageBox, ResultsOfTheButtons) {
  // The rows cover each button of the four sets that have buttons.
  struct Case {
    int type, click;
  } cases[] = {{0, 1}, {1, 1}, {1, 2}, {3, 6}, {3, 7}, {3, 2}, {4, 6}, {4, 7}};
  for (const auto& c : cases) {
    CMessageBox box(QStringLiteral("Question?"), c.type);
    const int result = Run(box, [&](CMessageBox& b) { QTest::mouseClick(b.Button(c.click), Qt::LeftButton); });
    EXPECT_EQ(result, c.click) << c.type;
  }
}

TEST_F(MessageBox, EscapeClosesOnlyBoxesWithCancelOrWithoutButtons) {
  // Types 1 and 3 hold Cancel and type 2 has no buttons, so Escape ends them with 2. Types 0 and 4
  // must ignore the key; their results 1 and 7 come from the fallback click in the callback, and a
  // 2 there would mean that Escape had closed the box.
  struct Case {
    int type, result;
  } cases[] = {{1, 2}, {3, 2}, {0, 1}, {4, 7}, {2, 2}};
  for (const auto& c : cases) {
    CMessageBox box(QStringLiteral("Question?"), c.type);
    const int result = Run(box, [&](CMessageBox& b) {
      QTest::keyClick(&b, Qt::Key_Escape);
      // A box that ignored Escape is still open: end it with its last button.
      if (b.isVisible()) QTest::mouseClick(b.Button(c.type == 0 ? 1 : 7), Qt::LeftButton);
    });
    EXPECT_EQ(result, c.result) << c.type;
  }
}

TEST_F(MessageBox, ReturnPressesTheFirstButtonOfTheSet) {
  struct Case {
    int type, result;
  } cases[] = {{0, 1}, {1, 1}, {3, 6}, {4, 6}};
  // Qt gives the main Return key and the keypad's Enter different codes, so each set is tried with
  // both.
  for (const auto& c : cases)
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      CMessageBox box(QStringLiteral("Question?"), c.type);
      const int result = Run(box, [&](CMessageBox& b) { QTest::keyClick(&b, key); });
      EXPECT_EQ(result, c.result) << c.type;
    }
}

TEST_F(MessageBox, KeptInsideTheWorkArea) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  QWidget owner;
  // The owner starts 40 pixels above the area's last row and is 100 high, so it ends 59 pixels
  // below it. A box centred on it would hang out of the area too.
  owner.setGeometry(area.center().x() - 100, area.bottom() - 40, 200, 100);  // reaches below the area
  owner.show();
  CMessageBox box(QStringLiteral("Near the bottom"), CMessageBox::MB_OK);
  box.Prepare(&owner);
  // The bottoms must match exactly: the box moves up only as far as needed, and its horizontal
  // centre stays on the owner.
  EXPECT_EQ(box.geometry().bottom(), area.bottom()) << "moved up into the work area";
  EXPECT_EQ(box.geometry().center().x(), owner.frameGeometry().center().x());

  // Near the left edge: moved right into the area.
  owner.move(area.left(), owner.y());
  CMessageBox left(QStringLiteral("Near the left"), CMessageBox::MB_OK);
  left.Prepare(&owner);
  EXPECT_EQ(left.geometry().left(), area.left());

  // A hidden owner: centred on the work area.
  owner.hide();
  CMessageBox centred(QStringLiteral("Centred"), CMessageBox::MB_OK);
  centred.Prepare(&owner);
  // One pixel of tolerance covers the rounding when an odd and an even size are halved.
  EXPECT_LE(std::abs(centred.geometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(centred.geometry().center().y() - area.center().y()), 1);
}

TEST_F(MessageBox, WithoutAParentOverTheActiveWindow) {
  QWidget active;
  active.setGeometry(60, 50, 500, 400);
  active.show();
  active.activateWindow();
  QApplication::setActiveWindow(&active);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
  QPoint centre;
  // ShowMessageBox creates its box itself and blocks, so this callback is queued first and finds
  // the box as the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<CMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Read before the click, because the click ends the box.
    centre = box->geometry().center();
    QTest::mouseClick(box->Button(6), Qt::LeftButton);
  });
  EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("Quit?"), QStringLiteral("caption"), CMessageBox::MB_YESNO), 6);
  EXPECT_EQ(centre, active.frameGeometry().center());
}

// The screenshot: the box of an OK/Cancel question on a screen of its own.
TEST_F(MessageBox, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of MessageBox.Screenshot";
  CMessageBox box(QStringLiteral("Save the export?"), CMessageBox::MB_OKCANCEL);
  box.Prepare(nullptr);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // qWait keeps handling events, so outstanding paints can be done before the parent is told to
  // take its picture.
  QTest::qWait(300);
  const QRect g = box.geometry();
  const QPoint button = box.Button(1)->geometry().topLeft();
  // Must be printed before "ready", since the parent looks for this line as soon as it sees that
  // one. The button's position is relative to the box.
  testxvfb::SceneLine("geometry " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
                      std::to_string(g.width()) + " " + std::to_string(g.height()) + " " +
                      std::to_string(button.x()) + " " + std::to_string(button.y()));
  testxvfb::SceneLine("ready");
  // Events are still handled while waiting, so the window can repaint until the parent is done.
  testxvfb::WaitForRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

TEST_F(MessageBox, Screenshot) {
  testxvfb::CXvfb server(800, 600);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("MessageBox.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  int x = 0, y = 0, w = 0, h = 0, bx = 0, by = 0;
  // The order of the six numbers must match the line that Scene prints.
  ASSERT_EQ(std::sscanf(scene.LastLine("geometry ").c_str(), "%d %d %d %d %d %d", &x, &y, &w, &h, &bx, &by), 6);
  const std::string file = (std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "messagebox.png").string();
  ASSERT_TRUE(server.Screenshot(file));
  // The child is ended only after the screenshot, as its window has to be on the screen until
  // then.
  EXPECT_EQ(scene.Finish(), 0);
  const QImage shot(QString::fromStdString(file));
  ASSERT_EQ(shot.size(), QSize(800, 600));
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + 5, y + 5)), "64,64,64") << "background";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x, y + h / 2)), "143,143,136") << "border";
  // The last pixel of the box is at x + w - 1 and y + h - 1; one further would already be outside.
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + w - 1, y + h - 1)), "143,143,136");
  // The three button checks add the box's origin to the button's offset. The corner shows the
  // box's own 64,64,64 because the button's mask leaves that pixel out.
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + bx + 10, y + by + 1)), "48,48,48") << "button background";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + bx, y + by)), "64,64,64") << "button corner cut away";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + bx + 4, y + by + 12)), "88,88,88") << "button face";
}
