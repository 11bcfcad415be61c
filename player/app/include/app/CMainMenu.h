// The menu band along the top of the main dialog: the title image and the minimise, maximise,
// restore and close buttons. It drives the dialog only through messages: it posts the toggle,
// minimise and close requests, asks by a sent message whether the dialog may be dragged, and
// posts the caption drag.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/ui/PostedMessages.h"
#include "widgets/CGdiplusBtn.h"

class CMainMenu : public QWidget {
 public:
  static constexpr int kHeight = 36;

  CMainMenu();
  ~CMainMenu() override;

  // Creates the window as a child of parent (whose messages go to parentMessages): loads the
  // title image and the buttons' images, tool tips and shapes, then shows it.
  void Create(QWidget* parent, platform::ui::CWindowHandle parentMessages);
  // Hides the window and takes it out of its parent; the object stays until its owner ends.
  void DestroyWindow();
  bool IsWindow() const { return m_created; }

  // The maximised height and the minimum tracking height (WM_GETMINMAXINFO).
  int MaximisedHeight() const { return kHeight; }

  // Places the buttons for the width and shows maximise or restore by what the parent answers.
  void LayoutButtons();

  CGdiplusBtn& Button(int commandId);
  const QImage& TitleImage() const { return m_title; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OnCommand(int commandId);

  CGdiplusBtn m_minimise{CGdiplusBtn::BMPBTN_AUTOSIZE};
  CGdiplusBtn m_maximise{CGdiplusBtn::BMPBTN_AUTOSIZE};
  CGdiplusBtn m_restore{CGdiplusBtn::BMPBTN_AUTOSIZE};
  CGdiplusBtn m_close{CGdiplusBtn::BMPBTN_AUTOSIZE};
  QImage m_title;
  QWidget* m_parent = nullptr;
  platform::ui::CWindowHandle m_parentMessages;
  bool m_created = false;
};
