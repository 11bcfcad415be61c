/*
 * Hosts one monitor view and its camera tool bar in a black window and keeps both in position.
 * Create makes the window and starts a timer, Attach hands in the view and the tool bar, and
 * Layout places them again on each resize or WM_SIZE message. While the settings hide the tool
 * bar, the timer slides it in and out by the cursor position. Double clicks and mouse moves go on
 * to the parent window as messages. Window and frame can each be destroyed first, so OnDestroy and
 * Detach undo the links between them.
 */
#include "windows/CMonitorFrame.h"

#include "MouseMessages.h"
#include "windows/CCameraToolbar.h"
#include "windows/CMonitorView.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarAbi/ToolbarItemModel.h"
#include "platform/ui/WindowMessages.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

template <typename FrameDrawer>
class CMonitorFrame<FrameDrawer>::CWindow final : public QWidget {
 public:
  CWindow(CMonitorFrame* frame, QWidget* parent) : QWidget(parent), m_frame(frame) { setMouseTracking(true); }
  // Covers a window deleted by its Qt parent: the frame takes the view's and the tool bar's
  // windows out before QWidget's destructor would delete them as children.
  ~CWindow() override {
    if (m_frame != nullptr) m_frame->OnDestroy();
  }
  void Detach() { m_frame = nullptr; }

 protected:
  bool event(QEvent* e) override {
    // Messages sent as events and Qt's own resize and mouse events end in the same frame methods;
    // numbers not listed here go to QWidget.
    if (m_frame != nullptr && e->type() == platform::ui::CMessageEvent::kType) {
      using namespace platform::ui;
      const auto* message = static_cast<CMessageEvent*>(e);
      switch (message->Number()) {
        case WM_SIZE: m_frame->Layout(); break;
        case WM_TIMER: m_frame->OnTimer(); break;
        case WM_LBUTTONDBLCLK: m_frame->OnDoubleClick(); break;
        case WM_MOUSEMOVE:
          m_frame->OnMouseMove(unsigned(message->WParam()), PointX(message->LParam()), PointY(message->LParam()));
          break;
        default: return QWidget::event(e);
      }
      e->accept();
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame != nullptr) m_frame->m_drawer.Draw(this, &painter);
  }
  void resizeEvent(QResizeEvent*) override {
    if (m_frame != nullptr) m_frame->Layout();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    if (m_frame != nullptr) m_frame->OnMouseMove(mousemessages::Flags(e), at.x(), at.y());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (m_frame != nullptr && e->button() == Qt::LeftButton) m_frame->OnDoubleClick();
  }

 private:
  CMonitorFrame* m_frame;
};

template <typename FrameDrawer>
CMonitorFrame<FrameDrawer>::CMonitorFrame() = default;

template <typename FrameDrawer>
CMonitorFrame<FrameDrawer>::~CMonitorFrame() {
  // The window goes first, because OnDestroy still needs m_view to take the view's window out of
  // the frame.
  DestroyWindow();
  m_view.reset();
}

template <typename FrameDrawer>
bool CMonitorFrame<FrameDrawer>::Create(QWidget* parent) {
  // A second call while the window exists fails and changes nothing.
  if (m_window) return false;
  auto* window = new CWindow(this, parent);
  // The window starts empty, and Layout does nothing until it gets a real size.
  window->setGeometry(0, 0, 0, 0);
  m_window = window;
  m_toolbar = nullptr;
  m_toolbarObject = nullptr;
  CDispSetting::GetInstance()->AddListener(this);
  m_listening = true;
  platform::ui::SetTimer(window, kTimerId, kTimerPeriodMs);
  if (parent != nullptr) window->show();
  return true;
}

template <typename FrameDrawer>
QWidget* CMonitorFrame<FrameDrawer>::GetWindow() {
  return m_window.data();
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::DestroyWindow() {
  if (!m_window) return;
  // OnDestroy has to run while the window still exists; Detach then keeps the window's destructor
  // from running it a second time.
  OnDestroy();
  auto* window = static_cast<CWindow*>(m_window.data());
  window->Detach();
  delete window;
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::OnDestroy() {
  QWidget* window = m_window.data();
  if (m_slide) m_slide->stop();
  if (window != nullptr) platform::ui::KillTimer(window, kTimerId);
  if (m_listening) CDispSetting::GetInstance()->RemoveListener(this);
  m_listening = false;
  // The view's and the tool bar's windows belong to their own objects (the view, the tool-bar
  // item loader): they leave the frame's window instead of going with it.
  if (m_view && m_view->GetWindow() != nullptr && m_view->GetWindow()->parentWidget() == window) {
    // A widget without a parent is a top-level window, so it is hidden before it is let go. One
    // that has already moved to another parent is left alone.
    m_view->GetWindow()->hide();
    m_view->GetWindow()->setParent(nullptr);
  }
  if (m_toolbar && m_toolbar->parentWidget() == window) {
    m_toolbar->hide();
    m_toolbar->setParent(nullptr);
  }
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::SetCell(int left, int top, int right, int bottom) {
  m_cell = platform::RECT{left, top, right, bottom};
}

template <typename FrameDrawer>
CCameraToolbar* CMonitorFrame<FrameDrawer>::GetToolbar() const {
  return m_toolbar ? m_toolbarObject : nullptr;
}

template <typename FrameDrawer>
QWidget* CMonitorFrame<FrameDrawer>::ToolbarWindow() const {
  return m_toolbar.data();
}

template <typename FrameDrawer>
bool CMonitorFrame<FrameDrawer>::Attach(int index, boost::shared_ptr<CMonitorView> view, CCameraToolbar* toolbar) {
  m_index = index;
  m_view = std::move(view);
  m_toolbarObject = toolbar;
  m_toolbar = toolbar;
  if (toolbar != nullptr) {
    if (m_window && toolbar->parentWidget() != m_window) toolbar->setParent(m_window.data());
    IExternalMonitor* monitor = m_view.get();
    for (int i = 0, count = toolbar->GetItemCount(true); i < count; ++i) {
      ICameraToolbarItem* item = toolbar->GetItem(i, true);
      if (item == nullptr) continue;
      // The listed items get the view as a raw pointer, which is null when Attach was given no
      // view. Item 9 gets the monitor, but its model's enabled state is not changed.
      switch (item->GetID()) {
        case 2:
        case 8:
        case 10:
          item->SetMonitor(monitor);
          if (IToolbarItemModel* model = item->GetModel()) model->SetEnabled(1);
          break;
        case 9: item->SetMonitor(monitor); break;
        default: break;
      }
    }
    // setParent hides a widget, so an explicit show is needed. With the hidden setting the bar
    // stays out of sight until OnTimer slides it in.
    if (!CDispSetting::GetInstance()->IsCameraToolbarHidden()) toolbar->show();
    toolbar->raise();
  }
  Layout();
  return true;
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::Layout() {
  QWidget* window = m_window.data();
  if (!m_view || window == nullptr || window->width() <= 0 || window->height() <= 0) return;
  const int line = m_drawer.m_width;
  // With a line of 2, a window of 640 x 480 leaves an area of 636 x 476 at (2, 2). A view 600 wide
  // is then centred at 2 + (636 - 600) / 2 = 20.
  QRect area = window->rect().adjusted(line, line, -line, -line);
  if (QWidget* toolbar = ToolbarWindow()) {
    // A running slide owns the tool bar's geometry; setting it here would make the bar jump.
    if (!m_slide || m_slide->state() != QAbstractAnimation::Running) {
      toolbar->setGeometry(area.left(), area.top(), area.width(), kToolbarHeight);
      m_toolbarObject->Layout();
    }
  }
  // setTop keeps the bottom edge, so the area shrinks by the bar's height. With the hidden setting
  // the view gets the full area and the bar slides in over it.
  if (!CDispSetting::GetInstance()->IsCameraToolbarHidden()) area.setTop(area.top() + kToolbarHeight);
  QWidget* viewWindow = m_view->GetWindow();
  if (viewWindow == nullptr) return;
  platform::SIZE size;
  m_view->CalcViewSize(&size, area.width(), area.height(), ReturnFalse(CDispSetting::GetInstance()));
  viewWindow->setGeometry(area.left() + (area.width() - size.cx) / 2, area.top() + (area.height() - size.cy) / 2,
                          size.cx, size.cy);
  viewWindow->update();
  if (QWidget* toolbar = ToolbarWindow()) toolbar->raise();
}

template <typename FrameDrawer>
bool CMonitorFrame<FrameDrawer>::IsToolbarShown() const {
  // A bar on its way out counts as not shown although it is still visible. OnTimer therefore
  // doesn't start the same slide again, and can call the bar back before it is gone.
  return m_toolbar && m_toolbar->isVisible() && !m_slidingOut;
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::OnTimer() {
  QWidget* window = m_window.data();
  if (ToolbarWindow() == nullptr || window == nullptr) return;
  if (CDispSetting::GetInstance()->IsCameraToolbarHidden()) {
    const QPoint cursor = window->mapFromGlobal(QCursor::pos());
    const QRect strip(0, 0, window->width(), kToolbarHeight);
    // Outside the top strip the bar has to go; inside it, or when the setting keeps the bar
    // visible, control falls through to the slide-in below.
    if (!strip.contains(cursor)) {
      if (IsToolbarShown()) Slide(false);
      return;
    }
  }
  if (!IsToolbarShown()) Slide(true);
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::Slide(bool in) {
  QWidget* toolbar = ToolbarWindow();
  if (toolbar == nullptr || m_window == nullptr) return;
  if (m_slide) {
    // Stopping a slide midway doesn't emit finished, so the hide step of an interrupted slide-out
    // can't run on a bar that is coming back.
    m_slide->stop();
    delete m_slide.data();
  }
  const int line = m_drawer.m_width;
  const QRect shown(line, line, m_window->width() - 2 * line, kToolbarHeight);
  // With a line of 2 and a bar 30 high, the top moves from 2 to -30, so the bar ends just above
  // the window's edge.
  const QRect above = shown.translated(0, -kToolbarHeight - line);
  auto* slide = new QPropertyAnimation(toolbar, "geometry", m_window.data());
  slide->setDuration(kSlideMs);
  m_slide = slide;
  m_slidingOut = !in;
  if (in) {
    // Downwards into its place, then drawn with its items at once.
    slide->setStartValue(above);
    slide->setEndValue(shown);
    toolbar->setGeometry(above);
    toolbar->show();
    toolbar->raise();
    // With the tool bar as context, the connection ends when the bar is deleted. OnDestroy stops
    // the slide before the frame goes, because the lambda uses the frame.
    QObject::connect(slide, &QPropertyAnimation::finished, toolbar, [this, toolbar] {
      if (m_toolbarObject != nullptr) m_toolbarObject->Layout();
      toolbar->repaint();
    });
  } else {
    // Upwards out of the frame, then hidden.
    slide->setStartValue(toolbar->geometry());
    // The start is the current geometry, so a slide-in cut short turns back from where it was.
    slide->setEndValue(above);
    QObject::connect(slide, &QPropertyAnimation::finished, toolbar, [this, toolbar] {
      toolbar->hide();
      m_slidingOut = false;
    });
  }
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::OnHalftoneChanged() {
  if (!m_view) return;
  m_view->ReadDisplaySettings();
  // The new stretch mode only shows at the next paint, so one is requested.
  if (QWidget* viewWindow = m_view->GetWindow()) viewWindow->update();
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::OnDoubleClick() {
  // The index given to Attach tells the parent which of its frames was clicked.
  if (QWidget* parent = m_window ? m_window->parentWidget() : nullptr)
    platform::ui::SendMessage(parent, 0x8007, std::uintptr_t(m_index), 0);
}

template <typename FrameDrawer>
void CMonitorFrame<FrameDrawer>::OnMouseMove(unsigned flags, int x, int y) {
  QWidget* parent = m_window ? m_window->parentWidget() : nullptr;
  if (parent == nullptr) return;
  // The parent expects its own coordinates: with the frame at (100, 50), the point (10, 20) is
  // sent as (110, 70).
  const QPoint at = m_window->mapToParent(QPoint(x, y));
  platform::ui::SendMessage(parent, platform::ui::WM_MOUSEMOVE, flags, platform::ui::MakePointLParam(at.x(), at.y()));
}

// The template's bodies are in this source file, so other translation units can link only against
// instantiations named here; another drawer type needs its own line.
template class CMonitorFrame<CSolidLineFrameDrawer>;
