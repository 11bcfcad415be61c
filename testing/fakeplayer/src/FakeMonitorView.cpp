/*
 * Turns Qt events into calls on the hooks installed in the view, and pulls pictures from its image
 * source. A paint asks the source for a 24-bit picture, then draws it through the transform that
 * the current viewport puts on the painter. The viewport holds its own copy of the picture size,
 * which is written anew when the source or the viewport changes, as scaling and mouse mapping
 * depend on it. Source, viewport and listeners are plain pointers that the view never deletes, so
 * each must stay alive while installed.
 */
#include "fakeplayer/FakeMonitorView.h"

#include "platform/ui/WindowMessages.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fakeplayer {

QImage TestPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool grid = x % 40 == 0 || y % 40 == 0;
      // Red grows with x and green with y, so a pixel off the grid tells its position: in a 320 x
      // 240 picture, (100, 50) gives red 100 * 255 / 320 = 79 and green 50 * 255 / 240 = 53.
      picture.setPixelColor(x, y, grid ? QColor(255, 255, 255) : QColor(x * 255 / width, y * 255 / height, 96));
    }
  return picture;
}

// Success does not promise a picture: a null one also answers 1, so paintEvent tests the back
// buffer itself.
BOOL32 CFakeImageSource::GetImage(platform::CImage* backBuffer) {
  if (throwInGetImage) throw std::runtime_error("picture source failure");
  if (m_picture.isNull()) return 1;  // a placard: the back buffer stays without a picture
  const QImage bgr = m_picture.convertToFormat(QImage::Format_BGR888);
  if (!backBuffer->Create(bgr.width(), bgr.height(), 24)) return 0;
  // Rows are copied one by one because QImage pads each to a multiple of 4 bytes: 5 pixels take 15
  // bytes of a 16-byte row.
  for (int y = 0; y < bgr.height(); ++y)
    std::memcpy(backBuffer->GetPixelAddress(0, y), bgr.constScanLine(y), std::size_t(bgr.width()) * 3);
  return 1;
}

CFakeMonitorView::CFakeMonitorView(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is down, and the listener could not set a
  // hover cursor.
  setMouseTracking(true);
  // The default viewport never passes through SetViewport here, so it needs its monitor pointer
  // now; GetScale finds the window through it.
  Install(&m_fit);
}

CFakeMonitorView::~CFakeMonitorView() = default;

// The back pointer is set first so that the hook can already use it in Attach.
void CFakeMonitorView::Install(IMonitorBase* hook) {
  hook->m_monitor = this;
  hook->Attach();
}

void CFakeMonitorView::WritePictureSize(IMonitorViewport* viewport) const {
  viewport->m_imageWidth = m_source ? m_source->Picture().width() : 0;
  viewport->m_imageHeight = m_source ? m_source->Picture().height() : 0;
}

// Only the current viewport learns the new size; one installed later gets it in SetViewport. Null
// leaves the view black.
void CFakeMonitorView::SetImageSource(CFakeImageSource* source) {
  m_source = source;
  WritePictureSize(m_viewport);
  update();
}

void CFakeMonitorView::SetMouseListener(IMonitorMouseListener* listener) {
  m_mouse = listener;
  if (listener) Install(listener);
  // Drops the cursor that mouseMoveEvent took from the former listener.
  unsetCursor();
}

// Null brings back the fit mapping. The size is written even then, since the source may have
// changed while another viewport was installed, and before Install so that Attach sees it.
void CFakeMonitorView::SetViewport(IMonitorViewport* viewport) {
  m_viewport = viewport ? viewport : &m_fit;
  WritePictureSize(m_viewport);
  Install(m_viewport);
  update();
}

void CFakeMonitorView::AddTimerListener(IMonitorTimerListener* listener) {
  // A second add is ignored, so one tick calls a listener once and one remove is enough.
  if (!HasTimerListener(listener)) m_timerListeners.push_back(listener);
}

void CFakeMonitorView::RemoveTimerListener(IMonitorTimerListener* listener) {
  m_timerListeners.erase(std::remove(m_timerListeners.begin(), m_timerListeners.end(), listener), m_timerListeners.end());
}

bool CFakeMonitorView::HasTimerListener(IMonitorTimerListener* listener) const {
  return std::find(m_timerListeners.begin(), m_timerListeners.end(), listener) != m_timerListeners.end();
}

void CFakeMonitorView::AddWndListener(IMonitorWndListener* listener) {
  if (std::find(m_wndListeners.begin(), m_wndListeners.end(), listener) == m_wndListeners.end())
    m_wndListeners.push_back(listener);
}

void CFakeMonitorView::RemoveWndListener(IMonitorWndListener* listener) {
  m_wndListeners.erase(std::remove(m_wndListeners.begin(), m_wndListeners.end(), listener), m_wndListeners.end());
}

platform::POINT* CFakeMonitorView::DeviceToImage(platform::POINT* out, int x, int y) {
  return m_viewport->DeviceToImage(out, x, y);
}

bool CFakeMonitorView::event(QEvent* e) {
  if (e->type() == platform::ui::CMessageEvent::kType) {
    const auto* message = static_cast<platform::ui::CMessageEvent*>(e);
    if (message->Number() == platform::ui::WM_TIMER) {
      ++timerCalls;
      // Iterates over a copy, as OnTimer may add or remove listeners, which would invalidate the
      // iterators. A listener removed during the round still gets its call.
      const std::vector<IMonitorTimerListener*> listeners = m_timerListeners;
      for (IMonitorTimerListener* listener : listeners) listener->OnTimer(int(message->WParam()));
      e->accept();
      return true;
    }
  }
  // The base class dispatches to the paint, resize and mouse handlers below.
  return QWidget::event(e);
}

void CFakeMonitorView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (m_source == nullptr) return;
  m_source->BeginFrame();
  platform::CImage picture;
  m_source->GetImage(&picture);
  if (!picture.IsNull()) {
    QImage image(picture.GetWidth(), picture.GetHeight(), QImage::Format_BGR888);
    for (int y = 0; y < picture.GetHeight(); ++y)
      std::memcpy(image.scanLine(y), picture.GetPixelAddress(0, y), std::size_t(picture.GetWidth()) * 3);
    platform::SIZE size;
    // The result is not used for drawing; the transform set in PrepareDC alone places and scales
    // the picture.
    m_viewport->CalcViewSize(&size, width(), height(), true);
    m_viewport->PrepareDC(&painter);
    painter.drawImage(0, 0, image);
    m_viewport->RestoreDC(&painter);
  }
  // Reached for a placard too, so its frame is also counted as ended.
  m_source->EndFrame();
}

void CFakeMonitorView::resizeEvent(QResizeEvent*) {
  const std::vector<IMonitorWndListener*> listeners = m_wndListeners;
  for (IMonitorWndListener* listener : listeners) listener->OnSize(0, width(), height());
}

void CFakeMonitorView::mousePressEvent(QMouseEvent* event) {
  if (m_mouse == nullptr) return;
  // A grab held by another widget is left alone; the release handler likewise gives up only the
  // view's own.
  if (QWidget::mouseGrabber() == nullptr) grabMouse();
  const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
  if (event->button() == Qt::LeftButton) m_mouse->OnLButtonDown(0, x, y);
  if (event->button() == Qt::RightButton) m_mouse->OnRButtonDown(0, x, y);
}

void CFakeMonitorView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_mouse != nullptr) {
    const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
    if (event->button() == Qt::LeftButton) m_mouse->OnLButtonUp(0, x, y);
    if (event->button() == Qt::RightButton) m_mouse->OnRButtonUp(0, x, y);
  }
  // Stands outside the listener test because the listener may have been removed since the press,
  // and the mouse would stay grabbed.
  if (QWidget::mouseGrabber() == this) releaseMouse();
}

void CFakeMonitorView::mouseMoveEvent(QMouseEvent* event) {
  if (m_mouse == nullptr) return;
  m_mouse->OnMouseMove(0, event->position().toPoint().x(), event->position().toPoint().y());
  // Asked after OnMouseMove, so the listener can choose the cursor for the new position.
  setCursor(m_mouse->GetCursor());
}

// The save is undone by RestoreDC, so the two must be called in pairs.
void CFakeMonitorView::CFitViewport::PrepareDC(QPainter* painter) {
  painter->save();
  const double scale = GetScale();
  painter->scale(scale, scale);
}

void CFakeMonitorView::CFitViewport::RestoreDC(QPainter* painter) { painter->restore(); }

platform::SIZE* CFakeMonitorView::CFitViewport::CalcViewSize(platform::SIZE* out, int width, int height, bool) {
  const double scale = GetScale();
  out->cx = std::min(width, int(m_imageWidth * scale));
  out->cy = std::min(height, int(m_imageHeight * scale));
  return out;
}

// The smaller ratio keeps the whole picture visible: 1920 x 1080 in a 960 x 600 window gives
// min(0.5, 0.556) = 0.5, so it covers 960 x 540 from the top left. Without a window or picture
// size it answers 1.0 instead of dividing by zero.
double CFakeMonitorView::CFitViewport::GetScale() {
  QWidget* window = m_monitor ? m_monitor->GetWindow() : nullptr;
  if (window == nullptr || m_imageWidth <= 0 || m_imageHeight <= 0) return 1.0;
  return std::min(double(window->width()) / m_imageWidth, double(window->height()) / m_imageHeight);
}

// Inverse of the painter's scaling, without clamping: at scale 0.5, y = 580 becomes 1160, which
// lies below a picture 1080 high.
platform::POINT* CFakeMonitorView::CFitViewport::DeviceToImage(platform::POINT* out, int x, int y) {
  const double scale = GetScale();
  out->x = int(x / scale);
  out->y = int(y / scale);
  return out;
}

}  // namespace fakeplayer
