/*
 * Shows the playback buttons, track bar and texts of a player and keeps them in step with a shared
 * model. Button clicks and thumb moves go to the model; its notifications are posted to the
 * panel's own queue and handled later in OnMessage, apart from a speed change, which is applied at
 * once. Track bar positions are steps whose length, m_tickUnit in milliseconds, is chosen in
 * HandleRangeChanged and used by every conversion between time and position, so a new range has to
 * be handled before its spans. RequestRefresh has to be called repeatedly from outside to move the
 * thumb and the clock text.
 */
#include "windows/CViewPlayerControlPanel.h"

#include "windows/CHookBtn.h"
#include "windows/PlayerImages.h"
#include "platform/clock.h"
#include "widgets/CGdiplusBtn.h"
#include "base/CResourceText.h"
#include "widgets/CToggleGroup.h"
#include "base/UiTextFormat.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <ctime>

namespace {

const QColor kPanelColour(68, 68, 68);
const QColor kDateTimeColour(153, 202, 50);
const QColor kSpanColour(168, 207, 208);

constexpr int kTextIdPlayForm = 105284;
constexpr int kTextIdDatePicture = 106014;
constexpr int kTextIdBusy = 106070;
constexpr int kTextIdPlaying = 106071;
constexpr int kTextIdPaused = 106072;
constexpr int kTextIdStopped = 106073;

// Bitmap-button extended style of every panel button: hover and auto-size.
constexpr unsigned kButtonStyle = CGdiplusBtn::BMPBTN_HOVER | CGdiplusBtn::BMPBTN_AUTOSIZE;

// An empty result means that there is no text for the id, which callers treat differently from a
// text that is empty.
std::optional<std::wstring> UiText(int id) {
  std::wstring text;
  if (!CResourceText::GetInstance()->GetText(text, id)) return std::nullopt;
  return text;
}

void SetToolTip(QWidget* control, int id) {
  if (const std::optional<std::wstring> text = UiText(id)) control->setToolTip(QString::fromStdWString(*text));
}

// "%02d:%02d:%02d" of t in local time; empty when t has no local form.
QString LocalClockText(std::int64_t t) {
  std::tm fields{};
  if (!platform::LocalTime64(t, &fields)) return {};
  return QString::asprintf("%02d:%02d:%02d", fields.tm_hour, fields.tm_min, fields.tm_sec);
}

}  // namespace

CViewPlayerControlPanel::CViewPlayerControlPanel(QWidget* parent) : QWidget(parent) {
  RegisterPlayerImages();
  m_messages = std::make_unique<platform::ui::CPostedMessages>(
      [this](const platform::ui::Message& message) { OnMessage(message); });
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);

  // The buttons: images (normal, pushed, hover, disabled), style, place, tool tip, background.
  struct ButtonSpec {
    int id;
    int images[4];
    int toolTip;
    QPoint at;
  };
  const auto setUp = [this](CGdiplusBtn* button, const ButtonSpec& spec) {
    button->SetImages(QStringLiteral("PNG"), spec.images[0], spec.images[1], spec.images[2], spec.images[3]);
    button->SetBitmapButtonExtendedStyle(kButtonStyle);
    button->move(spec.at);
    SetToolTip(button, spec.toolTip);
    // The transparent corners (black, alpha ignored) are cut away over the panel's grey.
    button->SetShapeRegion(qRgb(0, 0, 0), kPanelColour);
    button->setFocusPolicy(Qt::NoFocus);
    // Copied out because the lambda outlives the constructor's spec arrays; a captured reference
    // to spec would dangle by the first click.
    const int id = spec.id;
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
  };
  // Play and pause share one place, as do their reverse forms, so one of each pair has to be
  // hidden. The print button's place is a dummy, since Layout moves it to the right edge.
  const ButtonSpec plain[] = {
      {kReversePlay, {153, 154, 156, 155}, 106069, {5, 8}},  {kReversePause, {141, 142, 144, 143}, 106060, {5, 8}},
      {kPlay, {145, 146, 148, 147}, 106061, {34, 8}},        {kPause, {141, 142, 144, 143}, 106060, {34, 8}},
      {kStop, {157, 158, 160, 159}, 106062, {63, 8}},        {kPrint, {149, 150, 152, 151}, 106068, {0, 0}},
  };
  // Paired with the specs above by index, so both arrays must keep the same order and length.
  CGdiplusBtn** plainMembers[] = {&m_reversePlay, &m_reversePause, &m_play, &m_pause, &m_stop, &m_print};
  for (std::size_t i = 0; i < std::size(plain); ++i) {
    *plainMembers[i] = new CGdiplusBtn(kButtonStyle, this);
    setUp(*plainMembers[i], plain[i]);
  }
  const ButtonSpec speeds[] = {
      {kSpeedHalf, {101, 102, 104, 103}, 106063, {102, 13}}, {kSpeed1, {105, 106, 108, 107}, 106064, {125, 13}},
      {kSpeed2, {109, 110, 112, 111}, 106065, {148, 13}},    {kSpeed5, {113, 114, 116, 115}, 106066, {171, 13}},
      {kSpeed20, {161, 162, 164, 163}, 106067, {194, 13}},
  };
  CGdiplusBtnToggle** speedMembers[] = {&m_speedHalf, &m_speed1, &m_speed2, &m_speed5, &m_speed20};
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    *speedMembers[i] = new CGdiplusBtnToggle(kButtonStyle, this);
    setUp(*speedMembers[i], speeds[i]);
  }
  m_reversePause->hide();
  m_pause->hide();

  // The track bar.
  m_trackBar = new CKesMediaPlayerTrackBarCtrl(this);
  m_trackBar->setTickInterval(1);
  m_trackBar->setRange(0, 1);
  m_trackBar->SetLineColor(kSpanColour);
  m_trackBar->SetBackgroundColor(kPanelColour);
  m_trackBar->setGeometry(kDefaultTrackBarLeft, 13, m_trackBar->width(), 31);
  m_trackBar->setPageStep(0);
  m_trackBar->setFocusPolicy(Qt::NoFocus);
  m_trackBar->SetListener(this);
  // The slider emits valueChanged for moves made by code as well as by the user. The flag marks
  // the former, so that they do not turn into seeks.
  connect(m_trackBar, &QSlider::valueChanged, this, [this](int position) {
    if (!m_movingThumb) Seek(position);
  });

  // The texts, bold 8 points in the default face.
  m_textFont = font();
  m_textFont.setPointSize(8);
  m_textFont.setBold(true);
  QLabel** texts[] = {&m_dateTimeText, &m_statusText, &m_rangeStartText, &m_rangeEndText};
  for (QLabel** text : texts) {
    *text = new QLabel(this);
    (*text)->setFont(m_textFont);
    (*text)->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = (*text)->palette();
    palette.setColor(QPalette::WindowText, *text == m_dateTimeText ? kDateTimeColour : QColor(255, 255, 255));
    (*text)->setPalette(palette);
  }

  m_print->setEnabled(false);

  m_speedGroup = std::make_unique<CToggleGroup>(0);
  for (CGdiplusBtnToggle* speed : {m_speedHalf, m_speed1, m_speed2, m_speed5, m_speed20}) {
    m_speedGroup->Add(speed);
    new CHookBtn(speed, m_speedGroup.get());
  }
  m_speed1->SetState(true);

  // Set once all the children exist, because Layout then reads the place of the speed buttons
  // instead of using the default left edge.
  m_layoutReady = 1;
  Layout();
}

CViewPlayerControlPanel::~CViewPlayerControlPanel() {
  // The model is shared and may outlive the panel, so it must not keep a pointer to it.
  if (m_model) m_model->RemoveListener(this);
  m_messages.reset();  // nothing queued is handled any more
}

// Leaves the panel as if disabled until EnableControls is called: m_enabled is 0, which holds the
// print button off. The print listener is dropped too and must be set again after this call.
// Nothing is read from the new model's range or status here; that waits for its notifications.
void CViewPlayerControlPanel::SetModel(boost::shared_ptr<CModelPlayerControlPanel> model) {
  if (const std::optional<std::wstring> picture = UiText(kTextIdDatePicture)) m_datePicture = *picture;
  // Has to come before the pointer is replaced, or the old model would go on notifying this panel.
  if (m_model) m_model->RemoveListener(this);
  m_model = std::move(model);
  if (m_model) m_model->AddListener(this);
  m_trackBar->SetModel(m_model);
  m_listener = nullptr;
  m_enabled = 0;
  m_statusBeforeDrag = 0;
  m_tickUnit = 100;
  m_trackBar->SetUnit(m_tickUnit);
  Layout();
}

// Returns null for an id that names neither a control nor a text, through the fallback to Text.
QWidget* CViewPlayerControlPanel::Control(int id) const {
  switch (id) {
    case kSpeedHalf: return m_speedHalf;
    case kSpeed1: return m_speed1;
    case kSpeed2: return m_speed2;
    case kSpeed5: return m_speed5;
    case kSpeed20: return m_speed20;
    case kReversePlay: return m_reversePlay;
    case kPlay: return m_play;
    case kStop: return m_stop;
    case kReversePause: return m_reversePause;
    case kPause: return m_pause;
    case kPrint: return m_print;
    case kTrackBar: return m_trackBar;
    default: return Text(id);
  }
}

QLabel* CViewPlayerControlPanel::Text(int id) const {
  switch (id) {
    case kDateTimeText: return m_dateTimeText;
    case kStatusText: return m_statusText;
    case kRangeStartText: return m_rangeStartText;
    case kRangeEndText: return m_rangeEndText;
    default: return nullptr;
  }
}

// --- Model and track-bar notifications --------------------------------------------------------

void CViewPlayerControlPanel::OnSpeedChanged() {
  if (!m_model) return;
  const double speed = m_model->GetSpeed();
  // Comparing doubles exactly works here because 0.5, 1, 2, 5 and 20 all have exact binary forms
  // and are the very values OnCommand sets. Another speed leaves the buttons as they are.
  CGdiplusBtnToggle* button = speed == 0.5   ? m_speedHalf
                              : speed == 1.0 ? m_speed1
                              : speed == 2.0 ? m_speed2
                              : speed == 5.0 ? m_speed5
                              : speed == 20.0 ? m_speed20
                                              : nullptr;
  if (button != nullptr) button->SetState(true);
}

// These five post a message instead of working inside the model's call. The handlers read the
// model's state when they run, so several queued messages of one kind end in the same, current
// result.
void CViewPlayerControlPanel::OnStatusChanged() { m_messages->Handle().Post(kStatusChanged); }
void CViewPlayerControlPanel::OnRangeChanged() { m_messages->Handle().Post(kRangeChanged); }
void CViewPlayerControlPanel::OnDownloadedRangesChanged() { m_messages->Handle().Post(kSpansChanged); }
void CViewPlayerControlPanel::OnDownloadedRanges2Changed() { m_messages->Handle().Post(kSpans2Changed); }
void CViewPlayerControlPanel::OnBusyChanged() { m_messages->Handle().Post(kUpdateStatusText); }

// Holds playback while the thumb is dragged, keeping its direction, and remembers the status for
// OnEndDrag. A status that is already paused or stopped is left alone and is simply set again at
// the end.
void CViewPlayerControlPanel::OnBeginDrag() {
  if (!m_model) return;
  m_statusBeforeDrag = m_model->GetStatus();
  if (m_statusBeforeDrag == CPlayerStatus::kPlay) m_model->SetStatus(CPlayerStatus::kPause);
  if (m_statusBeforeDrag == CPlayerStatus::kReversePlay) m_model->SetStatus(CPlayerStatus::kReversePause);
}

void CViewPlayerControlPanel::OnEndDrag() {
  if (m_model) m_model->SetStatus(m_statusBeforeDrag);
}

void CViewPlayerControlPanel::OnMessage(const platform::ui::Message& message) {
  switch (message.number) {
    case kRangeChanged: HandleRangeChanged(); break;
    case kSpansChanged: HandleSpansChanged(); break;
    case kUpdateStatusText: HandleStatusText(); break;
    case kSpans2Changed: HandleSpans2Changed(); break;
    case kStatusChanged: HandleStatusChanged(); break;
    default: break;
  }
}

// Asks the model for the new state without touching the buttons; they are swapped in
// HandleStatusChanged once the model reports the change. Printing goes to the listener and works
// without a model.
void CViewPlayerControlPanel::OnCommand(int id) {
  if (id == kPrint) {
    if (m_listener != nullptr) m_listener->OnPrint();
    return;
  }
  if (!m_model) return;
  switch (id) {
    case kReversePlay: m_model->SetStatus(CPlayerStatus::kReversePlay); break;
    case kReversePause: m_model->SetStatus(CPlayerStatus::kReversePause); break;
    case kPlay: m_model->SetStatus(CPlayerStatus::kPlay); break;
    case kPause: m_model->SetStatus(CPlayerStatus::kPause); break;
    case kStop: m_model->SetStatus(CPlayerStatus::kStop); break;
    case kSpeedHalf: m_model->SetSpeed(0.5); break;
    case kSpeed1: m_model->SetSpeed(1.0); break;
    case kSpeed2: m_model->SetSpeed(2.0); break;
    case kSpeed5: m_model->SetSpeed(5.0); break;
    case kSpeed20: m_model->SetSpeed(20.0); break;
    default: break;
  }
}

// --- Messages ---------------------------------------------------------------------------------

void CViewPlayerControlPanel::HandleStatusChanged() {
  if (!m_model) return;
  const int status = m_model->GetStatus();
  // play, pause, reverse play, reverse pause
  switch (status) {
    // Each place offers what can be done next: during forward play that is pause in the one and
    // reverse play in the other.
    case CPlayerStatus::kPlay:
      m_play->hide(), m_pause->show(), m_reversePlay->show(), m_reversePause->hide();
      break;
    case CPlayerStatus::kReversePlay:
      m_play->show(), m_pause->hide(), m_reversePlay->hide(), m_reversePause->show();
      break;
    case CPlayerStatus::kStop:
    case CPlayerStatus::kPause:
    case CPlayerStatus::kReversePause:
      m_play->show(), m_pause->hide(), m_reversePlay->show(), m_reversePause->hide();
      break;
    default: break;
  }
  // Forgetting the last text makes the posted update write the label again even if the wording
  // comes out the same.
  m_lastStatusText.clear();
  m_messages->Handle().Post(kUpdateStatusText);
  UpdatePrintButton();
}

// Printing is offered while the panel is enabled and the picture stands still. The button is
// switched off first, so the early return leaves it disabled.
void CViewPlayerControlPanel::UpdatePrintButton() {
  m_print->setEnabled(false);
  if (!m_model || m_enabled == 0) return;
  const int status = m_model->GetStatus();
  if (status == CPlayerStatus::kStop || status == CPlayerStatus::kPause || status == CPlayerStatus::kReversePause)
    m_print->setEnabled(true);
}

// Picks the step length in milliseconds from the range's length, so that long ranges do not
// produce too many steps. The divisions round down: 1859 s is 30 full minutes and gives 100, 1860
// s gives 1000, and 21600 s, six hours, gives 5000.
unsigned CViewPlayerControlPanel::TickUnit(std::int64_t seconds) {
  if (seconds / 3600 >= 6) return 5000;
  if (seconds / 60 >= 31) return 1000;
  return 100;
}

// Expects a unit from TickUnit, as anything other than 100 and 1000 counts as five seconds.
// Example: 1859 s at 100 is 18590 steps, 21600 s at 5000 is 4320.
std::int64_t CViewPlayerControlPanel::StepCount(std::int64_t seconds, unsigned unit) {
  if (unit == 100) return seconds * 10;
  if (unit == 1000) return seconds;
  return seconds / 5;
}

// Turns a step into the time from the start of the range. At unit 100, position 125 is 12 s and 5
// tenths, so 500000 microseconds; at unit 5000, position 7 is 35 s.
PlayTimeValue CViewPlayerControlPanel::SeekOffset(int position, unsigned unit) {
  PlayTimeValue offset;
  if (unit < 1000) {
    const int perSecond = int(1000 / unit);
    offset.seconds = position / perSecond;
    offset.microseconds = (position % perSecond) * (1000 / perSecond) * 1000;
  } else {
    offset.seconds = position * int(unit / 1000);
  }
  return offset;
}

// The reverse of SeekOffset, rounding down to a whole step: 12 s and 570000 microseconds at unit
// 100 give 5 + 120 = 125. From unit 1000 on, the microseconds no longer count.
std::int64_t CViewPlayerControlPanel::ThumbPosition(std::int64_t offsetSeconds, int microseconds, unsigned unit) {
  if (unit < 1000) return microseconds / 1000 / std::int64_t(unit) + offsetSeconds * (1000 / unit);
  return offsetSeconds / (unit / 1000);
}

void CViewPlayerControlPanel::HandleRangeChanged() {
  if (!m_model) return;
  const TimeSpan64 range = m_model->GetRange();
  m_rangeStartText->setText(LocalClockText(range.start));
  m_rangeEndText->setText(LocalClockText(range.end));
  const std::int64_t d = range.end - range.start;
  m_tickUnit = TickUnit(d);
  const std::int64_t n = StepCount(d, m_tickUnit);
  m_trackBar->SetUnit(m_tickUnit);
  m_trackBar->setTickInterval(1);
  // A smaller range can push the current value down, and the slider then emits valueChanged;
  // without the flag that would seek the model.
  m_movingThumb = true;
  // Positions run from 0 to n - 1: a range of 60 s has 600 steps and a maximum of 599. An empty or
  // reversed range ends up as 0..0.
  m_trackBar->setRange(0, int(std::clamp<std::int64_t>(n - 1, 0, INT32_MAX)));
  m_movingThumb = false;
  // The stored spans are counted in steps from the old start and in the old unit, so they mean
  // nothing on the new scale. The next span messages fill them again.
  m_spans.clear();
  m_spans2.clear();
  m_trackBar->SetSpans(m_spans);
  m_trackBar->SetSpans2(m_spans2);
}

int CViewPlayerControlPanel::StepMax() const { return m_trackBar->maximum(); }

// Converts a time to a step and keeps it on the bar. Example: in a 60 s range at unit 100, a span
// ending with the range comes to 600 and is cut to 599. Needs m_tickUnit and the bar's maximum to
// belong to the same range as start.
int CViewPlayerControlPanel::ToStep(std::int64_t t, std::int64_t start) const {
  const std::int64_t step = m_tickUnit < 1000 ? (t - start) * (1000 / m_tickUnit) : (t - start) / (m_tickUnit / 1000);
  return int(std::clamp<std::int64_t>(step, 0, StepMax()));
}

void CViewPlayerControlPanel::HandleSpansChanged() {
  if (!m_model) return;
  const TimeSpan64 range = m_model->GetRange();
  for (const TimeSpan64& span : m_model->GetDownloadedRanges()) {
    const std::int64_t start = std::max(span.start, range.start);
    const std::int64_t end = std::min(span.end, range.end);
    // Keyed by the start step, so a span that has grown at its end replaces its earlier entry. The
    // map is not emptied here; entries from earlier messages stay until the range changes or the
    // panel is disabled.
    m_spans[ToStep(start, range.start)] = ToStep(end, range.start);
  }
  m_trackBar->SetSpans(m_spans);
}

void CViewPlayerControlPanel::HandleSpans2Changed() {
  if (!m_model) return;
  const TimeSpan64 range = m_model->GetRange();
  // Rebuilt from nothing each time, so spans that the model no longer reports disappear from the
  // bar.
  m_spans2.clear();
  for (const TimeSpan64& span : m_model->GetDownloadedRanges2())
    m_spans2[ToStep(span.start, range.start)] = ToStep(span.end, range.start);
  m_trackBar->SetSpans2(m_spans2);
}

// Without a form the plain text is used. If formatting fails, the form itself is shown with its
// placeholders instead of an empty label.
std::wstring CViewPlayerControlPanel::StatusText(const std::wstring& text, const std::optional<std::wstring>& playForm,
                                                 double clockSpeed) {
  if (!playForm) return text;
  if (std::optional<std::wstring> formatted = shell::FormatUiText(*playForm, {text, clockSpeed})) return *formatted;
  return *playForm;
}

void CViewPlayerControlPanel::HandleStatusText() {
  // An update can still be queued when the panel is disabled; this keeps it from writing text into
  // the label that was just cleared.
  if (!m_statusText->isEnabled()) {
    m_statusText->clear();
    m_lastStatusText.clear();
    return;
  }
  if (!m_model) return;
  int id = 0;
  if (m_model->IsBusy()) {
    id = kTextIdBusy;
  } else {
    switch (m_model->GetStatus()) {
      case CPlayerStatus::kStop: id = kTextIdStopped; break;
      case CPlayerStatus::kPause:
      case CPlayerStatus::kReversePause: id = kTextIdPaused; break;
      case CPlayerStatus::kPlay:
      case CPlayerStatus::kReversePlay: id = kTextIdPlaying; break;
      default: break;
    }
  }
  std::wstring result;
  if (id != 0) {
    const std::optional<std::wstring> text = UiText(id);
    if (!text) return;  // a missing text leaves the control as it is
    std::optional<std::wstring> playForm;
    // The form with the clock speed is used during play, in either direction, and then just when
    // that speed differs from the set one.
    if (id == kTextIdPlaying && m_model->GetSpeed() != m_model->GetClockSpeed()) {
      playForm = UiText(kTextIdPlayForm);
      if (!playForm) return;
    }
    result = StatusText(*text, playForm, m_model->GetClockSpeed());
  }
  // RequestRefresh posts this update again and again, so an unchanged text is not written twice.
  // The second half covers an empty result while the label still shows something:
  // HandleStatusChanged empties m_lastStatusText but not the label, and the label must then be
  // cleared.
  if (result == m_lastStatusText && !(result.empty() && !m_statusText->text().isEmpty())) return;
  m_statusText->setText(QString::fromStdWString(result));
  m_lastStatusText = result;
}

// --- Enable, paint, layout --------------------------------------------------------------------

void CViewPlayerControlPanel::EnableControls(bool enable) {
  // Set before HandleStatusChanged and UpdatePrintButton run, since the print button depends on
  // it.
  m_enabled = enable ? 1 : 0;
  if (enable) HandleStatusChanged();
  for (QWidget* control : std::initializer_list<QWidget*>{m_trackBar, m_reversePlay, m_reversePause, m_play, m_pause,
                                                          m_stop, m_speedHalf, m_speed1, m_speed2, m_speed5,
                                                          m_statusText})
    control->setEnabled(enable);
  // Kept out of the loop above because this button also needs the model's second flag, the same
  // flag by which Layout shows or hides it.
  m_speed20->setEnabled(enable && m_model && m_model->GetSecondFlag());
  UpdatePrintButton();
  if (!enable) {
    m_statusText->clear();
    m_lastStatusText.clear();
    m_rangeStartText->clear();
    m_rangeEndText->clear();
    m_dateTimeText->clear();
    m_spans.clear();
    m_spans2.clear();
    m_trackBar->SetSpans(m_spans);
    m_trackBar->SetSpans2(m_spans2);
    // Goes through SetThumb so that returning the bar to its start does not seek the model.
    SetThumb(0);
  }
}

void CViewPlayerControlPanel::SetThumb(int position) {
  if (m_trackBar->value() == position) return;  // nothing to move, nothing to redraw
  // Without the flag every refresh would seek to the start of the shown step: at unit 100,
  // playback at 12.57 s would be thrown back to 12.5 s.
  m_movingThumb = true;
  m_trackBar->setValue(position);  // redraws the bar
  m_movingThumb = false;
}

// Called for thumb moves that the panel did not make itself. The position counts from the start of
// the range, which is therefore added to reach the model's absolute time.
void CViewPlayerControlPanel::Seek(int position) {
  if (!m_model) return;
  const PlayTimeValue offset = SeekOffset(position, m_tickUnit);
  m_model->SetTime(int(m_model->GetRange().start + offset.seconds), offset.microseconds);
}

// Once per refresh tick: the date-time text when the clock second changed, the thumb when its
// step changed. Kept out of the paint handler: each of these repaints a child, and a repaint
// asked for from inside a paint comes back as another paint of the panel.
void CViewPlayerControlPanel::RequestRefresh() {
  if (!m_model || !m_trackBar->isEnabled()) return;
  const TimeSpan64 range = m_model->GetRange();
  const PlayTimeValue now = m_model->GetTime();
  if (now.seconds != m_lastSecondShown) {
    std::tm fields{};
    if (platform::LocalTime64(now.seconds, &fields)) {
      std::wstring date;
      CResourceText::GetInstance()->FormatDate(date, m_datePicture, fields.tm_year + 1900, fields.tm_mon + 1,
                                               fields.tm_mday);
      const std::wstring text = shell::FormatUiText(L"%s %02d:%02d:%02d", {date, fields.tm_hour, fields.tm_min,
                                                                            fields.tm_sec})
                                    .value_or(std::wstring());
      m_dateTimeText->setText(QString::fromStdWString(text));
    }
    // Noted even when the time has no local form; the old text then stays and the next attempt
    // comes with another second.
    m_lastSecondShown = now.seconds;
  }
  const std::int64_t position = ThumbPosition(now.seconds - range.start, now.microseconds, m_tickUnit);
  SetThumb(int(std::clamp<std::int64_t>(position, INT32_MIN, INT32_MAX)));
  // OnSpeedChanged does not update the status text, so a changed speed reaches it through this
  // post. HandleStatusText drops the update if the wording is the same.
  m_messages->Handle().Post(kUpdateStatusText);
}

void CViewPlayerControlPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole area must be filled here, because WA_OpaquePaintEvent tells Qt not to clear the
  // background first.
  painter.fillRect(rect(), kPanelColour);
}

void CViewPlayerControlPanel::resizeEvent(QResizeEvent*) { Layout(); }

int CViewPlayerControlPanel::DateTimeTextWidth() const {
  // A date of two-digit month and day, every digit then made the font's widest.
  std::wstring date;
  CResourceText::GetInstance()->FormatDate(date, m_datePicture, 2000, 12, 28);
  QString text = QString::fromStdWString(date) + QStringLiteral(" 00:00:00");
  const QFontMetrics metrics(m_textFont);
  QChar widest = u'0';
  for (char16_t digit = u'0'; digit <= u'9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
  for (QChar& c : text)
    if (c.isDigit()) c = widest;
  // Example: if 8 is the widest digit, the year 2000 is measured as 8888. The width thus does not
  // depend on the time shown, and Layout need not run again as the clock ticks.
  return std::max(kMinimumDateTimeWidth, metrics.horizontalAdvance(text) + 6);
}

void CViewPlayerControlPanel::Layout() {
  const int width = this->width();
  const bool offered = m_model && m_model->GetSecondFlag();
  m_speed20->setVisible(offered);
  const int previousLeft = m_trackBarLeft;
  // The bar starts after the last visible speed button. With the fifth at x 171 that is 171 + 46 +
  // 10 = 227 when the sixth is offered, and 171 + 23 + 10 = 204 when it is not.
  const int x = m_layoutReady != 0 ? m_speed5->x() + (offered ? 46 : 23) + 10 : kDefaultTrackBarLeft;
  m_trackBarLeft = x;
  m_trackBar->setGeometry(x, m_trackBar->y(), std::max(0, width - x - 30), 31);
  const int h = m_print->height();
  m_print->move(width - 2 - m_print->width(), h);
  // The date-time text gets the width of its longest form, right-aligned; the status text ends
  // before it.
  const int dateWidth = DateTimeTextWidth();
  const int dateLeft = width - dateWidth;
  m_dateTimeText->setGeometry(dateLeft, h + 22, dateWidth, 20);
  const int statusLeft = x + 5;
  // The smaller of two limits, the first using the bar's left edge from before this call. Example:
  // width 600, both edges at 204 and a date 150 wide give 600 - 204 - 107 = 289 and 450 - 4 - 209
  // = 237, so 237.
  const int statusWidth = std::min(width - previousLeft - 107, dateLeft - 4 - statusLeft);
  m_statusText->setGeometry(statusLeft, h + 22, std::max(0, statusWidth), 20);
  m_rangeStartText->setGeometry(x + 5, 1, 58, 12);
  // Its right end, width - 30, lines up with the right end of the track bar.
  m_rangeEndText->setGeometry(width - 88, 1, 58, 12);
}
