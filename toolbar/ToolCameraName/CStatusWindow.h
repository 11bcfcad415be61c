// The small coloured bar in front of the camera name: a thin black border around its fill
// colour, black until the player sets the camera's status colour.
#pragma once

#include "platform/image.h"

#include <QWidget>

class CStatusWindow : public QWidget {
 public:
  explicit CStatusWindow(QWidget* parent);

  void SetFillColor(platform::COLORREF colour);
  platform::COLORREF FillColor() const { return m_fill; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::COLORREF m_fill = 0;
};
