// The child window that shows one camera's picture inside a monitor frame. At each repaint it
// asks its image source for the picture of the moment, lets the image filters alter it and
// stretches it onto the window through the current viewport; without a picture the source
// paints the window itself. Mouse input, timers and size changes go to pluggable listeners,
// which tool-bar items install through IExternalMonitor. UI thread only.
//
// Like a window object of the window library, the C++ object and its window live apart: the
// object is held by shared pointer, Create makes the window as a child of the parent, and
// the window may go with its parent first (GetWindow is then null). The object destroys its
// window when it goes itself. Plugged objects are never owned.
#pragma once

#include "windows/CMouseListenerNull.h"
#include "windows/CViewPort.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "platform/image.h"

#include <boost/shared_ptr.hpp>

#include <QImage>
#include <QPointer>

#include <vector>

class CImageSourceNull;
class QMouseEvent;
class QPaintEvent;

class CMonitorView : public IExternalMonitor {
 public:
  // Stretch modes: nearest pixel (the default) and smooth scaling.
  static constexpr int COLORONCOLOR = 3;
  static constexpr int HALFTONE = 4;

  CMonitorView();
  ~CMonitorView() override;
  CMonitorView(const CMonitorView&) = delete;
  CMonitorView& operator=(const CMonitorView&) = delete;

  // Makes the window, a visible child of parent with an empty rectangle (a top-level window
  // for a null parent), and runs the creation steps: the null image source current, the
  // picture size 0 x 0, the default mouse listener and viewport installed, the display
  // settings read. False when a window exists already.
  bool Create(QWidget* parent);

  // IExternalMonitor.
  QWidget* GetWindow() override;
  void SetMouseListener(IMonitorMouseListener* listener) override;
  void SetViewport(IMonitorViewport* viewport) override;
  IMonitorViewport* GetViewport() override { return m_viewport; }
  void AddImageFilter(IMonitorImageFilter* filter) override;
  void RemoveImageFilter(IMonitorImageFilter* filter) override;
  void AddTimerListener(IMonitorTimerListener* listener) override;
  void RemoveTimerListener(IMonitorTimerListener* listener) override;
  void AddWndListener(IMonitorWndListener* listener) override;
  void RemoveWndListener(IMonitorWndListener* listener) override;
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override;
  IMonitorImageSourceBase* GetImageSource() override { return m_source.get(); }

  // Makes the source current (shared) and attaches it; a null source means the null one.
  void SetImageSource(boost::shared_ptr<IMonitorImageSourceBase> source);
  void ResetImageSource();
  // The size at which a frame shows the view inside an area: the viewport's answer while the
  // view knows a picture size, else the whole area.
  platform::SIZE* CalcViewSize(platform::SIZE* out, int width, int height, bool fit);
  // COLORONCOLOR, or HALFTONE when the environment setting "cameraimagehalftone" is 1.
  void ReadDisplaySettings();

  int GetStretchMode() const { return m_stretchMode; }
  int GetImageWidth() const { return m_imageWidth; }
  int GetImageHeight() const { return m_imageHeight; }
  IMonitorMouseListener* GetMouseListener() const { return m_mouse; }

 private:
  class CWindow;
  friend class CWindow;

  void Install(IMonitorBase* hook);
  void WriteImageSize(IMonitorViewport* viewport) const;
  void OnPaint(QPaintEvent* event);
  void PaintFrame(QPainter& painter);
  void StretchBackBuffer(QPainter& painter);
  void OnImageSizeChanged();
  void OnSize(int width, int height);
  void OnTimer(int id);
  void OnMouse(unsigned message, QMouseEvent* event);

  CMouseListenerNull m_nullMouse;
  boost::shared_ptr<CImageSourceNull> m_nullSource;
  IMonitorMouseListener* m_mouse = &m_nullMouse;
  IMonitorViewport* m_viewport = &m_defaultViewport;
  boost::shared_ptr<IMonitorImageSourceBase> m_source;
  CViewPort m_defaultViewport;
  std::vector<IMonitorTimerListener*> m_timerListeners;
  std::vector<IMonitorImageFilter*> m_filters;
  std::vector<IMonitorWndListener*> m_wndListeners;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  platform::CImage m_backBuffer;
  int m_stretchMode = COLORONCOLOR;
  QPointer<QWidget> m_window;
  // Reused from frame to frame: the view-size picture and its source columns.
  QImage m_viewImage;
  std::vector<int> m_columns;
};
