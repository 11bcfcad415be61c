// A cell of the monitor area: one monitor view framed by a line, with the monitor's camera tool
// bar across its top (below it, or over the picture sliding in and out when the display
// settings hide the tool bar). Double clicks ask the monitor area to zoom the frame (WM_APP+7
// with the monitor index), mouse moves go on to the area. UI thread only.
#pragma once

#include "windows/CSolidLineFrameDrawer.h"
#include "windows/ISubView.h"
#include "base/CDispSetting.h"

#include <boost/shared_ptr.hpp>

#include <QPointer>

class CCameraToolbar;
class CMonitorView;
class QPropertyAnimation;

template <typename FrameDrawer>
class CMonitorFrame final : public ISubView, public CDispSetting::IDispSettingNotifyListener {
 public:
  // The tool bar's strip height, also the strip at the top where the hidden tool bar slides in.
  static constexpr int kToolbarHeight = 24;
  // The auto-hide check's timer and period, and the time of one slide.
  static constexpr unsigned kTimerId = 1;
  static constexpr unsigned kTimerPeriodMs = 500;
  static constexpr int kSlideMs = 100;

  CMonitorFrame();
  ~CMonitorFrame() override;
  CMonitorFrame(const CMonitorFrame&) = delete;
  CMonitorFrame& operator=(const CMonitorFrame&) = delete;

  // The window: tool bar none yet, display-setting changes heard, the auto-hide timer running.
  bool Create(QWidget* parent) override;
  QWidget* GetWindow() override;
  void DestroyWindow() override;
  void SetCell(int left, int top, int right, int bottom) override;
  platform::RECT GetCell() override { return m_cell; }

  // Stores the monitor index, the view (its window should be a child of this frame's) and the
  // tool bar (owned by the tool-bar item loader, re-parented here). Hands the view to the
  // items that act on it (ids 2, 8 and 10 also get their model enabled; 9 the view only) and
  // shows the tool bar unless it hides itself. True.
  bool Attach(int index, boost::shared_ptr<CMonitorView> view, CCameraToolbar* toolbar);

  // Places tool bar and view: nothing without a view or with a client area of no size.
  void Layout();
  // The auto-hide check: slides the tool bar out when the cursor has left the top strip, in
  // when it is there (or auto-hide is off).
  void OnTimer();

  int GetIndex() const { return m_index; }
  const boost::shared_ptr<CMonitorView>& GetView() const { return m_view; }
  CCameraToolbar* GetToolbar() const;
  const FrameDrawer& GetDrawer() const { return m_drawer; }
  // Whether the tool bar is shown and not sliding out.
  bool IsToolbarShown() const;

  // CDispSetting::IDispSettingNotifyListener.
  void OnMenuBarFullScreenChanged() override {}
  void OnMenuBarNormalChanged() override {}
  void OnCameraToolbarChanged() override { Layout(); }
  void OnImageFitChanged() override { Layout(); }
  void OnHalftoneChanged() override;
  void OnAutoSpeedChanged() override {}

 private:
  class CWindow;
  friend class CWindow;

  void OnDestroy();
  void OnDoubleClick();
  void OnMouseMove(unsigned flags, int x, int y);
  void Slide(bool in);
  QWidget* ToolbarWindow() const;

  platform::RECT m_cell{};
  int m_index = 0;
  FrameDrawer m_drawer;
  boost::shared_ptr<CMonitorView> m_view;
  QPointer<QWidget> m_toolbar;  // the CCameraToolbar
  CCameraToolbar* m_toolbarObject = nullptr;
  QPointer<QWidget> m_window;
  QPointer<QPropertyAnimation> m_slide;
  bool m_slidingOut = false;
  bool m_listening = false;
};

extern template class CMonitorFrame<CSolidLineFrameDrawer>;
