// What a monitor view offers tool-bar items, and the hooks an item can plug into it: the mouse,
// the mapping of the picture to the window, image filters, timers and size changes, and the
// view's picture source.
#pragma once

#include "ToolbarAbi/AbiTypes.h"

class IExternalMonitor;
class IMonitorImageSourceBase;
class IMonitorImageFilter;
class IMonitorMouseListener;
class IMonitorTimerListener;
class IMonitorViewport;
class IMonitorWndListener;

// The shared virtual base of the hooks that serve one view. The view stores itself in
// m_monitor and then calls Attach, where the hook caches what it needs.
class KESTRA_VISIBLE IMonitorBase {
 public:
  virtual ~IMonitorBase() = default;
  virtual void Attach() {}

  IExternalMonitor* m_monitor = nullptr;
};

// The monitor view as items see it. Installing a hook writes the view into the hook's
// IMonitorBase and attaches it; null restores the view's own default.
class KESTRA_VISIBLE IExternalMonitor {
 public:
  virtual ~IExternalMonitor() = default;
  virtual QWidget* GetWindow() = 0;
  virtual void SetMouseListener(IMonitorMouseListener* listener) = 0;
  // Also writes the current picture size into the viewport's two size members.
  virtual void SetViewport(IMonitorViewport* viewport) = 0;
  virtual IMonitorViewport* GetViewport() = 0;
  virtual void AddImageFilter(IMonitorImageFilter* filter) = 0;
  virtual void RemoveImageFilter(IMonitorImageFilter* filter) = 0;
  virtual void AddTimerListener(IMonitorTimerListener* listener) = 0;
  virtual void RemoveTimerListener(IMonitorTimerListener* listener) = 0;
  virtual void AddWndListener(IMonitorWndListener* listener) = 0;
  virtual void RemoveWndListener(IMonitorWndListener* listener) = 0;
  virtual platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) = 0;
  virtual IMonitorImageSourceBase* GetImageSource() = 0;
};

// Mouse input of the view, in the view's client coordinates.
class KESTRA_VISIBLE IMonitorMouseListener : public virtual IMonitorBase {
 public:
  virtual void OnLButtonUp(unsigned flags, int x, int y) = 0;
  virtual void OnLButtonDown(unsigned flags, int x, int y) = 0;
  virtual void OnLButtonDblClk(unsigned flags, int x, int y) = 0;
  virtual void OnRButtonUp(unsigned flags, int x, int y) = 0;
  virtual void OnRButtonDown(unsigned flags, int x, int y) = 0;
  virtual void OnRButtonDblClk(unsigned flags, int x, int y) = 0;
  virtual void OnMouseMove(unsigned flags, int x, int y) = 0;
  // The cursor over the client area.
  virtual QCursor GetCursor() = 0;
};

// The mapping of the picture to the view.
class KESTRA_VISIBLE IMonitorViewport : public virtual IMonitorBase {
 public:
  virtual void PrepareDC(QPainter* painter) = 0;
  virtual void RestoreDC(QPainter* painter) = 0;
  virtual platform::SIZE* CalcViewSize(platform::SIZE* out, int width, int height, bool fit) = 0;
  virtual double GetScale() = 0;
  virtual platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) = 0;

  // The picture size, written by the view.
  std::int32_t m_imageWidth = 0;
  std::int32_t m_imageHeight = 0;
};

class KESTRA_VISIBLE IMonitorImageFilter : public virtual IMonitorBase {
 public:
  virtual void Filter(platform::CImage* backBuffer) = 0;
};

class KESTRA_VISIBLE IMonitorTimerListener {
 public:
  virtual ~IMonitorTimerListener() = default;
  virtual void OnTimer(int timerId) = 0;
};

class KESTRA_VISIBLE IMonitorWndListener {
 public:
  virtual ~IMonitorWndListener() = default;
  virtual void OnSize(int type, int width, int height) = 0;
};

// The view's picture source, asked at every repaint: BeginFrame, GetImage, Draw only when the
// back buffer was left without a picture, EndFrame.
class KESTRA_VISIBLE IMonitorImageSourceBase : public virtual IMonitorBase {
 public:
  // Puts the current picture into the back buffer, or leaves the back buffer without one.
  virtual BOOL32 GetImage(platform::CImage* backBuffer) = 0;
  // Paints the view directly.
  virtual void Draw(QPainter* painter) = 0;
  virtual void BeginFrame() = 0;
  virtual void EndFrame() = 0;
};
