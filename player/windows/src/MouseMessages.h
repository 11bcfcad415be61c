// Qt mouse events as the window messages of the monitor windows: the message number of a
// press, release or double click, and the key and button flags of wParam.
#pragma once

class QMouseEvent;

namespace mousemessages {

// WM_LBUTTONDOWN / WM_RBUTTONDOWN and so on; 0 for another button.
unsigned PressMessage(const QMouseEvent* event);
unsigned ReleaseMessage(const QMouseEvent* event);
unsigned DoubleClickMessage(const QMouseEvent* event);
// MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, MK_SHIFT and MK_CONTROL of the buttons held and keys down.
unsigned Flags(const QMouseEvent* event);

}  // namespace mousemessages
