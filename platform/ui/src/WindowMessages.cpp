/*
 * Delivers window messages synchronously as Qt events and runs window timers over the same path.
 * SetTimer keeps a QTimer as a named child of the window, its timeout goes through SendMessage as
 * WM_TIMER, and KillTimer and HasTimer find it again by that name, so there is no separate table
 * to keep in step.
 */
#include "platform/ui/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace platform::ui {

namespace {

// The timers are children of their window, found by name, so that every module that runs a
// copy of this layer sees the same timers.
QString TimerName(unsigned id) { return QStringLiteral("platform.ui.timer.%1").arg(id); }

QTimer* FindTimer(const QObject* window, unsigned id) {
  return window->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly);
}

}  // namespace

int CommandIdOf(const QEvent* event) {
  if (event == nullptr || event->type() != CMessageEvent::kType) return -1;
  const auto* message = static_cast<const CMessageEvent*>(event);
  return message->Number() == WM_COMMAND ? int(message->WParam() & 0xFFFF) : -1;
}

bool SendMessage(QObject* window, unsigned number, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr) return false;
  CMessageEvent event(number, wParam, lParam);
  // A QEvent starts out accepted, so without this a message that no handler took would return
  // true.
  event.setAccepted(false);
  QCoreApplication::sendEvent(window, &event);
  return event.isAccepted();
}

bool SetTimer(QObject* window, unsigned id, unsigned elapse) {
  if (window == nullptr) return false;
  QTimer* timer = FindTimer(window, id);
  if (timer == nullptr) {
    timer = new QTimer(window);
    timer->setObjectName(TimerName(id));
    QObject::connect(timer, &QTimer::timeout, window, [window, id] { SendMessage(window, WM_TIMER, id); });
  }
  // On a timer already running, start() restarts it with the new interval; its one connection
  // stays, so a tick sends one message.
  timer->start(int(elapse));
  return true;
}

bool KillTimer(QObject* window, unsigned id) {
  if (window == nullptr) return false;
  QTimer* timer = FindTimer(window, id);
  if (timer == nullptr) return false;
  timer->stop();
  delete timer;
  return true;
}

bool HasTimer(const QObject* window, unsigned id) { return window != nullptr && FindTimer(window, id) != nullptr; }

}  // namespace platform::ui
