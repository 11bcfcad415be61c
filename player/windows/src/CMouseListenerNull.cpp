/*
 * Default mouse handling for a view: left double clicks and moves go on to the parent window as
 * messages, in the parent's coordinates.
 */
#include "windows/CMouseListenerNull.h"

#include "platform/ui/WindowMessages.h"

#include <QCursor>
#include <QWidget>

void CMouseListenerNull::Attach() { m_window = m_monitor != nullptr ? m_monitor->GetWindow() : nullptr; }

void CMouseListenerNull::OnLButtonDblClk(unsigned flags, int x, int y) {
  ToParent(platform::ui::WM_LBUTTONDBLCLK, flags, x, y);
}

void CMouseListenerNull::OnMouseMove(unsigned flags, int x, int y) { ToParent(platform::ui::WM_MOUSEMOVE, flags, x, y); }

QCursor CMouseListenerNull::GetCursor() { return QCursor(Qt::ArrowCursor); }

void CMouseListenerNull::ToParent(unsigned message, unsigned flags, int x, int y) {
  QWidget* parent = m_window != nullptr ? m_window->parentWidget() : nullptr;
  if (parent == nullptr) return;
  // With the window at (20, 32) in its parent, the point (5, 5) is sent as (25, 37).
  const QPoint at = m_window->mapToParent(QPoint(x, y));
  platform::ui::SendMessage(parent, message, flags, platform::ui::MakePointLParam(at.x(), at.y()));
}
