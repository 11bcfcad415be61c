// The recorded-audio output's interfaces: what it asks of the speaker (play data and the
// clock), the stream it fills the sound buffer from, and the sound output itself. Times are
// play-clock times or durations; inside the output they are counted in microseconds.
#pragma once

#include "ToolbarAbi/PlayExtension.h"
#include "platform/wave.h"

#include <cstdint>

namespace speaker {

// Microseconds of a time, and back.
inline std::int64_t Microseconds(timeval32 time) { return std::int64_t(time.tv_sec) * 1000000 + time.tv_usec; }
inline timeval32 TimeOf(std::int64_t microseconds) {
  std::int64_t seconds = microseconds / 1000000, rest = microseconds % 1000000;
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  return timeval32{std::int32_t(seconds), std::int32_t(rest)};
}

}  // namespace speaker

// What the audio player asks of its owner, on the fill thread.
class IPlayAudioListener {
 public:
  virtual BOOL32 GetPlayData(timeval32 time, boost::shared_ptr<IPlayObject>& out) = 0;
  virtual BOOL32 GetCurrentTime(timeval32* out) = 0;

 protected:
  ~IPlayAudioListener() = default;
};

// Fills the sound buffer: the bytes written into buffer.
class IAudioStreamListener {
 public:
  virtual int ReadStream(std::uint8_t* buffer, int length) = 0;
  virtual ~IAudioStreamListener() = default;
};

// The sound output.
class IPlayAudioWorker {
 public:
  virtual ~IPlayAudioWorker() = default;
  virtual bool Initialize(IAudioStreamListener* listener, const platform::WAVEFORMATEX& format) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool Reset() = 0;
  virtual void Mute(bool on) = 0;
  // The duration played since the last reset.
  virtual timeval32 GetPosition() = 0;
  virtual bool SetRate(double rate) = 0;
};
