// A looping sound buffer as the recorded-audio output uses it, in place of a secondary buffer
// of the system's sound interface: a ring of 16-bit mono PCM whose play position a sink
// advances as it plays, events set when the play position passes notification points, lock
// and unlock of one or two parts at an offset, a frequency control (the sink plays that many
// samples a second, at most 160 kHz), volume in hundredths of a decibel with -10000 as silence,
// stop and the play position. The played bytes are counted here, so that every sink reports
// the same accounting.
#pragma once

#include "platform/sync.h"
#include "platform/wave.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::audio {

inline constexpr std::uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr std::uint32_t DSBFREQUENCY_MAX = 160000;
inline constexpr long DSBVOLUME_MIN = -10000;
inline constexpr long DSBVOLUME_MAX = 0;

class CSoundBuffer;

// Where the sound goes. Open starts pulling samples through CSoundBuffer::Render (on a thread
// of the sink's own, or when the sink's owner drives it); Close stops and waits for that.
class ISoundSink {
 public:
  virtual ~ISoundSink() = default;
  virtual bool Open(CSoundBuffer& buffer) = 0;
  virtual void Close() = 0;
};

class CSoundBuffer {
 public:
  // A ring of bytes (even) of 16-bit mono PCM at format's rate, played by sink. IsValid tells
  // whether the format was taken and the sink opened.
  CSoundBuffer(std::uint32_t bytes, const WAVEFORMATEX& format, std::unique_ptr<ISoundSink> sink);
  ~CSoundBuffer();
  CSoundBuffer(const CSoundBuffer&) = delete;
  CSoundBuffer& operator=(const CSoundBuffer&) = delete;

  bool IsValid() const { return m_valid; }
  std::uint32_t Size() const { return std::uint32_t(m_ring.size()); }

  // Events to set when the play position reaches each offset; only while stopped.
  bool SetNotificationPositions(std::vector<std::pair<std::uint32_t, CEvent*>> points);
  // Plays looping from the current position; Stop keeps the position.
  bool Play();
  bool Stop();
  bool IsPlaying() const;
  bool SetCurrentPosition(std::uint32_t position);
  // The play position and the first byte that may be written (one sample ahead of it).
  bool GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const;
  // The ring's bytes from offset (wrapping into a second part); the ring stays locked against
  // the sink until Unlock. bytes must not exceed the ring.
  bool Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
            std::uint32_t* bytes2);
  bool Unlock();
  // Samples a second that the sink plays, DSBFREQUENCY_MIN to DSBFREQUENCY_MAX.
  bool SetFrequency(std::uint32_t frequency);
  std::uint32_t GetFrequency() const;
  // DSBVOLUME_MIN (silence) to DSBVOLUME_MAX (as recorded).
  bool SetVolume(long volume);
  long GetVolume() const;
  // Bytes played since the buffer was made (the sink's whole consumption while playing).
  std::uint64_t PlayedBytes() const;

  // For sinks: the next samples; silence while stopped (the position then stays).
  void Render(std::int16_t* out, std::size_t samples);

 private:
  std::unique_ptr<ISoundSink> m_sink;
  bool m_valid = false;
  mutable std::mutex m_lock;   // the state below
  std::mutex m_ringLock;       // the bytes, held from Lock to Unlock and while rendering
  std::vector<std::uint8_t> m_ring;
  std::uint32_t m_play = 0;
  std::uint32_t m_frequency;
  long m_volume = DSBVOLUME_MAX;
  bool m_playing = false;
  bool m_locked = false;
  std::uint64_t m_played = 0;
  std::vector<std::pair<std::uint32_t, CEvent*>> m_points;
};

// A sink for tests: a simulated clock, advanced by the test, plays the buffer's frequency in
// samples per simulated second (the remainder carried), keeping what it played.
class CFileSink final : public ISoundSink {
 public:
  bool Open(CSoundBuffer& buffer) override;
  void Close() override;
  // Plays milliseconds of simulated time; false when not open.
  bool Advance(std::uint32_t milliseconds);
  // Every sample played so far.
  std::vector<std::int16_t> Samples() const;
  std::uint64_t SampleCount() const;

 private:
  mutable std::mutex m_lock;
  CSoundBuffer* m_buffer = nullptr;
  std::uint64_t m_remainder = 0;
  std::vector<std::int16_t> m_samples;
};

}  // namespace platform::audio
