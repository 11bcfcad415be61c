// The speaker's sound: while active and the player plays forward, an audio player follows the
// play clock; every change of speed or status starts the output afresh. Reverse play, pauses
// and stop are silent.
#pragma once

#include "ToolbarAbi/PlayExtension.h"

#include <memory>

class QWidget;

class CAudioManager {
 public:
  CAudioManager(IPlayExtension* extension, int camera, QWidget* window);
  virtual ~CAudioManager();
  CAudioManager(const CAudioManager&) = delete;
  CAudioManager& operator=(const CAudioManager&) = delete;

  // On: a new audio player synchronised with the player's speed and status; off: silence.
  void SetActive(bool on);
  bool IsActive() const;
  // Whether an audio player exists now (and with it the output of its sound).
  bool IsSounding() const;

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
