/*
 * Offers a left-button release inside a pressed button to the hook first; if the hook's Invoke
 * accepts it, the release is swallowed and the button emits no click.
 */
#include "windows/CHookBtn.h"

#include "widgets/CToggleGroup.h"

#include <QAbstractButton>
#include <QMouseEvent>

CHookBtn::CHookBtn(QAbstractButton* button, IEvent* hook) : QObject(button), m_button(button), m_hook(hook) {
  button->installEventFilter(this);
}

bool CHookBtn::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_button || event->type() != QEvent::MouseButtonRelease || m_hook == nullptr) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // The button holds the press (Qt's implicit grab) while it is down.
  if (mouse->button() != Qt::LeftButton || !m_button->isDown()) return false;
  if (!m_button->rect().contains(mouse->position().toPoint())) return false;
  if (!m_hook->Invoke(m_button)) return false;
  // The button never sees this release, so its pressed state has to be cleared here.
  m_button->setDown(false);
  return true;
}
