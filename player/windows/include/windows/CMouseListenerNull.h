// The monitor view's default mouse listener: double clicks and moves go on to the parent
// window (the monitor frame) in its client coordinates, the cursor is the arrow, buttons do
// nothing.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

class CMouseListenerNull final : public IMonitorMouseListener {
 public:
  // Caches the view's window.
  void Attach() override;
  void OnLButtonUp(unsigned, int, int) override {}
  void OnLButtonDown(unsigned, int, int) override {}
  void OnLButtonDblClk(unsigned flags, int x, int y) override;
  void OnRButtonUp(unsigned, int, int) override {}
  void OnRButtonDown(unsigned, int, int) override {}
  void OnRButtonDblClk(unsigned, int, int) override {}
  void OnMouseMove(unsigned flags, int x, int y) override;
  QCursor GetCursor() override;

 private:
  void ToParent(unsigned message, unsigned flags, int x, int y);

  QWidget* m_window = nullptr;
};
