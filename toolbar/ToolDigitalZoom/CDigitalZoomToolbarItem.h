// The digital-zoom item (id 9): a toggle that puts its monitor view into zoom mode, where the
// item's worker takes the view's mouse, mapping, timers and size changes. Leaving zoom mode at
// the fitting scale gives the view its own mapping back; leaving it zoomed keeps the picture
// as it is until the next reset.
#pragma once

#include "CMonitorWorkerDigitalZoom.h"
#include "ToolbarAbi/DigitalZoomModel.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QPointer>

namespace ToolbarFrame {
class CButtonItemWindow;
}

class CDigitalZoomToolbarItem final : public CDigitalZoomItem {
 public:
  static constexpr int kId = ToolbarAbi::kDigitalZoomItem;
  static constexpr int kNameTextId = 106046;

  CDigitalZoomToolbarItem();
  bool Create(QWidget* parent);

  void Destroy() override;
  int SetState(int placement) override;
  int GetID() override { return kId; }
  QWidget* GetWindow() override;
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget*) override {}
  IToolbarItemModel* GetModel() override { return nullptr; }
  void SetModel(IToolbarItemModel* model) override;
  void SetMonitor(IExternalMonitor* monitor) override;
  void SetPlayExtension(IPlayExtension*) override {}
  int ResetZoom() override;

 private:
  ~CDigitalZoomToolbarItem() override;
  void ToggleZoom();
  // Takes every hook of the worker out of the view (before the item or its monitor goes).
  void Unhook();

  CDigitalZoomModel* m_model = nullptr;  // not owned
  QPointer<ToolbarFrame::CButtonItemWindow> m_window;
  bool m_zooming = false;
  CMonitorWorkerDigitalZoom m_worker;
  IExternalMonitor* m_monitor = nullptr;
};
