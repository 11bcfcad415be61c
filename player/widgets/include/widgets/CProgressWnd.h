// The modal progress window: runs one job on a worker thread while the UI thread shows a text,
// a progress bar and a Cancel button. The job reports through IProgressCtrl (from its own
// thread) and watches the cancel event.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <mutex>
#include <string>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui/PostedMessages.h"

class CGdiplusBtn;
class QProgressBar;

class IProgressCtrl {
 public:
  virtual ~IProgressCtrl();
  virtual void SetRange(unsigned minimum, unsigned maximum) = 0;
  virtual void SetPos(unsigned position) = 0;
  // Repaints only when the text differs other than in letter case.
  virtual void SetText(const std::wstring& text) = 0;
};

class CProgressWnd : public QDialog, public IProgressCtrl {
 public:
  class IWorker {
   public:
    virtual ~IWorker();
    // Runs on the worker thread once the window is shown; 1 is success. cancel stays set once
    // the user cancelled.
    virtual int Run(IProgressCtrl* control, platform::CEvent* cancel) = 0;
  };

  enum Result { kDone = 1, kCancelled = 2, kFailed = 3 };

  CProgressWnd();
  // Joins the worker thread.
  ~CProgressWnd() override;

  // Shows or hides the Cancel button (Escape cancels either way).
  void SetCancelVisible(bool visible);
  // Keeps the worker (not owned) and the Cancel caption, starts the worker thread and makes
  // the events; false when a thread or an event cannot be made.
  bool Initialize(IWorker* worker, const std::wstring& fontFamily, const std::wstring& cancelCaption,
                  const std::wstring& cancelLayout);
  // 1 when the job succeeded, 2 when cancelled (after the job returned), 3 when it failed or
  // threw.
  int DoModal(QWidget* parent);

  void SetRange(unsigned minimum, unsigned maximum) override;
  void SetPos(unsigned position) override;
  void SetText(const std::wstring& text) override;

  // For tests: the bar, the Cancel button, and how often the window was painted.
  QProgressBar* Bar() const { return m_bar; }
  CGdiplusBtn* CancelButton() const { return m_cancelButton.get(); }
  int PaintCount() const { return m_paintCount; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void reject() override;

 private:
  static unsigned ThreadProc(void* self);
  void RunJob();
  void OnMessage(const platform::ui::Message& message);
  void OnCommand(int id);
  void StopThread();

  IWorker* m_worker = nullptr;
  bool m_firstActivation = true;
  bool m_cancelVisible = false;
  QString m_fontFamily, m_cancelCaption, m_cancelLayout;
  std::mutex m_textLock;
  std::wstring m_text;
  QRect m_textRect;
  unsigned m_divisor = 1;
  QProgressBar* m_bar = nullptr;
  std::unique_ptr<CGdiplusBtn> m_cancelButton;
  std::unique_ptr<platform::CEvent> m_start, m_stop, m_cancel, m_finished;
  std::unique_ptr<platform::CThread> m_thread;
  platform::ui::CPostedMessages m_messages;
  platform::ui::CWindowHandle m_handle;
  QPoint m_dragOffset;
  int m_paintCount = 0;
};
