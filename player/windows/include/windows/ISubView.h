// A window that the monitor area places on its logical grid: its cell (left, top, right,
// bottom in grid units, right and bottom exclusive) and its window. As with the monitor view,
// the object and its window live apart: the object is held by shared pointer, Create makes the
// window, and the window may go with its parent first (GetWindow is then null).
#pragma once

#include "platform/geometry.h"

class QWidget;

class ISubView {
 public:
  virtual ~ISubView();

  // Makes the window as a visible child of parent with an empty rectangle.
  virtual bool Create(QWidget* parent) = 0;
  virtual QWidget* GetWindow() = 0;
  // Destroys the window (the object stays).
  virtual void DestroyWindow() = 0;

  virtual void SetCell(int left, int top, int right, int bottom) = 0;
  virtual platform::RECT GetCell() = 0;
};
