// The monitor view's own mapping of the picture to its window: the picture stretched over the
// whole client area (independent scales), the fitted size of a view inside an area, and the
// conversion of window points to picture points.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

class CViewPort final : public IMonitorViewport {
 public:
  // The picture size starts at 9999 x 9999 until a view writes its own.
  CViewPort();

  // Caches the view's window.
  void Attach() override;
  // Maps the logical rectangle (0, 0, picture width, picture height) onto the client area;
  // RestoreDC puts the painter's window and viewport back.
  void PrepareDC(QPainter* painter) override;
  void RestoreDC(QPainter* painter) override;
  // The picture at its own size when smaller than the area in both directions (unless fit),
  // otherwise filling the area in one direction at the picture's aspect ratio; equal ratios
  // fill the width.
  platform::SIZE* CalcViewSize(platform::SIZE* out, int width, int height, bool fit) override;
  // The smaller of the height and width ratios of client area to picture (the width ratio
  // when equal); 1.0 while the picture size is 0 or less in either direction.
  double GetScale() override;
  // The window point in picture pixels at the fitted scale; the point unchanged while there
  // is no picture size or no client area.
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override;

 private:
  QWidget* m_window = nullptr;
  bool m_saved = false;
  bool m_savedViewTransform = false;
  int m_savedWindow[4] = {};
  int m_savedViewport[4] = {};
};
