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
