// The speaker item (id 8): a toggle button; while it is pressed the recorded audio of the
// monitor's camera sounds during forward play. The player's stop releases it.
#pragma once

#include "CSpeakerModel.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QPointer>

namespace ToolbarFrame {
class CButtonItemWindow;
}

class CSpeakerItem final : public ICameraToolbarItem, public IToolbarItemModel::IListener {
 public:
  static constexpr int kId = ToolbarAbi::kSpeakerItem;
  static constexpr int kNameTextId = 106045;
  static constexpr int kTooltipTextId = 106048;

  CSpeakerItem();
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
  void SetPlayExtension(IPlayExtension* extension) override { m_model.SetPlayExtension(extension); }

  void OnStateChanged(int state) override;
  void OnEnabledChanged(int enabled) override;

 private:
  ~CSpeakerItem() override;

  CSpeakerModel m_model;
  QPointer<ToolbarFrame::CButtonItemWindow> m_window;
};
