// The player's own message box: a frameless dark dialog with the message in white and image
// buttons for OK, Cancel, Yes and No; it answers with the id of the pressed button, like the
// system's message box, which the player never uses.
#pragma once

#include <QDialog>
#include <QRectF>
#include <QString>

#include <memory>

class CGdiplusBtn;

namespace HWL {

class CMessageBox : public QDialog {
 public:
  // Button sets: 0 OK; 1 OK, Cancel; 3 Yes, No, Cancel; 4 Yes, No; any other shows no button.
  enum Type { MB_OK = 0, MB_OKCANCEL = 1, MB_YESNOCANCEL = 3, MB_YESNO = 4 };
  // Results.
  enum Result { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

  // alignment: 0 left, 1 centre, 2 right, inside the text's block.
  CMessageBox(const QString& text, int type, int alignment = 0);
  ~CMessageBox() override;

  // Runs the box modally over parent (the active window when null); the pressed button's id.
  int DoModal(QWidget* parent);

  // Sizes, places and fills the box as DoModal does before it shows it (for tests and callers
  // that show it themselves).
  void Prepare(QWidget* parent);

  const QRectF& TextRect() const { return m_textRect; }
  // The buttons of the set, null when not shown.
  CGdiplusBtn* Button(int id) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void OnCommand(int id);
  void Place(QWidget* owner);
  void CreateButtons();

  int m_type;
  int m_alignment;
  QString m_text;
  QString m_fontName;
  QRectF m_textRect;
  std::unique_ptr<CGdiplusBtn> m_ok, m_yes, m_no, m_cancel;
};

}  // namespace HWL

// Shows the message box modally over parent (the active window when null) and answers its
// result. The caption is accepted and not shown: the box has no title bar.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, int type);
