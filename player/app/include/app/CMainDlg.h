// The player's main dialog: a frameless window of 800 x 600 pixels (at least), centred at
// every start, holding the menu band along the top, the record selector on the left and the
// player window on the right. It owns the one camera record information that ties the
// selector to the player, starts the tool-bar item loader, resizes by its 10-pixel borders,
// moves by the band's caption drag, and ends the program after the close question.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/CMainMenu.h"
#include "index/CCameraRecordInfo.h"
#include "platform/ui/PostedMessages.h"

class CPlayerWnd;
class CRecordSelectorWnd;
class CStartUpOpener;
class QShortcut;

class CMainDlg : public QWidget {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;
  static constexpr int kMargin = 10;
  static constexpr int kBorder = 10;
  static constexpr int kSelectorWidth = 280;

  CMainDlg();
  ~CMainDlg() override;

  // Creates the window tree (the dialog's initialisation) without showing the dialog.
  void Create();

  // The answer of the close question (1 OK, 2 Cancel); tests replace the message box.
  using Question = std::function<int(QWidget* parent, const QString& text)>;
  void SetQuestionForTest(Question question) { m_question = std::move(question); }
  // Each step of the close, as it is taken (also traced when KESTRA_TRACE is set).
  void SetCloseLogForTest(std::function<void(const std::string&)> log) { m_closeLog = std::move(log); }

  // Lays the children out for the client size and sets the window's shape.
  void Layout();
  // The border under a point in client coordinates (HTCLIENT inside and while maximised).
  int HitTest(const QPoint& point) const;

  bool IsMaximised() const { return m_maximised; }
  void ToggleMaximise();

  platform::ui::CWindowHandle Handle() const { return m_messages.Handle(); }
  CCameraRecordInfo& RecordInfo() { return m_recordInfo; }
  CMainMenu& Menu() { return m_menu; }
  CRecordSelectorWnd* RecordSelector() const;
  // The opener of KESTRA_PLAYER_OPEN's folder, null when none was opened.
  CStartUpOpener* StartUpOpener() const;
  QWidget* RecordSelectorWindow() const;
  CPlayerWnd* Player() const;
  QWidget* PlayerWindow() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Children;
  enum class Drag { kNone, kMove, kResize };

  void OnMessage(const platform::ui::Message& message);
  void OnCommand(int id);
  void OnOk();
  void StartCaptionMove();
  void EndDrag();
  void OpenStartUpFolder();
  bool IsReadyToPlay() const;
  void StartPlay();
  void CloseStep(const char* step);

  // Members in construction order: the record information, the band, the selector, the player.
  CCameraRecordInfo m_recordInfo;
  CMainMenu m_menu;
  std::unique_ptr<Children> m_children;

  platform::ui::CPostedMessages m_messages;
  Question m_question;
  std::function<void(const std::string&)> m_closeLog;
  QShortcut* m_altF4 = nullptr;
  bool m_created = false;
  bool m_maximised = false;
  bool m_closing = false;
  bool m_shownOnce = false;
  QRect m_normalGeometry;
  Drag m_drag = Drag::kNone;
  int m_dragHit = 0;
  bool m_grabbed = false;
  QPoint m_dragStart;
  QRect m_dragGeometry;
};
