// The digital zoom's hooks in a monitor view: one object that is the view's mouse listener,
// viewport, timer listener and window listener. Holding the left button zooms in around the
// cursor, the right button out, a step every 50 ms (timers 10 and 11 of the monitor window).
// The picture is mapped by a QTransform: image w x h onto (w x s, h x s), each truncated, with
// the origin (ox, oy) at most 0, so that no empty band shows at the top or left.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QTransform>
#include <QWidget>

class CMonitorWorkerDigitalZoom final : public IMonitorMouseListener,
                                        public IMonitorViewport,
                                        public IMonitorTimerListener,
                                        public IMonitorWndListener {
 public:
  static constexpr int kZoomInTimer = 10;
  static constexpr int kZoomOutTimer = 11;
  static constexpr int kStepMs = 50;
  static constexpr double kStep = 0.18;
  static constexpr double kMaximumScale = 10.0;

  CMonitorWorkerDigitalZoom();

  void Attach() override;

  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonDblClk(unsigned, int, int) override {}
  void OnRButtonUp(unsigned flags, int x, int y) override;
  void OnRButtonDown(unsigned flags, int x, int y) override;
  void OnRButtonDblClk(unsigned, int, int) override {}
  void OnMouseMove(unsigned, int, int) override {}
  QCursor GetCursor() override { return m_current; }

  void PrepareDC(QPainter* painter) override;
  void RestoreDC(QPainter* painter) override;
  platform::SIZE* CalcViewSize(platform::SIZE* out, int width, int height, bool fit) override;
  double GetScale() override { return m_scale; }
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override;

  void OnTimer(int timerId) override;
  void OnSize(int, int, int) override {}

  // Stops timers 10 and 11 of the monitor window (while it exists).
  void StopTimers();
  // Fit and current scale 1, origin (0, 0).
  void ResetScale();
  void SetScale(double scale) { m_scale = scale; }
  double FitScale() const { return m_fit; }
  QPoint Origin() const { return QPoint(m_ox, m_oy); }
  QWidget* MonitorWindow() const { return m_window.data(); }

 private:
  bool HasPicture() const { return m_imageWidth > 0 && m_imageHeight > 0; }
  // Image to device under scale and origin.
  QTransform Mapping(double scale, int ox, int oy) const;
  // Moves the origin so that the picture covers an area of width x height.
  void Cover(int width, int height);
  void Show();

  QCursor m_idle, m_zoomIn, m_zoomOut, m_current;
  QTransform m_savedTransform;
  double m_fit = 1.0;
  double m_scale = 1.0;
  int m_ox = 0;
  int m_oy = 0;
  QPointer<QWidget> m_window;
};
