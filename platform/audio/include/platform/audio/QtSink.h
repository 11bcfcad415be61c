// The sound card: the system's default output through Qt Multimedia at the device's own fixed
// format. The output pulls the buffer's samples at the buffer's frequency, converted to the
// device's rate, channels and sample type (libswresample), so that a frequency change is heard
// as a change of pitch and speed as on a sound card. The device lives on a thread of the sink's
// own with its event loop; Open waits for it at most a few seconds, so a hanging sound server
// never holds the caller, and after Close the buffer is no longer touched.
#pragma once

#include "platform/audio/SoundBuffer.h"

#include <memory>

namespace platform::audio {

class CQtSink final : public ISoundSink {
 public:
  CQtSink();
  ~CQtSink() override;
  CQtSink(const CQtSink&) = delete;
  CQtSink& operator=(const CQtSink&) = delete;

  // False when there is no output device, or it does not start or answer within seconds.
  bool Open(CSoundBuffer& buffer) override;
  void Close() override;

  // The device's samples a second as opened (0 before).
  int DeviceRate() const;
  // Times the device ran out of samples since Open.
  int Underruns() const;

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::audio
