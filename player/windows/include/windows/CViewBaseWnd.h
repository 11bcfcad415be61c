// The monitor area of the player window: sub views placed on a logical grid of columns and
// rows (stretched to the window, or keeping its aspect ratio centred with the margins in the
// player's background colour), and the zoom of one sub view to the whole area and back, drawn
// as an animated rectangle. WM_APP+7 (index) toggles the zoom, WM_APP+9 repaints every sub
// view; both may be sent, and WM_APP+9 also posted from any thread. UI thread only.
#pragma once

#include "windows/ISubView.h"
#include "platform/geometry.h"
#include "platform/ui/PostedMessages.h"

#include <boost/shared_ptr.hpp>

#include <QPointer>
#include <QRect>

#include <map>
#include <memory>
#include <vector>

class QPainter;

class CViewBaseWnd {
 public:
  static constexpr unsigned kToggleMessage = 0x8007;   // WM_APP+7, wParam: sub view index
  static constexpr unsigned kRepaintMessage = 0x8009;  // WM_APP+9
  static constexpr int kZoomStepMs = 20;

  // The painter of the grid area; told after each zoom toggle.
  class IListener {
   public:
    // dc has the grid mapping; logical is (0, 0, logical width, logical height).
    virtual void OnPaintBackground(QPainter* dc, const platform::RECT& logical) = 0;
    virtual void OnLayoutChanged() {}

   protected:
    ~IListener() = default;
  };

  CViewBaseWnd();
  // Destroys the sub views' windows, then its own.
  ~CViewBaseWnd();
  CViewBaseWnd(const CViewBaseWnd&) = delete;
  CViewBaseWnd& operator=(const CViewBaseWnd&) = delete;

  // The window, a visible child of parent with an empty rectangle. False when it exists.
  bool Create(QWidget* parent);
  QWidget* GetWindow() const { return m_window.data(); }
  // Where WM_APP+9 may be posted from any thread.
  platform::ui::CWindowHandle Handle() const;

  // Stores the painter and starts afresh: grid not fixed (logical size = client size), no
  // zoom, every sub view destroyed and forgotten.
  void SetPainter(IListener* painter);
  void SetGrid(int columns, int rows, bool isotropic, int insetX, int insetY);
  // A monitor frame with the cell under the index (replacing one there), its window a visible
  // child of the area.
  boost::shared_ptr<ISubView> AddSubView(int index, const platform::RECT& cell);
  boost::shared_ptr<ISubView> GetSubView(int index) const;
  void LayoutSubViews();
  // Zooms the sub view to the whole area, or back to the grid when one is zoomed. Nothing at
  // all with a 1 x 1 grid; an unknown index only tells the painter.
  void ToggleSubView(int index);
  // As SetPainter without a new painter.
  void RemoveAllSubViews();

  int GetSelected() const { return m_selected; }
  // The zoomed sub view's rectangle in the grid, in screen coordinates.
  QRect GetSavedRect() const { return m_saved; }
  // The rectangles of the last zoom animation, in screen coordinates.
  const std::vector<QRect>& GetLastAnimation() const { return m_lastAnimation; }
  int GetLogicalWidth() const { return m_logicalWidth; }
  int GetLogicalHeight() const { return m_logicalHeight; }

 private:
  class CWindow;
  friend class CWindow;

  void OnMessage(unsigned number, std::uintptr_t wParam);
  void OnPaint(QPainter& painter);
  void DestroySubViews();
  void TakeClientSize();

  int m_logicalWidth = 0;
  int m_logicalHeight = 0;
  bool m_gridFixed = false;
  IListener* m_painter = nullptr;
  std::map<int, boost::shared_ptr<ISubView>> m_subViews;
  int m_selected = -1;
  QRect m_saved;
  bool m_isotropic = false;
  int m_insetX = 0;
  int m_insetY = 0;
  QPointer<QWidget> m_window;
  std::unique_ptr<platform::ui::CPostedMessages> m_posted;
  std::vector<QRect> m_lastAnimation;
};
