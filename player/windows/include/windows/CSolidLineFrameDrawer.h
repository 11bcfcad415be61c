// The outline of a monitor frame: a solid line of one colour and width along the edges of the
// window's client area, nothing filled.
#pragma once

#include "platform/image.h"

class QPainter;
class QWidget;

class CSolidLineFrameDrawer {
 public:
  CSolidLineFrameDrawer() = default;
  CSolidLineFrameDrawer(platform::COLORREF colour, int width) : m_colour(colour), m_width(width) {}

  // The line inside the client rectangle of window; the painter's pen and brush are kept.
  void Draw(QWidget* window, QPainter* dc) const;

  platform::COLORREF m_colour = 0xFFFFFF;
  int m_width = 1;
};
