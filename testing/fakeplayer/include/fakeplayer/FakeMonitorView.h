// A monitor view as the player offers it to tool-bar items: a real widget that paints the
// picture of its image source through the installed viewport (its own fit-to-window mapping by
// default), hands mouse input to the installed mouse listener with the capture taken before a
// button goes down and released after it goes up, sends WM_TIMER and size changes to its
// listeners, and counts what happened for the tests.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace fakeplayer {

// The view's picture: a test picture, or (as a placard) none.
class CFakeImageSource final : public IMonitorImageSourceBase {
 public:
  explicit CFakeImageSource(QImage picture = QImage()) : m_picture(std::move(picture)) {}

  BOOL32 GetImage(platform::CImage* backBuffer) override;
  void Draw(QPainter*) override {}
  void BeginFrame() override { ++begun; }
  void EndFrame() override { ++ended; }

  const QImage& Picture() const { return m_picture; }
  int begun = 0, ended = 0;
  bool throwInGetImage = false;

 private:
  QImage m_picture;
};

// The picture of the tests: a colour ramp with a grid, so that positions can be told apart.
QImage TestPicture(int width, int height);

class CFakeMonitorView final : public QWidget, public IExternalMonitor {
 public:
  explicit CFakeMonitorView(QWidget* parent = nullptr);
  ~CFakeMonitorView() override;

  QWidget* GetWindow() override { return this; }
  void SetMouseListener(IMonitorMouseListener* listener) override;
  void SetViewport(IMonitorViewport* viewport) override;
  IMonitorViewport* GetViewport() override { return m_viewport; }
  void AddImageFilter(IMonitorImageFilter*) override {}
  void RemoveImageFilter(IMonitorImageFilter*) override {}
  void AddTimerListener(IMonitorTimerListener* listener) override;
  void RemoveTimerListener(IMonitorTimerListener* listener) override;
  void AddWndListener(IMonitorWndListener* listener) override;
  void RemoveWndListener(IMonitorWndListener* listener) override;
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override;
  IMonitorImageSourceBase* GetImageSource() override { return m_source; }

  void SetImageSource(CFakeImageSource* source);
  IMonitorMouseListener* MouseListener() const { return m_mouse; }
  bool HasTimerListener(IMonitorTimerListener* listener) const;
  bool UsesOwnViewport() const { return m_viewport == &m_fit; }
  int timerCalls = 0;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The view's own mapping: the picture scaled to fit the window.
  class CFitViewport final : public IMonitorViewport {
   public:
    void PrepareDC(QPainter* painter) override;
    void RestoreDC(QPainter* painter) override;
    platform::SIZE* CalcViewSize(platform::SIZE* out, int width, int height, bool fit) override;
    double GetScale() override;
    platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override;
  };

  void Install(IMonitorBase* hook);
  void WritePictureSize(IMonitorViewport* viewport) const;

  CFitViewport m_fit;
  IMonitorViewport* m_viewport = &m_fit;
  IMonitorMouseListener* m_mouse = nullptr;
  CFakeImageSource* m_source = nullptr;
  std::vector<IMonitorTimerListener*> m_timerListeners;
  std::vector<IMonitorWndListener*> m_wndListeners;
};

}  // namespace fakeplayer
