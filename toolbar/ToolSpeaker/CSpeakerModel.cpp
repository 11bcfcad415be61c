/*
 * Switches the sound with the model's state by passing each state notice to the audio manager, if
 * a play extension has been set.
 */
#include "CSpeakerModel.h"

#include "CAudioManager.h"

CSpeakerModel::CSpeakerModel() { AddListener(&m_ownListener); }

CSpeakerModel::~CSpeakerModel() {
  RemoveListener(&m_ownListener);
  m_manager.reset();
}

void CSpeakerModel::SetPlayExtension(IPlayExtension* extension) {
  // The old manager leaves its extension before a new one registers; a null extension leaves no
  // manager.
  m_manager.reset();
  if (extension != nullptr) m_manager = std::make_unique<CAudioManager>(extension, GetCameraNumber(), m_window);
}

void CSpeakerModel::COwnListener::OnStateChanged(int state) {
  if (CAudioManager* manager = m_model.AudioManager()) manager->SetActive(state != 0);
}
