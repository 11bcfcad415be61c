/*
 * Translates Qt mouse events into window message numbers and flags. The three message functions
 * look at the one button that caused the event, whereas Flags gathers the whole state of buttons
 * and modifiers.
 */
#include "MouseMessages.h"

#include "platform/ui/WindowMessages.h"

#include <QMouseEvent>

namespace mousemessages {

using namespace platform::ui;

unsigned PressMessage(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) return WM_LBUTTONDOWN;
  if (event->button() == Qt::RightButton) return WM_RBUTTONDOWN;
  return 0;
}

unsigned ReleaseMessage(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) return WM_LBUTTONUP;
  if (event->button() == Qt::RightButton) return WM_RBUTTONUP;
  return 0;
}

unsigned DoubleClickMessage(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) return WM_LBUTTONDBLCLK;
  if (event->button() == Qt::RightButton) return WM_RBUTTONDBLCLK;
  return 0;
}

unsigned Flags(const QMouseEvent* event) {
  unsigned flags = 0;
  // On a release Qt has already taken the released button out of buttons(), so releasing the left
  // button alone yields no MK_LBUTTON.
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

}  // namespace mousemessages
