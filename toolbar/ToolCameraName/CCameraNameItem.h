// The camera-name item (id 1): the name of the monitor's camera in bold white behind a small
// status bar, without button or input. The player sets name and colour through its model.
#pragma once

#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QPointer>

namespace ToolbarFrame {
class CToolbarItemWindow;
}
class CStatusWindow;

class CCameraNameItem final : public ICameraToolbarItem, public CCameraNameModel::ICameraNameModelListener {
 public:
  static constexpr int kId = ToolbarAbi::kCameraNameItem;
  static constexpr int kNameTextId = 106040;

  CCameraNameItem();
  bool Create(QWidget* parent);

  void Destroy() override;
  int SetState(int placement) override;
  int GetID() override { return kId; }
  QWidget* GetWindow() override;
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget*) override {}
  IToolbarItemModel* GetModel() override { return &m_model; }
  void SetModel(IToolbarItemModel*) override {}
  void SetMonitor(IExternalMonitor*) override {}
  void SetPlayExtension(IPlayExtension*) override {}

  void OnNameChanged() override;
  void OnColorChanged() override;

 private:
  class CWindow;
  ~CCameraNameItem() override;

  CCameraNameModel m_model;
  QPointer<CWindow> m_window;
  QPointer<CStatusWindow> m_status;
};
