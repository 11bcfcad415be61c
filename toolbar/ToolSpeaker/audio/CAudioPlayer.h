// The recorded audio of one camera, played in step with the play clock: pieces of play data
// are read as 16-bit mono PCM at 8000 samples a second into the sound output; the audio time
// (start + played - gaps) is compared with the clock at every fill, small drifts nudge the
// frequency, large ones mute, seek the data to the clock and restart the time base.
#pragma once

#include "AudioInterfaces.h"

#include <memory>

class QWidget;

class CAudioPlayer {
 public:
  // Prepares the output (silent for good when it cannot be prepared).
  CAudioPlayer(IPlayAudioListener* listener, QWidget* window);
  virtual ~CAudioPlayer();
  CAudioPlayer(const CAudioPlayer&) = delete;
  CAudioPlayer& operator=(const CAudioPlayer&) = delete;

  // Starts from the clock (the first fill resyncs).
  void Start();
  // Stops the output and resets it.
  void Stop();
  // Stops the output, keeping its position.
  void Pause();
  // Base speed and rate := speed, passed to the output.
  void SetSpeed(double speed);
  // Whether the output was prepared.
  bool HasOutput() const;

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
