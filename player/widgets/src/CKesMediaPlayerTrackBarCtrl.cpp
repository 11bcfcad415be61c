/*
 * Paints a horizontal slider from images 200 to 206 and turns mouse positions into slider values.
 * ChannelRect derives the groove from the widget's size, and XOf and PositionAt convert between
 * values and pixels inside it, so painting and mouse handling agree. A left press starts a drag,
 * moves the model's time and sets the value; later moves set only the value, and the release ends
 * the drag. Both conversions divide by a length, so their callers first check that minimum and
 * maximum differ.
 */
#include "widgets/CKesMediaPlayerTrackBarCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "clock/ModelPlayerControlPanel.h"
#include "widgets/ProgramResources.h"

namespace {

constexpr int kChannelHeight = 11;
constexpr int kThumbMargin = 6;  // the channel stops short of the edges by half a thumb

}  // namespace

CKesMediaPlayerTrackBarCtrl::CKesMediaPlayerTrackBarCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // Image id 200 + i sits at index i, which paintEvent relies on when it looks up id - 200.
  for (int i = 0; i < 7; ++i) m_images[i] = shell::LoadProgramImage(QStringLiteral("TRACKBAR"), 200 + i);
  // Qt does not clear the widget before an opaque paint, so paintEvent fills the whole rectangle
  // even when it draws nothing else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

CKesMediaPlayerTrackBarCtrl::~CKesMediaPlayerTrackBarCtrl() = default;

void CKesMediaPlayerTrackBarCtrl::SetSpans(const std::map<int, int>& spans) {
  m_spans = spans;
  update();
}

void CKesMediaPlayerTrackBarCtrl::SetSpans2(const std::map<int, int>& spans) {
  m_spans2 = spans;
  update();
}

void CKesMediaPlayerTrackBarCtrl::SetLineColor(const QColor& colour) {
  m_lineColor = colour;
  update();
}

void CKesMediaPlayerTrackBarCtrl::SetBackgroundColor(const QColor& colour) {
  m_background = colour;
  update();
}

QRect CKesMediaPlayerTrackBarCtrl::ChannelRect() const {
  // For a height of 30 the top is 9 + 5 = 14. The images start 5 rows higher, at 9, which centres
  // their 11 rows.
  const int top = (height() - kChannelHeight) / 2 + 5;
  return QRect(QPoint(kThumbMargin, top), QPoint(width() - 1 - kThumbMargin, top + 3));
}

int CKesMediaPlayerTrackBarCtrl::XOf(int position, const QRect& channel) const {
  // Computed in 64 bits so that wide ranges do not overflow the product. With 0 to 100 on a
  // channel from 6 to 206, position 50 gives 6 + 50 * 200 / 100 = 106.
  const long long span = static_cast<long long>(maximum()) - minimum();
  return channel.left() +
         static_cast<int>((static_cast<long long>(position) - minimum()) * (channel.right() - channel.left()) / span);
}

int CKesMediaPlayerTrackBarCtrl::PositionAt(int x, const QRect& channel) const {
  const double range = static_cast<double>(maximum()) - minimum();
  const double fraction = static_cast<double>(x - channel.left()) / (channel.right() - channel.left());
  // Rounds to the nearest position: with 0 to 10 on a channel from 6 to 206, x = 115 gives 5.45
  // and so 5, while x = 117 gives 5.55 and so 6.
  return minimum() + static_cast<int>(std::floor(range * fraction + 0.5));
}

void CKesMediaPlayerTrackBarCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  const QRect channel = ChannelRect();
  m_drawnSpans.clear();
  const bool drawable = maximum() != minimum();
  const auto have = [&](std::initializer_list<int> ids) {
    for (int id : ids)
      if (m_images[id - 200].isNull()) return false;
    return true;
  };
  if (!drawable || !have({200, 201, 202, 203})) {
    painter.fillRect(client, m_background);
  } else {
    painter.fillRect(client, m_background);
    const int l = channel.left(), rr = channel.right(), t = channel.top();
    const QImage& left = m_images[0];
    const QImage& right = m_images[2];
    painter.drawImage(QRect(l, t - 5, left.width(), kChannelHeight), left);
    painter.drawImage(QRect(rr - right.width(), t - 5, right.width(), kChannelHeight), right);
    painter.drawImage(QRect(QPoint(l + left.width(), t - 5), QPoint(rr - right.width() - 1, t - 5 + kChannelHeight - 1)),
                      m_images[1]);
    for (const auto& [start, end] : m_spans2) {
      // The right edge stops one pixel before the end position, so spans that touch do not
      // overlap: with 0 to 100 on a channel from 6 to 206, 10 to 20 covers 26 to 45 and 20 to 30
      // starts at 46.
      const QRect span(QPoint(XOf(start, channel), t - 5), QPoint(XOf(end, channel) - 1, t - 5 + kChannelHeight - 1));
      painter.drawImage(span, m_images[3]);
      m_drawnSpans.push_back(span);
    }
    for (const auto& [start, end] : m_spans) {
      const QRect line(QPoint(XOf(start, channel), client.bottom() + 1 - 6),
                       QPoint(XOf(end, channel) - 1, client.bottom() + 1 - 4));
      painter.fillRect(line, m_lineColor);
      m_drawnSpans.push_back(line);
    }
  }
  // Stays 0 when no thumb is drawn, otherwise it becomes the id of the image used.
  m_lastThumb = 0;
  if (!drawable || !have({204, 205, 206})) return;
  // The thumb: the marked image while it is held or under the mouse, else the two blink phases.
  const int x = XOf(value(), channel);
  const QImage& probe = m_images[4];
  const QRect thumb(x - probe.width() / 2, channel.top() - 8, probe.width(), probe.height());
  const bool marked = m_dragging || (underMouse() && thumb.contains(mapFromGlobal(QCursor::pos())));
  int id;
  if (marked) {
    id = 206;
  } else {
    id = m_blink ? 205 : 204;
    // The phase flips with each paint of an unmarked thumb, so the blinking follows the repaints
    // and not a clock.
    m_blink = !m_blink;
  }
  painter.drawImage(thumb, m_images[id - 200]);
  m_lastThumb = id;
}

void CKesMediaPlayerTrackBarCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QSlider::mousePressEvent(event);
    return;
  }
  // Set before the hit test, so a press outside the channel also begins a drag, and its release
  // still reports the matching OnEndDrag.
  m_dragging = true;
  if (m_listener != nullptr) m_listener->OnBeginDrag();
  const QRect channel = ChannelRect();
  const QPoint at = event->position().toPoint();
  const QRect hit(QPoint(channel.left(), 0), QPoint(channel.right(), height() - 1));
  if (!hit.contains(at) || maximum() == minimum()) return;
  const int position = PositionAt(at.x(), channel);
  if (m_model) {
    const long long u = m_unit;
    long long seconds = 0, microseconds = 0;
    // The unit counts milliseconds per position and must not be zero. With 40 there are 25
    // positions a second, so position 130 is 5 s and 5 * 40 * 1000 = 200000 microseconds; with
    // 2000 it is 260 s.
    if (u < 1000) {
      const long long perSecond = 1000 / u;
      seconds = position / perSecond;
      microseconds = (position % perSecond) * (1000 / perSecond) * 1000;
    } else {
      seconds = position * (u / 1000);
    }
    const long long start = m_model->GetRange().start;
    m_model->SetTime(static_cast<int>(start + seconds), static_cast<int>(microseconds));
  }
  setValue(position);
  update();
}

void CKesMediaPlayerTrackBarCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && maximum() != minimum()) {
    const QRect channel = ChannelRect();
    // A drag may leave the channel; clamping pins the value to the nearer end.
    const int x = std::clamp(static_cast<int>(event->position().x()), channel.left(), channel.right());
    setValue(PositionAt(x, channel));
  }
  // Repaints without a drag too, because the thumb's image depends on where the mouse is.
  update();
}

void CKesMediaPlayerTrackBarCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_dragging) {
    QSlider::mouseReleaseEvent(event);
    return;
  }
  m_dragging = false;
  if (m_listener != nullptr) m_listener->OnEndDrag();
  update();
}
