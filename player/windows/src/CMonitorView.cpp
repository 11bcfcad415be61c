/*
 * Paints the picture of an image source into its own window and passes mouse, size and timer
 * events to listeners. Each paint fetches a frame, reports a changed picture size, runs the
 * filters and stretches the buffer through the viewport's mapping. Source, viewport and mouse
 * listener fall back to built-in defaults, so none of them is null once Create has run. Filters,
 * listeners and the viewport are held as raw pointers and must outlive their registration here.
 */
#include "windows/CMonitorView.h"

#include "MonitorStretch.h"
#include "MouseMessages.h"
#include "windows/ImageSources.h"
#include "platform/ui/WindowMessages.h"
#include "base/CKvvEnvironmentConfig.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

// The window of the view: hands its events to the view object while that lives.
class CMonitorView::CWindow final : public QWidget {
 public:
  CWindow(CMonitorView* view, QWidget* parent) : QWidget(parent), m_view(view) {
    setMouseTracking(true);
    // The background counts as erased: the view paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void Detach() { m_view = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (m_view != nullptr && e->type() == platform::ui::CMessageEvent::kType) {
      const auto* message = static_cast<platform::ui::CMessageEvent*>(e);
      if (message->Number() == platform::ui::WM_TIMER) {
        m_view->OnTimer(int(message->WParam()));
        e->accept();
        return true;
      }
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent* e) override {
    if (m_view != nullptr) m_view->OnPaint(e);
  }
  void resizeEvent(QResizeEvent*) override {
    if (m_view != nullptr) m_view->OnSize(width(), height());
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(mousemessages::PressMessage(e), e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(mousemessages::ReleaseMessage(e), e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(mousemessages::DoubleClickMessage(e), e); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(platform::ui::WM_MOUSEMOVE, e); }
  void enterEvent(QEnterEvent*) override {
    // The cursor belongs to the current listener, so it is asked again each time the pointer
    // enters.
    if (m_view != nullptr) setCursor(m_view->m_mouse->GetCursor());
  }

 private:
  void Mouse(unsigned message, QMouseEvent* e) {
    if (m_view != nullptr && message != 0) m_view->OnMouse(message, e);
    // Accepting the event, even when no message was made of it, keeps Qt from passing it to the
    // parent widget; the parent hears of the mouse only when a listener sends it a message.
    e->accept();
  }

  CMonitorView* m_view;
};

CMonitorView::CMonitorView() = default;

CMonitorView::~CMonitorView() {
  if (m_window) {
    // The window must forget the view first, or events raised during its deletion would reach a
    // view that is being destroyed.
    static_cast<CWindow*>(m_window.data())->Detach();
    delete m_window.data();
  }
}

bool CMonitorView::Create(QWidget* parent) {
  if (m_window) return false;
  auto* window = new CWindow(this, parent);
  window->setGeometry(0, 0, 0, 0);
  m_window = window;
  m_nullSource.reset(new CImageSourceNull);
  m_source = m_nullSource;
  Install(m_source.get());
  m_imageWidth = 0;
  m_imageHeight = 0;
  SetMouseListener(&m_nullMouse);
  SetViewport(&m_defaultViewport);
  ReadDisplaySettings();
  // Shown last, since paint and enter events use the source, viewport and mouse listener set
  // above.
  if (parent != nullptr) window->show();
  return true;
}

QWidget* CMonitorView::GetWindow() { return m_window.data(); }

void CMonitorView::Install(IMonitorBase* hook) {
  // The back pointer comes before Attach, which may use it: CMouseListenerNull fetches the view's
  // window there. For the same reason Create sets m_window before it installs anything.
  hook->m_monitor = this;
  hook->Attach();
}

void CMonitorView::WriteImageSize(IMonitorViewport* viewport) const {
  viewport->m_imageWidth = m_imageWidth;
  viewport->m_imageHeight = m_imageHeight;
}

void CMonitorView::SetMouseListener(IMonitorMouseListener* listener) {
  m_mouse = listener != nullptr ? listener : &m_nullMouse;
  Install(m_mouse);
  if (m_window) m_window->setCursor(m_mouse->GetCursor());
}

void CMonitorView::SetViewport(IMonitorViewport* viewport) {
  m_viewport = viewport != nullptr ? viewport : &m_defaultViewport;
  Install(m_viewport);
  // PaintFrame reports the size only when it changes, so a new viewport has to be given the
  // current one here.
  WriteImageSize(m_viewport);
}

void CMonitorView::AddImageFilter(IMonitorImageFilter* filter) {
  if (filter == nullptr) return;
  m_filters.push_back(filter);
  Install(filter);
}

namespace {

// Takes out one entry only, so an object added twice must be removed twice. A pointer that isn't
// in the list changes nothing.
template <typename T>
void RemoveFirst(std::vector<T*>& list, T* entry) {
  const auto at = std::find(list.begin(), list.end(), entry);
  if (at != list.end()) list.erase(at);
}

}  // namespace

void CMonitorView::RemoveImageFilter(IMonitorImageFilter* filter) { RemoveFirst(m_filters, filter); }

void CMonitorView::AddTimerListener(IMonitorTimerListener* listener) {
  if (listener != nullptr) m_timerListeners.push_back(listener);
}

void CMonitorView::RemoveTimerListener(IMonitorTimerListener* listener) { RemoveFirst(m_timerListeners, listener); }

void CMonitorView::AddWndListener(IMonitorWndListener* listener) {
  if (listener != nullptr) m_wndListeners.push_back(listener);
}

void CMonitorView::RemoveWndListener(IMonitorWndListener* listener) { RemoveFirst(m_wndListeners, listener); }

platform::POINT* CMonitorView::DeviceToImage(platform::POINT* out, int x, int y) {
  return m_viewport->DeviceToImage(out, x, y);
}

void CMonitorView::SetImageSource(boost::shared_ptr<IMonitorImageSourceBase> source) {
  if (!source) {
    ResetImageSource();
    return;
  }
  // The size of the new source's picture is taken over by PaintFrame at the next paint.
  m_source = std::move(source);
  Install(m_source.get());
}

void CMonitorView::ResetImageSource() {
  if (!m_nullSource) m_nullSource.reset(new CImageSourceNull);
  m_source = m_nullSource;
  Install(m_source.get());
}

platform::SIZE* CMonitorView::CalcViewSize(platform::SIZE* out, int width, int height, bool fit) {
  // Without a picture there are no proportions to work with, and the view takes the whole area
  // offered.
  if (m_imageWidth != 0 && m_imageHeight != 0) return m_viewport->CalcViewSize(out, width, height, fit);
  out->cx = width;
  out->cy = height;
  return out;
}

void CMonitorView::ReadDisplaySettings() {
  int halftone = 0;
  try {
    halftone = CKvvEnvironmentConfig().GetCameraImageHalftone();
  } catch (...) {
    halftone = 0;  // no environment file yet: the default
  }
  // Only the value 1 selects smooth scaling; other values and a failed read give nearest-pixel
  // sampling.
  m_stretchMode = halftone == 1 ? HALFTONE : COLORONCOLOR;
}

void CMonitorView::OnPaint(QPaintEvent*) {
  QPainter painter(m_window.data());
  PaintFrame(painter);
}

void CMonitorView::PaintFrame(QPainter& painter) {
  const int oldWidth = m_imageWidth, oldHeight = m_imageHeight;
  // Nothing may leave the paint handler: a failing source paints the null source's black.
  bool began = false;
  try {
    m_source->BeginFrame();
    // Set only once BeginFrame has returned, so that EndFrame is called for a frame that really
    // began.
    began = true;
    m_source->GetImage(&m_backBuffer);
    if (!m_backBuffer.IsNull()) {
      m_imageWidth = m_backBuffer.GetWidth();
      m_imageHeight = m_backBuffer.GetHeight();
      // The viewport gets the new size before PrepareDC sets up the painter.
      if (m_imageWidth != oldWidth || m_imageHeight != oldHeight) OnImageSizeChanged();
      m_viewport->PrepareDC(&painter);
      // The loop walks a copy, so a filter may change the list while it runs. A filter may also
      // empty the buffer, hence the second null check.
      for (IMonitorImageFilter* filter : std::vector<IMonitorImageFilter*>(m_filters)) filter->Filter(&m_backBuffer);
      if (!m_backBuffer.IsNull()) StretchBackBuffer(painter);
      m_viewport->RestoreDC(&painter);
    } else {
      // OnImageSizeChanged requests another paint. Without this check a source with no picture
      // would keep the window repainting forever.
      if (oldWidth != 0 || oldHeight != 0) {
        m_imageWidth = 0;
        m_imageHeight = 0;
        OnImageSizeChanged();
      }
      m_source->Draw(&painter);
    }
  } catch (...) {
    // The exception may have skipped RestoreDC, so the viewport's mapping is cleared before the
    // window is filled in device pixels.
    painter.resetTransform();
    painter.setViewTransformEnabled(false);
    painter.fillRect(m_window->rect(), Qt::black);
  }
  if (began) {
    try {
      m_source->EndFrame();
    } catch (...) {
    }
  }
}

void CMonitorView::StretchBackBuffer(QPainter& painter) {
  const QTransform mapping = painter.combinedTransform();
  const QRectF logical(0, 0, m_backBuffer.GetWidth(), m_backBuffer.GetHeight());
  if (mapping.type() > QTransform::TxScale) {  // rotated or sheared: let the painter do it all
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_stretchMode == HALFTONE);
    painter.drawImage(logical, monitorstretch::ToQImage(m_backBuffer));
    return;
  }
  const QRectF target = mapping.mapRect(logical);
  // Only pixels inside the window are produced: a 640 x 480 picture at four times its size covers
  // 2560 x 1920, but a 640 x 480 window needs just a quarter of each side.
  const QRect visible = target.toAlignedRect().intersected(m_window->rect());
  if (visible.isEmpty()) return;
  painter.save();
  // The mapping is already worked into the target, so drawing goes on in device pixels; restore
  // brings it back for RestoreDC.
  painter.resetTransform();
  painter.setViewTransformEnabled(false);
  if (m_stretchMode == HALFTONE) {
    // The visible part of the picture, scaled smoothly to the device pixels it covers.
    const QRectF shown = mapping.inverted().mapRect(QRectF(visible)).intersected(logical);
    // Widened to whole source pixels, so edge pixels keep their full size. At scale 4 and offset
    // -10, device columns 0 to 640 come from 2.5 to 162.5; columns 2 to 163 are taken and drawn
    // from -2 to 642.
    const QRect part = shown.toAlignedRect().intersected(logical.toRect());
    const QRectF device = mapping.mapRect(QRectF(part));
    QImage picture = monitorstretch::ToQImage(m_backBuffer);
    if (part != picture.rect()) picture = picture.copy(part);
    const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
    if (!size.isEmpty())
      painter.drawImage(QPoint(int(std::lround(device.left())), int(std::lround(device.top()))),
                        picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  } else {
    monitorstretch::SampleNearest(m_backBuffer, target, visible, m_viewImage, m_columns);
    if (!m_viewImage.isNull()) painter.drawImage(visible.topLeft(), m_viewImage);
  }
  painter.restore();
}

void CMonitorView::OnImageSizeChanged() {
  // The viewport must know the size before the parent gets WM_SIZE, because CMonitorFrame answers
  // with Layout, which asks for CalcViewSize.
  WriteImageSize(m_viewport);
  if (QWidget* parent = m_window ? m_window->parentWidget() : nullptr)
    platform::ui::SendMessage(parent, platform::ui::WM_SIZE, platform::ui::SIZE_RESTORED, 0);
  if (m_window) m_window->update();
}

void CMonitorView::OnSize(int width, int height) {
  // A copy is walked here and in OnTimer, so listeners may unregister during the call. One removed
  // by another listener is still called in this round and must still exist.
  for (IMonitorWndListener* listener : std::vector<IMonitorWndListener*>(m_wndListeners))
    listener->OnSize(int(platform::ui::SIZE_RESTORED), width, height);
}

void CMonitorView::OnTimer(int id) {
  for (IMonitorTimerListener* listener : std::vector<IMonitorTimerListener*>(m_timerListeners)) listener->OnTimer(id);
}

void CMonitorView::OnMouse(unsigned message, QMouseEvent* event) {
  using namespace platform::ui;
  const unsigned flags = mousemessages::Flags(event);
  const QPoint at = event->position().toPoint();
  // Client coordinates as a message carries them: signed 16-bit values.
  const int x = PointX(MakePointLParam(at.x(), at.y())), y = PointY(MakePointLParam(at.x(), at.y()));
  IMonitorMouseListener* listener = m_mouse;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The view's own capture counts too: a right press while the left button is held is ignored.
      if (QWidget::mouseGrabber() != nullptr) return;  // another window holds the capture
      m_window->grabMouse();
      if (message == WM_LBUTTONDOWN)
        listener->OnLButtonDown(flags, x, y);
      else
        listener->OnRButtonDown(flags, x, y);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (message == WM_LBUTTONUP)
        listener->OnLButtonUp(flags, x, y);
      else
        listener->OnRButtonUp(flags, x, y);
      // The first release of either button ends the capture, after the listener has handled it.
      if (QWidget* holder = QWidget::mouseGrabber()) holder->releaseMouse();
      break;
    case WM_LBUTTONDBLCLK: listener->OnLButtonDblClk(flags, x, y); break;
    case WM_RBUTTONDBLCLK: listener->OnRButtonDblClk(flags, x, y); break;
    case WM_MOUSEMOVE: {
      platform::POINT ignored;
      m_viewport->DeviceToImage(&ignored, x, y);
      listener->OnMouseMove(flags, x, y);
      // m_mouse is read again because OnMouseMove may have replaced the listener.
      if (m_window) m_window->setCursor(m_mouse->GetCursor());
      break;
    }
    default: break;
  }
}
