// The snapshot item (id 2): a button that saves the picture of its monitor view as a JPEG file
// under "Snapshot" beside the program, in a folder per camera and day, named after the play
// clock. Without a monitor a click only presses and releases the model.
#pragma once

#include "CSnapshotModel.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QPointer>

namespace ToolbarFrame {
class CButtonItemWindow;
}

class CSnapshotItem final : public ICameraToolbarItem, public IToolbarItemModel::IListener {
 public:
  static constexpr int kId = ToolbarAbi::kSnapshotItem;
  static constexpr int kNameTextId = 106041;
  static constexpr int kNotSavedTextId = 106049;
  static constexpr int kNoFolderTextId = 106050;

  CSnapshotItem();
  bool Create(QWidget* parent);

  void Destroy() override;
  int SetState(int placement) override;
  int GetID() override { return kId; }
  QWidget* GetWindow() override;
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget*) override {}
  IToolbarItemModel* GetModel() override { return &m_model; }
  void SetModel(IToolbarItemModel*) override {}
  void SetMonitor(IExternalMonitor* monitor) override { m_monitor = monitor; }
  void SetPlayExtension(IPlayExtension*) override {}

  void OnStateChanged(int state) override;
  void OnEnabledChanged(int enabled) override;

 private:
  ~CSnapshotItem() override;
  void OnClicked();
  // Saves the monitor's picture; false (after telling the user) when nothing was written.
  bool SaveSnapshot();

  CSnapshotModel m_model;
  QPointer<ToolbarFrame::CButtonItemWindow> m_window;
  IExternalMonitor* m_monitor = nullptr;
};
