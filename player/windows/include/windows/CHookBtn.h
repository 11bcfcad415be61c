// A button whose hook may swallow a click: on the release of a left click that the button
// holds (pressed inside it), the hook is asked first; when it answers true the press is
// dropped and the button never sees the release, so it sends no command.
#pragma once

#include <QObject>

class IEvent;
class QAbstractButton;

class CHookBtn final : public QObject {
 public:
  // Watches button (becomes its child, so it ends with it); hook not owned.
  CHookBtn(QAbstractButton* button, IEvent* hook);

  QAbstractButton* Button() const { return m_button; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractButton* m_button;
  IEvent* m_hook;
};
