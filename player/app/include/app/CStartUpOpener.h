// Opening a recording folder at start-up (KESTRA_PLAYER_OPEN): the folder goes to the record
// selector as if the user had chosen it with the folder button, and the first camera, its first
// date, hour and time item are then chosen through the selector's own controls, as clicks
// would choose them, before playback starts at speed 1. It gives up after a minute.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

class CRecordSelectorWnd;
class QTreeWidgetItem;

class CStartUpOpener : public QObject {
 public:
  // Once the time item is chosen and ready() answers true, startPlay is called (once).
  CStartUpOpener(CRecordSelectorWnd& selector, std::function<bool()> ready, std::function<void()> startPlay);
  ~CStartUpOpener() override;

  // Hands the folder to the selector and starts choosing; false when it is not a folder.
  bool Open(const std::wstring& folder);

  enum class Step { kIdle, kCamera, kDate, kHour, kTime, kPlay, kDone, kGaveUp };
  Step CurrentStep() const { return m_step; }

 private:
  void Poll();
  void Choose(QTreeWidgetItem* item);

  CRecordSelectorWnd& m_selector;
  std::function<bool()> m_ready;
  std::function<void()> m_startPlay;
  QTimer m_timer;
  Step m_step = Step::kIdle;
  int m_polls = 0;
};
