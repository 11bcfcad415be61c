// Messages sent to a window directly, on its own thread, and the window timers that deliver
// WM_TIMER that way. A window that takes them handles CMessageEvent in its event(); the event
// type is a fixed number, so that every module that compiles this layer agrees on it.
#pragma once

#include <QEvent>

#include <cstdint>

class QObject;

namespace platform::ui {

inline constexpr unsigned WM_SIZE = 0x0005;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;

// WM_SIZE's wParam for a plain resize.
inline constexpr unsigned SIZE_RESTORED = 0;

// The key and button flags of the mouse messages' wParam.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;
inline constexpr unsigned MK_MBUTTON = 0x0010;

// A point as the mouse messages carry it in lParam: x in the low 16 bits, y in the next 16,
// each a signed 16-bit value.
constexpr std::intptr_t MakePointLParam(int x, int y) {
  return std::intptr_t(std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16));
}
constexpr int PointX(std::intptr_t lParam) { return std::int16_t(std::uint16_t(lParam & 0xFFFF)); }
constexpr int PointY(std::intptr_t lParam) { return std::int16_t(std::uint16_t((lParam >> 16) & 0xFFFF)); }

// One window message as an event.
class CMessageEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 0x0400);

  CMessageEvent(unsigned number, std::uintptr_t wParam, std::intptr_t lParam)
      : QEvent(kType), m_number(number), m_wParam(wParam), m_lParam(lParam) {}

  unsigned Number() const { return m_number; }
  std::uintptr_t WParam() const { return m_wParam; }
  std::intptr_t LParam() const { return m_lParam; }

 private:
  unsigned m_number;
  std::uintptr_t m_wParam;
  std::intptr_t m_lParam;
};

// The control id (wParam's low word) of a WM_COMMAND message event; -1 for any other event.
int CommandIdOf(const QEvent* event);

// SendMessage: handles the message in window's event() before it returns (the caller's
// thread must be the window's). False for a null window or when the window did not accept it.
bool SendMessage(QObject* window, unsigned number, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// Starts (or restarts with the new period) timer id of window: every elapse ms the window is
// sent WM_TIMER with the id as wParam. False for a null window. The timer belongs to the
// window and ends with it.
bool SetTimer(QObject* window, unsigned id, unsigned elapse);
// Stops timer id of window; false when there was none.
bool KillTimer(QObject* window, unsigned id);
// Whether timer id of window runs.
bool HasTimer(const QObject* window, unsigned id);

}  // namespace platform::ui
