// The speaker item's model: the shared model base, a listener of its own that turns the sound
// on and off with the pressed state, and the audio manager made when the player hands over its
// play extension.
#pragma once

#include "ToolbarAbi/PlayExtension.h"
#include "ToolbarAbi/ToolbarItemModel.h"

#include <memory>

class CAudioManager;

class CSpeakerModel final : public IToolbarItemModel {
 public:
  CSpeakerModel();
  ~CSpeakerModel() override;

  // A new (silent) audio manager over extension, replacing the previous one.
  virtual void SetPlayExtension(IPlayExtension* extension);
  CAudioManager* AudioManager() const { return m_manager.get(); }

 private:
  struct COwnListener final : IListener {
    explicit COwnListener(CSpeakerModel& model) : m_model(model) {}
    void OnStateChanged(int state) override;
    void OnEnabledChanged(int) override {}
    CSpeakerModel& m_model;
  };
  COwnListener m_ownListener{*this};
  std::unique_ptr<CAudioManager> m_manager;
};
