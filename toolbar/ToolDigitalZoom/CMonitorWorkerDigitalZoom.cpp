/*
 * Zooms a monitor view's picture through one scale and one origin, which painting, sizing, point
 * mapping and the timers all share. A button press sets a cursor and starts a timer; each tick
 * steps the scale, sends the parent a WM_SIZE and then moves the origin so that the image point
 * under the cursor stays there. Releasing the button stops the timer. Attach has to find the
 * monitor's window first, because the cursors and timers act on that window.
 */
#include "CMonitorWorkerDigitalZoom.h"

#include "ToolbarFrame/ItemModule.h"
#include "platform/ui/WindowMessages.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// Falls back to the cross cursor when the image is missing; otherwise the hot spot is the image's
// centre.
QCursor ZoomCursor(int id) {
  const QImage image = ToolbarFrame::ItemImage(QStringLiteral("ToolbarDigitalZoom"), QStringLiteral("CURSOR"), id);
  if (image.isNull()) return QCursor(Qt::CrossCursor);
  return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}

}  // namespace

CMonitorWorkerDigitalZoom::CMonitorWorkerDigitalZoom()
    : m_idle(ZoomCursor(106)), m_zoomIn(ZoomCursor(107)), m_zoomOut(ZoomCursor(105)), m_current(m_idle) {
  // Both sizes start above zero, so HasPicture holds from construction on.
  m_imageWidth = 9999;
  m_imageHeight = 9999;
}

// Keeps the window it already has. The QPointer turns null when that window is destroyed, so a
// later call can pick up a new one.
void CMonitorWorkerDigitalZoom::Attach() {
  if (!m_window && m_monitor != nullptr) m_window = m_monitor->GetWindow();
}

void CMonitorWorkerDigitalZoom::Show() {
  if (m_window) m_window->setCursor(m_current);
}

void CMonitorWorkerDigitalZoom::OnLButtonUp(unsigned, int, int) {
  m_current = m_idle;
  Show();
  platform::ui::KillTimer(m_window, kZoomInTimer);
}

void CMonitorWorkerDigitalZoom::OnLButtonDown(unsigned, int, int) {
  m_current = m_zoomIn;
  Show();
  platform::ui::SetTimer(m_window, kZoomInTimer, kStepMs);
}

void CMonitorWorkerDigitalZoom::OnRButtonUp(unsigned, int, int) {
  m_current = m_idle;
  Show();
  platform::ui::KillTimer(m_window, kZoomOutTimer);
}

void CMonitorWorkerDigitalZoom::OnRButtonDown(unsigned, int, int) {
  m_current = m_zoomOut;
  Show();
  platform::ui::SetTimer(m_window, kZoomOutTimer, kStepMs);
}

// Uses the truncated size divided by the image size, not the scale itself, so that the picture
// ends on a whole pixel: 704 wide at 0.3 gives 211, hence a factor of 211/704, about 0.2997. The
// image sizes are divisors, so callers check HasPicture first.
QTransform CMonitorWorkerDigitalZoom::Mapping(double scale, int ox, int oy) const {
  const double width = std::trunc(m_imageWidth * scale), height = std::trunc(m_imageHeight * scale);
  return QTransform(width / m_imageWidth, 0, 0, height / m_imageHeight, ox, oy);
}

// Adds the mapping to whatever transform the painter already has. There is one saved transform, so
// each call needs its RestoreDC before the next.
void CMonitorWorkerDigitalZoom::PrepareDC(QPainter* painter) {
  m_savedTransform = painter->worldTransform();
  if (HasPicture()) painter->setWorldTransform(Mapping(m_scale, m_ox, m_oy), true);
}

void CMonitorWorkerDigitalZoom::RestoreDC(QPainter* painter) { painter->setWorldTransform(m_savedTransform); }

// Pulls the right and bottom edges back to the area's edges. An image 1000 wide at scale 2 with
// origin -1500 in an area of 800 ends at 500, so the origin becomes -1200. For a picture smaller
// than the area that step gives a positive origin, which is why the limit to 0 comes last.
void CMonitorWorkerDigitalZoom::Cover(int width, int height) {
  const int shownWidth = int(m_imageWidth * m_scale), shownHeight = int(m_imageHeight * m_scale);
  if (shownWidth < width - m_ox) m_ox = width - shownWidth;
  if (shownHeight < height - m_oy) m_oy = height - shownHeight;
  m_ox = std::min(m_ox, 0);
  m_oy = std::min(m_oy, 0);
}

platform::SIZE* CMonitorWorkerDigitalZoom::CalcViewSize(platform::SIZE* out, int width, int height, bool fit) {
  if (!HasPicture()) {
    *out = platform::SIZE{};
    return out;
  }
  // An empty area leaves the scales as they are (there is nothing to fit).
  if (width > 0 && height > 0) {
    // With fit, 1920 x 1080 in 960 x 270 gives 0.25 by height and 0.5 by width, so a view at its
    // fitting scale takes 0.25 and the result is 480 x 270. Without fit the fitting scale also
    // stops at 1, so a small picture is not enlarged.
    const double byHeight = double(height) / m_imageHeight, byWidth = double(width) / m_imageWidth;
    if (fit) {
      const double newFit = std::min(byHeight, byWidth);
      // A view that sat at the old fit follows the new one, while a zoomed view keeps its scale
      // unless it would be too small. The test needs the old m_fit, so it must stay ahead of the
      // next assignment.
      if (m_scale == m_fit || m_scale < newFit) m_scale = newFit;
      m_fit = newFit;
      Cover(width, height);
    } else {
      m_fit = std::min({byHeight, byWidth, 1.0});
      if (m_fit > m_scale) {
        m_scale = m_fit;
        m_ox = m_oy = 0;
      }
    }
  }
  out->cx = std::max(0, std::min(int(m_imageWidth * m_scale), width));
  out->cy = std::max(0, std::min(int(m_imageHeight * m_scale), height));
  return out;
}

platform::POINT* CMonitorWorkerDigitalZoom::DeviceToImage(platform::POINT* out, int x, int y) {
  if (!HasPicture()) {
    *out = platform::POINT{x, y};
    return out;
  }
  const QPointF image = Mapping(m_scale, m_ox, m_oy).inverted().map(QPointF(x, y));
  out->x = int(std::lround(image.x()));
  out->y = int(std::lround(image.y()));
  return out;
}

void CMonitorWorkerDigitalZoom::OnTimer(int timerId) {
  if (timerId != kZoomInTimer && timerId != kZoomOutTimer) return;
  QWidget* window = m_window.data();
  if (window == nullptr) return;
  if (QWidget::mouseGrabber() != window) {
    // The button went up outside the view: the view hears of it now, which stops the timer.
    const Qt::MouseButton button = timerId == kZoomInTimer ? Qt::LeftButton : Qt::RightButton;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), window->mapToGlobal(QPointF(0, 0)), button,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take the event over, so a local object
    // will do.
    QCoreApplication::sendEvent(window, &release);
    return;
  }
  const int clientWidth = window->width(), clientHeight = window->height();
  if (!HasPicture() || clientWidth <= 0 || clientHeight <= 0) return;

  const QPointF cursor = window->mapFromGlobal(QPointF(QCursor::pos()));
  // Must be taken with the old scale and origin, before either changes: it is the image point that
  // has to stay under the cursor.
  const QPointF before = Mapping(m_scale, m_ox, m_oy).inverted().map(cursor);
  double scale;
  if (timerId == kZoomInTimer) {
    scale = std::min(m_scale + kStep, kMaximumScale);
  } else {
    // The lower limit comes from the present window size, so zooming out ends with the whole
    // picture in view and never above scale 1 for the limit itself.
    m_fit = std::min({double(clientHeight) / m_imageHeight, double(clientWidth) / m_imageWidth, 1.0});
    scale = std::max(m_scale - kStep, m_fit);
  }
  // At either limit nothing changes, so the tick sends no size message and repaints nothing.
  if (scale == m_scale) return;
  m_scale = scale;
  platform::ui::SendMessage(window->parentWidget(), platform::ui::WM_SIZE, 0, 0);
  // The image point under the cursor at the new scale with the origin at 0; the origin moves
  // it back under the cursor, as far as the picture's edges allow.
  const QTransform atZero = Mapping(scale, 0, 0);
  const QPointF after = atZero.inverted().map(cursor);
  // From scale 1 to 1.18 with the cursor at 590 and origin 0, before is 590 and after is 500, so
  // the origin becomes -(90 x 1.18), truncated to -106. The limit to 0 keeps a gap from opening at
  // the left or top when zooming out.
  m_ox = int(-std::max(before.x() - after.x(), 0.0) * atZero.m11());
  m_oy = int(-std::max(before.y() - after.y(), 0.0) * atZero.m22());
  Cover(clientWidth, clientHeight);
  window->update();
}

void CMonitorWorkerDigitalZoom::StopTimers() {
  platform::ui::KillTimer(m_window, kZoomInTimer);
  platform::ui::KillTimer(m_window, kZoomOutTimer);
}

// Making the two scales equal also marks the view as unzoomed, so the next CalcViewSize with fit
// adopts the new fitting scale.
void CMonitorWorkerDigitalZoom::ResetScale() {
  m_fit = m_scale = 1.0;
  m_ox = m_oy = 0;
}
