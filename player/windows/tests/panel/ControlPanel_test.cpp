// The control-panel view offscreen, over a real model, clock and the tree's UI resource pack:
// tick units and seeks, button visibility and the print button by status, pausing while the
// thumb is held, the speed group, span clamping, the status texts, disabling and the date text.
#include "windows/CViewPlayerControlPanel.h"

#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "widgets/CGdiplusBtn.h"
#include "base/CResourceText.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using Panel = CViewPlayerControlPanel;

// 2024-01-10 10:00:00 in Tokyo.
constexpr std::int64_t kStart = 1704848400;

// Counts the speed change calls. An instance that lives in a test body has to be removed from the
// speed holder before it goes out of scope, because the holder belongs to the fixture and outlives
// it.
class CSpeedCount : public CPlayerSpeed::IPlayerSpeedListener {
 public:
  void OnSpeedChanged() override { ++changes; }
  int changes = 0;
};

class CPrintCount : public Panel::IViewPlayerControlPanelListener {
 public:
  void OnPrint() override { ++prints; }
  int prints = 0;
};

// One real panel per test, wired to the fixture's own status, speed and clock. Tests drive it from
// both ends: through the model, status or clock, and through mouse events on its controls. They
// then read the result off the controls.
class ControlPanelTest : public testing::Test {
 public:
  // The zone has to be set before a local time is formatted: the expected texts such as "10:00:00"
  // for kStart hold for Tokyo alone. tzset makes the C library take up the changed variable.
  static void SetUpTestSuite() {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    const auto module = std::filesystem::path(KESTRA_OUT_DIR) / "UiResources.so";
    ASSERT_EQ(platform::ComRegisterModule(module), S_OK);
    CResourceText::GetInstance()->Unload();
  }

  // The x20 offer is switched on before the panel gets its model. The stop status is set after the
  // panel is shown, and the pump then lets the panel settle, so each test starts from a stopped
  // panel whose controls have yet to be enabled.
  void SetUp() override {
    // The clock follows a speed holder of its own, so that a test can make it run at another
    // speed than the one chosen.
    clock.Attach(&clockSpeed, &status);
    model = boost::make_shared<CModelPlayerControlPanel>(&status, &speed, &clock);
    model->SetSecondFlag(true);
    panel = std::make_unique<Panel>();
    panel->SetModel(model);
    panel->SetListener(&prints);
    panel->resize(800, 64);
    panel->show();
    status.SetStatus(CPlayerStatus::kStop);
    Pump();
  }
  // The panel is destroyed here, while the model, the status, the clock and the print listener it
  // was given still exist.
  void TearDown() override { panel.reset(); }

  // Handling one event can post another, so a single pass might leave work behind. Five passes
  // cover short chains and still end if something keeps posting.
  static void Pump() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  void SetRange(std::int64_t start, std::int64_t end) {
    model->SetRange(start, end);
    Pump();
  }
  void Enable() {
    panel->EnableControls(true);
    Pump();
  }
  QString Text(int id) const { return panel->Text(id)->text(); }
  // Expected texts come from the same resource pack as the panel's, so the tests compare ids and
  // not hard-coded wording.
  static QString Ui(int id) { return QString::fromStdWString(CResourceText::GetInstance()->GetText(id)); }
  // isVisibleTo asks whether the control would show if the panel did, so the answer depends on the
  // button's own hidden flag and not on the state of the offscreen window.
  bool Visible(int id) const { return panel->Control(id)->isVisibleTo(panel.get()); }

  // The model and the clock are handed the addresses of these objects, and the panel is handed
  // that of prints. Members are destroyed in reverse order, so the holders stay declared ahead of
  // their users. speed is the chosen speed, clockSpeed the one the clock runs at.
  CPlayerSpeed speed, clockSpeed;
  CPlayerStatus status;
  CPlayTime clock;
  boost::shared_ptr<CModelPlayerControlPanel> model;
  CPrintCount prints;
  std::unique_ptr<Panel> panel;
};

TEST_F(ControlPanelTest, TickUnitsAndStepsFollowTheRangeLength) {
  // The cases sit on both sides of each change of unit: 1859 s still uses 100 ms and 1860 s uses
  // 1000 ms; 21599 s still uses 1000 ms and 21600 s uses 5000 ms. Steps are length divided by
  // unit, for example 21600 s / 5 s = 4320.
  struct {
    std::int64_t seconds;
    unsigned unit;
    int steps;
  } const cases[] = {
      {30 * 60 + 59, 100, 18590},
      {31 * 60, 1000, 1860},
      {6 * 3600 - 1, 1000, 21599},
      {6 * 3600, 5000, 4320},
      {300, 100, 3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Panel::TickUnit(c.seconds), c.unit) << c.seconds;
    SetRange(kStart, kStart + c.seconds);
    EXPECT_EQ(panel->GetTickUnit(), c.unit) << c.seconds;
    EXPECT_EQ(panel->TrackBar()->GetUnit(), c.unit) << c.seconds;
    EXPECT_EQ(panel->TrackBar()->minimum(), 0);
    // Positions count from zero, so the last one is one less than the number of steps: 3000 steps
    // end at 2999.
    EXPECT_EQ(panel->TrackBar()->maximum(), c.steps - 1) << c.seconds;
  }
  // These texts belong to the last case, 300 s from 10:00:00, so that row has to stay last.
  EXPECT_EQ(Text(Panel::kRangeStartText), "10:00:00");
  EXPECT_EQ(Text(Panel::kRangeEndText), "10:05:00");
}

TEST_F(ControlPanelTest, ASeekSetsTheClockAndTheThumbFollowsTheClock) {
  Enable();
  struct {
    std::int64_t length;  // of the range: chooses the unit
    int position;
    int seconds;
    int microseconds;
  } const cases[] = {
      {300, 1234, 123, 400000},       // 100 ms steps
      {300, 9, 0, 900000},
      {3600, 1234, 1234, 0},          // 1000 ms steps
      {7 * 3600, 1234, 6170, 0},      // 5000 ms steps
  };
  for (const auto& c : cases) {
    SetRange(kStart, kStart + c.length);
    const unsigned unit = panel->GetTickUnit();
    // The offset is position times unit, split into seconds and microseconds: 1234 x 100 ms =
    // 123.4 s gives 123 and 400000, while 1234 x 5000 ms gives 6170 and 0.
    const PlayTimeValue offset = Panel::SeekOffset(c.position, unit);
    EXPECT_EQ(offset.seconds, c.seconds) << c.position;
    EXPECT_EQ(offset.microseconds, c.microseconds) << c.position;
    // The user moves the thumb: the clock goes there.
    panel->TrackBar()->setValue(c.position);
    const PlayTimeValue now = clock.GetTime();
    EXPECT_EQ(now.seconds, kStart + c.seconds) << c.position;
    EXPECT_EQ(now.microseconds, c.microseconds) << c.position;
    // The clock moves: the next refresh tick puts the thumb there.
    clock.MoveTime(int(kStart + c.seconds / 2), 0);
    panel->RequestRefresh();
    EXPECT_EQ(panel->TrackBar()->value(), Panel::ThumbPosition(c.seconds / 2, 0, unit)) << c.position;
  }
  // Positions round down: 12.345678 s is 123 whole steps of 100 ms, 12.999999 s is 12 steps of 1
  // s, and 12 s is 2 steps of 5 s.
  EXPECT_EQ(Panel::ThumbPosition(12, 345678, 100), 123);
  EXPECT_EQ(Panel::ThumbPosition(12, 999999, 1000), 12);
  EXPECT_EQ(Panel::ThumbPosition(12, 0, 5000), 2);
}

TEST_F(ControlPanelTest, ButtonsAndThePrintButtonFollowTheStatus) {
  Enable();
  struct {
    int status;
    bool play, pause, reversePlay, reversePause, print;
  } const cases[] = {
      {CPlayerStatus::kPlay, false, true, true, false, false},
      {CPlayerStatus::kReversePlay, true, false, false, true, false},
      {CPlayerStatus::kPause, true, false, true, false, true},
      {CPlayerStatus::kReversePause, true, false, true, false, true},
      {CPlayerStatus::kStop, true, false, true, false, true},
      {CPlayerStatus::kNone, true, false, true, false, false},  // others: buttons as they were
  };
  // Row order matters. kNone leaves the four play and pause buttons alone, so its expected values
  // are those of the kStop row before it; just the print button changes.
  for (const auto& c : cases) {
    status.SetStatus(c.status);
    Pump();
    EXPECT_EQ(Visible(Panel::kPlay), c.play) << c.status;
    EXPECT_EQ(Visible(Panel::kPause), c.pause) << c.status;
    EXPECT_EQ(Visible(Panel::kReversePlay), c.reversePlay) << c.status;
    EXPECT_EQ(Visible(Panel::kReversePause), c.reversePause) << c.status;
    EXPECT_EQ(panel->Control(Panel::kPrint)->isEnabled(), c.print) << c.status;
  }
  // The buttons' commands.
  struct {
    int id;
    int status;
  } const commands[] = {{Panel::kPlay, 1}, {Panel::kPause, 3}, {Panel::kReversePlay, 2},
                        {Panel::kReversePause, 4}, {Panel::kStop, 0}};
  // Each click has to reveal the next button, so the order is fixed. Play is visible after kNone;
  // playing shows pause, pausing shows reverse play, and reverse play shows reverse pause. The
  // last click stops, which enables print for the check below.
  for (const auto& c : commands) {
    Pump();
    auto* button = static_cast<QAbstractButton*>(panel->Control(c.id));
    ASSERT_TRUE(button->isVisibleTo(panel.get())) << c.id;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(status.GetStatus(), c.status) << c.id;
  }
  // Print: only the listener hears of it, and only while stopped or paused.
  Pump();
  QTest::mouseClick(static_cast<QAbstractButton*>(panel->Control(Panel::kPrint)), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(prints.prints, 1);
  // The status is still stop here, which would allow printing, so this shows that disabling the
  // panel outweighs the status.
  panel->EnableControls(false);
  EXPECT_FALSE(panel->Control(Panel::kPrint)->isEnabled());
}

// A running direction turns into its own pause while the button is down, so a release can bring
// back forward or reverse play. Stop and pause have nothing to hold and stay as they are.
TEST_F(ControlPanelTest, HoldingTheThumbPausesAndReleasingRestores) {
  Enable();
  SetRange(kStart, kStart + 300);
  QWidget* bar = panel->TrackBar();
  const QPoint middle(bar->width() / 2, bar->height() / 2);
  struct {
    int before, held;
  } const cases[] = {{CPlayerStatus::kPlay, CPlayerStatus::kPause},
                     {CPlayerStatus::kReversePlay, CPlayerStatus::kReversePause},
                     {CPlayerStatus::kStop, CPlayerStatus::kStop},
                     {CPlayerStatus::kPause, CPlayerStatus::kPause}};
  for (const auto& c : cases) {
    status.SetStatus(c.before);
    QTest::mousePress(bar, Qt::LeftButton, {}, middle);
    EXPECT_EQ(status.GetStatus(), c.held) << c.before;
    QTest::mouseRelease(bar, Qt::LeftButton, {}, middle);
    EXPECT_EQ(status.GetStatus(), c.before) << c.before;
  }
}

TEST_F(ControlPanelTest, ThePressedSpeedButtonSwallowsItsClick) {
  Enable();
  CSpeedCount count;
  speed.AddListener(&count);
  auto* x1 = static_cast<CGdiplusBtn*>(panel->Control(Panel::kSpeed1));
  auto* x2 = static_cast<CGdiplusBtn*>(panel->Control(Panel::kSpeed2));
  auto* x20 = static_cast<CGdiplusBtn*>(panel->Control(Panel::kSpeed20));
  // x1 is the speed chosen at the start. Clicking it again must notify nobody, must not pop the
  // button out, and must not leave it drawn as held down.
  ASSERT_TRUE(x1->GetState());
  QTest::mouseClick(x1, Qt::LeftButton, {}, QPoint(11, 9));
  EXPECT_EQ(count.changes, 0);
  EXPECT_TRUE(x1->GetState());
  EXPECT_FALSE(x1->isDown());

  QTest::mouseClick(x2, Qt::LeftButton, {}, QPoint(11, 9));
  EXPECT_EQ(speed.GetSpeed(), 2.0);
  EXPECT_TRUE(x2->GetState());
  EXPECT_FALSE(x1->GetState());

  ASSERT_TRUE(x20->isVisibleTo(panel.get()));
  ASSERT_TRUE(x20->isEnabled());
  QTest::mouseClick(x20, Qt::LeftButton, {}, QPoint(11, 9));
  EXPECT_EQ(speed.GetSpeed(), 20.0);
  EXPECT_FALSE(x2->GetState());
  // Two changes, for x2 and x20; the click on the already chosen x1 added none.
  EXPECT_EQ(count.changes, 2);
  // A speed set elsewhere presses its button.
  speed.SetSpeed(0.5);
  EXPECT_TRUE(static_cast<CGdiplusBtn*>(panel->Control(Panel::kSpeedHalf))->GetState());
  // count is a local of this test, so it has to leave the listener list before the function
  // returns.
  speed.RemoveListener(&count);
}

TEST_F(ControlPanelTest, SpansAreClampedToTheRangeAndTheBar) {
  Enable();
  SetRange(kStart, kStart + 300);  // 3000 steps
  // At 100 ms a second is 10 steps, so the span from 10 s to 20 s becomes 100 to 200. An end at
  // 400 s would be step 4000 and is cut to 2999. A span wholly outside the range is kept as a
  // single point at the nearer end.
  const int last = 2999;
  struct {
    const char* what;
    TimeSpan64 span;
    std::map<int, int> first;
    std::map<int, int> second;
  } const cases[] = {
      {"over the whole range", {kStart - 100, kStart + 400}, {{0, last}}, {{0, last}}},
      {"inside", {kStart + 10, kStart + 20}, {{100, 200}}, {{100, 200}}},
      {"after the range", {kStart + 500, kStart + 600}, {{last, last}}, {{last, last}}},
      {"before the range", {kStart - 600, kStart - 500}, {{0, 0}}, {{0, 0}}},
  };
  for (const auto& c : cases) {
    SetRange(kStart, kStart + 300);  // empties both lists and maps
    // The same span goes into both of the model's lists, since Spans and Spans2 are filled
    // separately and each has to clamp.
    model->AddDownloadedRange(c.span.start, c.span.end, true);
    model->SetDownloadedRange2(c.span.start, c.span.end, true);
    Pump();
    EXPECT_EQ(panel->Spans(), c.first) << c.what;
    EXPECT_EQ(panel->Spans2(), c.second) << c.what;
  }
}

TEST_F(ControlPanelTest, StatusTextsBusyAndThePlayFormAtAnotherClockSpeed) {
  Enable();
  struct {
    int status;
    int id;
  } const cases[] = {{CPlayerStatus::kStop, 106073}, {CPlayerStatus::kPause, 106072},
                     {CPlayerStatus::kReversePause, 106072}, {CPlayerStatus::kPlay, 106071},
                     {CPlayerStatus::kReversePlay, 106071}};
  for (const auto& c : cases) {
    status.SetStatus(c.status);
    Pump();
    EXPECT_EQ(Text(Panel::kStatusText), Ui(c.id)) << c.status;
    // Busy takes the place of whichever status text is shown. The next round's first check needs
    // it switched off again.
    model->SetBusy(true);
    Pump();
    EXPECT_EQ(Text(Panel::kStatusText), Ui(106070)) << c.status;
    model->SetBusy(false);
    Pump();
  }
  // The clock runs at 5 while x1 is chosen: "%s（×%g で再生中）" with the play text and 5.
  status.SetStatus(CPlayerStatus::kPlay);
  clockSpeed.SetSpeed(5.0);
  // Busy is already off. The call is repeated after the speed change and before the text is read,
  // so the test does not rely on the clock speed announcing itself.
  model->SetBusy(false);
  Pump();
  EXPECT_EQ(Text(Panel::kStatusText), Ui(106071) + QString::fromStdWString(L"（×5 で再生中）"));
  clockSpeed.SetSpeed(0.5);
  model->SetBusy(false);
  Pump();
  EXPECT_EQ(Text(Panel::kStatusText), Ui(106071) + QString::fromStdWString(L"（×0.5 で再生中）"));
  // A play form of a damaged pack is shown as it stands, never used as a printf format.
  EXPECT_EQ(Panel::StatusText(L"再生中", L"%s%n%s", 5.0), L"%s%n%s");
  EXPECT_EQ(Panel::StatusText(L"再生中", L"（×%g）", 5.0), L"（×%g）");
  EXPECT_EQ(Panel::StatusText(L"再生中", L"%s ×%g ×%g", 5.0), L"%s ×%g ×%g");
  EXPECT_EQ(Panel::StatusText(L"再生中", std::nullopt, 5.0), L"再生中");
}

TEST_F(ControlPanelTest, DisablingEmptiesTheTextsAndPutsTheThumbAtZero) {
  Enable();
  SetRange(kStart, kStart + 300);
  model->AddDownloadedRange(kStart, kStart + 100, true);
  model->SetDownloadedRange2(kStart, kStart + 100, true);
  clock.MoveTime(int(kStart + 100), 0);
  panel->RequestRefresh();
  Pump();
  // These checks show that there is something to clear; without them the emptiness checks after
  // disabling could pass on a panel that never showed anything.
  ASSERT_FALSE(Text(Panel::kDateTimeText).isEmpty());
  ASSERT_FALSE(Text(Panel::kStatusText).isEmpty());
  ASSERT_NE(panel->TrackBar()->value(), 0);
  ASSERT_FALSE(panel->Spans().empty());

  panel->EnableControls(false);
  Pump();
  for (int id : {Panel::kDateTimeText, Panel::kStatusText, Panel::kRangeStartText, Panel::kRangeEndText})
    EXPECT_TRUE(Text(id).isEmpty()) << id;
  EXPECT_EQ(panel->TrackBar()->value(), 0);
  EXPECT_TRUE(panel->Spans().empty());
  EXPECT_TRUE(panel->Spans2().empty());
  for (int id : {Panel::kTrackBar, Panel::kPlay, Panel::kReversePlay, Panel::kStop, Panel::kSpeed1, Panel::kSpeed20,
                 Panel::kPrint, Panel::kStatusText})
    EXPECT_FALSE(panel->Control(id)->isEnabled()) << id;
  // A disabled panel neither seeks nor writes the date.
  panel->RequestRefresh();
  EXPECT_TRUE(Text(Panel::kDateTimeText).isEmpty());
  // Without the x20 offer its button stays disabled and hidden.
  model->SetSecondFlag(false);
  // Qt sends a resize event just when the size differs, so one more pixel of width makes the panel
  // lay itself out again with the x20 button gone.
  panel->resize(801, 64);
  Enable();
  EXPECT_FALSE(panel->Control(Panel::kSpeed20)->isEnabled());
  EXPECT_FALSE(Visible(Panel::kSpeed20));
  // The bar moves left by one 23-pixel button slot, from 227 with the x20 button to 204 without
  // it.
  EXPECT_EQ(panel->TrackBar()->x(), 171 + 23 + 10);
}

TEST_F(ControlPanelTest, TheDateTextIsRewrittenOnlyOnANewSecond) {
  Enable();
  SetRange(kStart, kStart + 300);
  clock.MoveTime(int(kStart + 61), 100000);
  panel->RequestRefresh();
  const QString date = QString::fromStdWString(CResourceText::GetInstance()->FormatDateText(106014, 2024, 1, 10));
  ASSERT_FALSE(date.isEmpty());
  EXPECT_EQ(Text(Panel::kDateTimeText), date + " 10:01:01");
  // The marker reveals a rewrite: it survives the move from 61.1 s to 61.9 s, which is the same
  // second, and is replaced at 62 s.
  panel->Text(Panel::kDateTimeText)->setText("marked");
  clock.MoveTime(int(kStart + 61), 900000);
  panel->RequestRefresh();
  EXPECT_EQ(Text(Panel::kDateTimeText), "marked");
  clock.MoveTime(int(kStart + 62), 0);
  panel->RequestRefresh();
  EXPECT_EQ(Text(Panel::kDateTimeText), date + " 10:01:02");
}

// The columns of an image that hold the date text's green (anti-aliased edges included).
std::pair<int, int> GreenColumns(const QImage& image) {
  // The start values are crossed on purpose: an image without green returns last = -1, below
  // first, which callers test before they compute a width.
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The text colour (153, 202, 50) has green 152 above blue, and the grey background has a
      // difference of 0. An edge pixel therefore counts once the text covers a little over a
      // quarter of it. Requiring more green than red keeps out reddish and neutral pixels.
      if (c.green() - c.blue() > 40 && c.green() > c.red()) first = std::min(first, x), last = std::max(last, x);
    }
  return {first, last};
}

// The whole date and time is drawn inside the panel, at 800 pixels and at a 4K width: the
// panel's picture holds as many columns of the text's green as the text drawn on its own.
TEST_F(ControlPanelTest, TheDateTextIsDrawnWhole) {
  Enable();
  SetRange(kStart, kStart + 300);
  clock.MoveTime(int(kStart + 3600 * 13 + 58 * 60 + 58), 0);  // 23:58:58: wide digits
  panel->RequestRefresh();
  QLabel* label = panel->Text(Panel::kDateTimeText);
  ASSERT_TRUE(label->text().endsWith("23:58:58")) << label->text().toStdString();

  // The reference picture uses the label's own font on a plain grey, wide enough that nothing is
  // cut, so its green width is what the panel has to reach.
  QImage alone(1000, 40, QImage::Format_RGB32);
  alone.fill(QColor(68, 68, 68));
  {
    QPainter painter(&alone);
    painter.setFont(label->font());
    painter.setPen(QColor(153, 202, 50));
    painter.drawText(QPoint(10, 25), label->text());
  }
  const auto [aloneFirst, aloneLast] = GreenColumns(alone);
  ASSERT_GT(aloneLast, aloneFirst);
  const int textWidth = aloneLast - aloneFirst + 1;

  for (int width : {800, 3840}) {
    SCOPED_TRACE(testing::Message() << "panel width " << width);
    panel->resize(width, 64);
    Pump();
    const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect box = label->geometry();
    ASSERT_LE(box.bottom(), shot.height() - 1);
    // The picture is cut at the label's left edge, which keeps out green further left. The columns
    // found are relative to that edge, so box.left() is added back below.
    const auto [first, last] = GreenColumns(shot.copy(box.left(), 0, shot.width() - box.left(), shot.height()));
    ASSERT_GE(last, first) << "no date text drawn";
    // One column of slack allows for edge pixels that fall differently at another drawing
    // position.
    EXPECT_GE(last - first + 1, textWidth - 1) << "the text is cut off at " << box.width() << " pixels";
    EXPECT_LT(box.left() + last, width);
  }
}

TEST_F(ControlPanelTest, LayoutPlacesTheTrackBarAfterTheSpeedButtons) {
  panel->resize(700, 64);
  Pump();
  // The bar starts at 227 and leaves 30 pixels on the right: 700 - 227 - 30 = 443 wide, ending at
  // 670. The range end text ends there too, 612 + 58 = 670.
  EXPECT_EQ(panel->TrackBar()->geometry(), QRect(227, 13, 700 - 227 - 30, 31));
  QWidget* print = panel->Control(Panel::kPrint);
  EXPECT_EQ(print->x() + print->width(), 700 - 2);
  EXPECT_EQ(print->y(), print->height());
  const QRect date = panel->Text(Panel::kDateTimeText)->geometry();
  // QRect::right() is left + width - 1, so 699 means flush with the edge of a 700-pixel panel.
  EXPECT_EQ(date.right(), 699);
  EXPECT_EQ(date.top(), print->height() + 22);
  EXPECT_EQ(date.height(), 20);
  EXPECT_GE(date.width(), 100);
  const QRect statusText = panel->Text(Panel::kStatusText)->geometry();
  EXPECT_LT(statusText.right(), date.left()) << "the status text runs under the date";
  EXPECT_EQ(panel->Text(Panel::kRangeStartText)->geometry(), QRect(232, 1, 58, 12));
  EXPECT_EQ(panel->Text(Panel::kRangeEndText)->geometry(), QRect(612, 1, 58, 12));
  // Every button has its four pictures and its tool tip.
  for (int id : {Panel::kPlay, Panel::kPause, Panel::kReversePlay, Panel::kReversePause, Panel::kStop, Panel::kPrint,
                 Panel::kSpeedHalf, Panel::kSpeed1, Panel::kSpeed2, Panel::kSpeed5, Panel::kSpeed20}) {
    auto* button = static_cast<CGdiplusBtn*>(panel->Control(id));
    for (int state = 0; state < 4; ++state) EXPECT_FALSE(button->Image(CGdiplusBtn::State(state)).isNull()) << id;
    EXPECT_FALSE(button->toolTip().isEmpty()) << id;
    EXPECT_EQ(button->GetBitmapButtonExtendedStyle(), 9u) << id;
  }
  EXPECT_EQ(panel->Control(Panel::kPlay)->size(), QSize(27, 27));
  // With a width of 22 and a slot of 23, the x5 button at 171 puts the x20 button at 194, which is
  // why the bar's start depends on whether x20 is offered.
  EXPECT_EQ(panel->Control(Panel::kSpeed5)->geometry(), QRect(171, 13, 22, 18));
  EXPECT_EQ(panel->Text(Panel::kStatusText)->font().pointSize(), 8);
  EXPECT_TRUE(panel->Text(Panel::kStatusText)->font().bold());
}

}  // namespace
