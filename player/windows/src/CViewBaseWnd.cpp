/*
 * Arranges sub views in the cells of a logical grid inside one widget, and can zoom a single sub
 * view to cover the whole widget and bring it back. The nested widget turns resize, paint and
 * message events into calls on the area object, and posted messages reach the same OnMessage
 * through a queue. Create comes first, because it empties the sub view map; the grid and the sub
 * views follow. LayoutSubViews then follows two shared fields: m_selected, which is -1 while the
 * grid is shown, and m_gridFixed, which tells a set grid from one that follows the widget's size.
 */
#include "windows/CViewBaseWnd.h"

#include "GridMapping.h"
#include "MouseMessages.h"
#include "windows/CMonitorFrame.h"
#include "platform/ui/WindowMessages.h"
#include "widgets/AnimateZoomRect.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

const QColor kMarginColour(0x33, 0x65, 0x98);

QRect ScreenRect(QWidget* window) { return QRect(window->mapToGlobal(QPoint(0, 0)), window->size()); }

}  // namespace

class CViewBaseWnd::CWindow final : public QWidget {
 public:
  CWindow(CViewBaseWnd* area, QWidget* parent) : QWidget(parent), m_area(area) { setMouseTracking(true); }
  ~CWindow() override {
    // Reached when the Qt parent deletes the widget while the area still lives. Running here, the
    // sub views are closed before the QWidget destructor deletes the remaining children.
    if (m_area != nullptr) m_area->DestroySubViews();
  }
  void Detach() { m_area = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (m_area != nullptr && e->type() == platform::ui::CMessageEvent::kType) {
      const auto* message = static_cast<platform::ui::CMessageEvent*>(e);
      if (message->Number() == platform::ui::WM_MOUSEMOVE) {
        Forward(unsigned(message->WParam()), platform::ui::PointX(message->LParam()),
                platform::ui::PointY(message->LParam()));
      } else if (message->Number() == kToggleMessage || message->Number() == kRepaintMessage) {
        m_area->OnMessage(message->Number(), message->WParam());
      } else {
        return QWidget::event(e);
      }
      e->accept();
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (m_area != nullptr) m_area->OnPaint(painter);
  }
  void resizeEvent(QResizeEvent*) override {
    if (m_area != nullptr) m_area->LayoutSubViews();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    Forward(mousemessages::Flags(e), at.x(), at.y());
  }

 private:
  // Mouse moves go on to the player window, in its client coordinates.
  void Forward(unsigned flags, int x, int y) {
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    // Example: with this widget at (100, 50) in its parent, a move at (10, 20) is sent on as (110,
    // 70).
    const QPoint at = mapToParent(QPoint(x, y));
    platform::ui::SendMessage(parent, platform::ui::WM_MOUSEMOVE, flags, platform::ui::MakePointLParam(at.x(), at.y()));
  }

  CViewBaseWnd* m_area;
};

CViewBaseWnd::CViewBaseWnd() = default;

CViewBaseWnd::~CViewBaseWnd() {
  // The queue goes first, since its handler holds a plain pointer to this object and must not run
  // during the teardown.
  m_posted.reset();
  DestroySubViews();
  if (m_window) {
    // Detaching keeps the widget's destructor from calling back into an area that is already being
    // destroyed.
    static_cast<CWindow*>(m_window.data())->Detach();
    delete m_window.data();
  }
}

bool CViewBaseWnd::Create(QWidget* parent) {
  if (m_window) return false;
  auto* window = new CWindow(this, parent);
  window->setGeometry(0, 0, 0, 0);
  m_window = window;
  m_posted = std::make_unique<platform::ui::CPostedMessages>(
      [this](const platform::ui::Message& message) { OnMessage(message.number, message.wParam); });
  m_painter = nullptr;
  m_gridFixed = false;
  TakeClientSize();
  m_selected = -1;
  m_subViews.clear();
  // A widget without a parent would show up as a separate top-level window, so it stays hidden.
  if (parent != nullptr) window->show();
  return true;
}

platform::ui::CWindowHandle CViewBaseWnd::Handle() const {
  return m_posted ? m_posted->Handle() : platform::ui::CWindowHandle();
}

void CViewBaseWnd::TakeClientSize() {
  m_logicalWidth = m_window ? m_window->width() : 0;
  m_logicalHeight = m_window ? m_window->height() : 0;
}

void CViewBaseWnd::DestroySubViews() {
  // Forgotten first: a sub view's window going may come back here through the area's window.
  std::map<int, boost::shared_ptr<ISubView>> subViews;
  subViews.swap(m_subViews);
  for (auto& [index, subView] : subViews) subView->DestroyWindow();
}

// Also drops the grid and all sub views, so SetGrid and AddSubView have to be called after this.
// The painter is kept as a plain pointer and must stay valid until it is replaced.
void CViewBaseWnd::SetPainter(IListener* painter) {
  m_painter = painter;
  RemoveAllSubViews();
}

void CViewBaseWnd::RemoveAllSubViews() {
  m_gridFixed = false;
  TakeClientSize();
  m_selected = -1;
  DestroySubViews();
}

// Stores the values without moving anything; the cells take their new places at the next
// LayoutSubViews, for instance on a resize.
void CViewBaseWnd::SetGrid(int columns, int rows, bool isotropic, int insetX, int insetY) {
  m_logicalWidth = columns;
  m_logicalHeight = rows;
  m_isotropic = isotropic;
  m_insetX = insetX;
  m_insetY = insetY;
  m_gridFixed = true;
}

// The new frame gets its cell but no geometry yet. A frame already held under this index has its
// window destroyed, even if a caller still keeps a pointer to it.
boost::shared_ptr<ISubView> CViewBaseWnd::AddSubView(int index, const platform::RECT& cell) {
  boost::shared_ptr<ISubView> frame(new CMonitorFrame<CSolidLineFrameDrawer>);
  frame->Create(m_window.data());
  frame->SetCell(cell.left, cell.top, cell.right, cell.bottom);
  const auto old = m_subViews.find(index);
  if (old != m_subViews.end()) old->second->DestroyWindow();
  m_subViews[index] = frame;
  return frame;
}

boost::shared_ptr<ISubView> CViewBaseWnd::GetSubView(int index) const {
  const auto at = m_subViews.find(index);
  return at != m_subViews.end() ? at->second : boost::shared_ptr<ISubView>();
}

void CViewBaseWnd::LayoutSubViews() {
  QWidget* window = m_window.data();
  if (window == nullptr) return;
  // While zoomed, the selected sub view alone is resized; the others keep their old geometry until
  // the grid returns.
  if (m_selected != -1) {
    if (const auto zoomed = GetSubView(m_selected); zoomed && zoomed->GetWindow() != nullptr) {
      zoomed->GetWindow()->setGeometry(window->rect());
      zoomed->GetWindow()->update();
    }
    return;
  }
  if (!m_gridFixed) TakeClientSize();
  const gridmapping::CGridMapping mapping =
      gridmapping::Make(m_logicalWidth, m_logicalHeight, window->size(), m_isotropic);
  if (!mapping.valid) return;
  for (const auto& [index, subView] : m_subViews) {
    QWidget* sub = subView->GetWindow();
    if (sub == nullptr) continue;
    const platform::RECT cell = subView->GetCell();
    const QPoint topLeft = mapping.ToDevice(cell.left, cell.top), bottomRight = mapping.ToDevice(cell.right, cell.bottom);
    // InflateRect: the inset moves every edge outwards (inwards when negative).
    const int left = topLeft.x() - m_insetX, top = topLeft.y() - m_insetY;
    const int right = bottomRight.x() + m_insetX, bottom = bottomRight.y() + m_insetY;
    // Example: with an inset of -2, a cell mapped to x 100..200 becomes 102..198, so 96 wide. The
    // lower bound of 0 covers cells smaller than a negative inset takes away.
    sub->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
  }
}

void CViewBaseWnd::ToggleSubView(int index) {
  QWidget* window = m_window.data();
  // The one cell of a 1 x 1 grid is the whole area, so there is nothing to zoom and the listener
  // is not told either.
  if (m_gridFixed && m_logicalWidth == 1 && m_logicalHeight == 1) return;
  const auto subView = GetSubView(index);
  if (subView && subView->GetWindow() != nullptr && window != nullptr) {
    QWidget* sub = subView->GetWindow();
    m_lastAnimation.clear();
    if (m_selected == -1) {
      m_selected = index;
      // Measured before LayoutSubViews enlarges the sub view; the way back animates to this
      // rectangle.
      const QRect from = ScreenRect(sub);
      AnimateZoomRect(from, ScreenRect(window), kZoomStepMs, nullptr, &m_lastAnimation);
      m_saved = from;
      sub->raise();
      sub->show();
    } else {
      // Cleared before LayoutSubViews runs below, which therefore places every sub view in its
      // cell again. The index passed in need not be the zoomed one.
      m_selected = -1;
      AnimateZoomRect(ScreenRect(window), m_saved, kZoomStepMs, nullptr, &m_lastAnimation);
      for (const auto& [i, each] : m_subViews)
        if (QWidget* w = each->GetWindow()) w->show();
    }
    LayoutSubViews();
  }
  if (m_painter != nullptr) m_painter->OnLayoutChanged();
}

void CViewBaseWnd::OnMessage(unsigned number, std::uintptr_t wParam) {
  if (number == kToggleMessage) {
    ToggleSubView(int(wParam));
  } else if (number == kRepaintMessage) {
    for (const auto& [index, subView] : m_subViews)
      if (QWidget* sub = subView->GetWindow()) sub->update();
  }
}

void CViewBaseWnd::OnPaint(QPainter& painter) {
  QWidget* window = m_window.data();
  const gridmapping::CGridMapping mapping =
      gridmapping::Make(m_logicalWidth, m_logicalHeight, window->size(), m_isotropic);
  if (!mapping.valid) return;
  // The margins beside (or above and below) a centred grid.
  const QPoint gridTopLeft = mapping.ToDevice(0, 0), gridBottomRight = mapping.ToDevice(m_logicalWidth, m_logicalHeight);
  if (gridTopLeft.x() != 0) {
    painter.fillRect(QRect(0, 0, gridTopLeft.x(), window->height()), kMarginColour);
    // Example: a grid mapped to x 50..450 in a 500 wide window leaves strips at 0..49 and from 450
    // on. The extra pixel of width falls outside the widget and is clipped.
    painter.fillRect(QRect(gridBottomRight.x(), 0, window->width() - gridBottomRight.x() + 1, window->height()),
                     kMarginColour);
  } else if (gridTopLeft.y() != 0) {
    painter.fillRect(QRect(0, 0, window->width(), gridTopLeft.y()), kMarginColour);
    painter.fillRect(QRect(0, gridBottomRight.y(), window->width(), window->height() - gridBottomRight.y() + 1),
                     kMarginColour);
  }
  if (m_painter == nullptr) return;
  painter.save();
  // From here on the painter works in grid units, so the listener draws in columns and rows
  // whatever the window's size; restore undoes this for the caller.
  painter.translate(mapping.originX, mapping.originY);
  painter.scale(mapping.scaleX, mapping.scaleY);
  m_painter->OnPaintBackground(&painter, platform::RECT{0, 0, m_logicalWidth, m_logicalHeight});
  painter.restore();
}
