// The state of CAudioPlayer: the audio time base (start S, gaps W, data end E), the drift
// check, the current piece of play data and the conversions between bytes and durations.
// Kept in a header of its own for the tests of its rules.
#pragma once

#include "CAudioPlayer.h"
#include "CPlayAudioDSound.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace speaker {
// The wave format of a media type; all zero for a type not in the table.
platform::WAVEFORMATEX FormatOf(const std::wstring& mediaType);
}  // namespace speaker

class CAudioPlayer::Impl final : public IAudioStreamListener {
 public:
  Impl(IPlayAudioListener* listener, QWidget* window) : m_listener(listener), m_window(window) {}

  bool EnsureWorker() {
    // The format is taken when the output is made: later calls come while the fill thread
    // reads it.
    if (!m_worker) {
      const platform::WAVEFORMATEX format = speaker::FormatOf(m_mediaType);
      m_bitsPerSample = format.wBitsPerSample;
      m_sampleRate = int(format.nSamplesPerSec);
      m_worker = std::make_shared<CPlayAudioDSound>(m_window);
      if (!m_worker->Initialize(this, format)) m_worker.reset();
    }
    return bool(m_worker);
  }

  int ReadStream(std::uint8_t* buffer, int length) override {
    timeval32 clock;
    if (!m_listener->GetCurrentTime(&clock)) return 0;
    if (!m_worker) return 0;
    const std::int64_t now = speaker::Microseconds(clock);
    const std::int64_t audio = std::llabs(m_gaps - (m_start + speaker::Microseconds(m_worker->GetPosition())));
    if (!CheckDrift(audio, now)) {
      m_worker->Mute(true);
      m_rate = m_baseSpeed;
      m_worker->SetRate(m_rate);
      if (!EnsureData(now)) return 0;
      if (!Resync(now)) return 0;
    }
    if (!m_data) return 0;
    const int n = m_data->Read(buffer, length);
    if (n > 0) {
      m_worker->Mute(false);
      m_end += BytesToDuration(n);
      return n;
    }
    // The piece ended, perhaps before its declared end: the gap joins W, the next piece is
    // asked for at that end.
    const std::int64_t pieceEnd = speaker::Microseconds(m_data->GetEndTime());
    m_gaps += pieceEnd - m_end;
    m_end = pieceEnd;
    EnsureData(m_end);
    return n;
  }

  // The limit: 1 s, or speed x speed seconds above speed 1.
  std::int64_t DriftLimit() const {
    if (m_baseSpeed > 1) return std::int64_t(m_baseSpeed * m_baseSpeed) * 1000000;
    return 1000000;
  }

  bool CheckDrift(std::int64_t audio, std::int64_t now) {
    const std::int64_t drift = std::llabs(now - audio);
    if (drift > DriftLimit()) return false;
    if (drift > m_lastDrift) {
      m_rate += (now < audio ? -1 : 1) * m_baseSpeed * 0.00001;
      m_worker->SetRate(m_rate);
    }
    m_lastDrift = drift;
    return true;
  }

  bool EnsureData(std::int64_t time) {
    const timeval32 at = speaker::TimeOf(time);
    if (m_data && m_data->Contains(at) && m_data->HasData()) return true;
    boost::shared_ptr<IPlayObject> piece;
    if (!m_listener->GetPlayData(at, piece) || !piece) {
      m_data.reset();
      return false;
    }
    if (!m_data || !m_data->IsSameRange(piece.get())) m_data = piece;
    return true;
  }

  bool Resync(std::int64_t time) {
    if (!m_data) return false;
    const std::int64_t offset = DurationToBytes(time - speaker::Microseconds(m_data->GetBeginTime()));
    if (offset < 0 || offset > 0x7FFFFFFF || !m_data->Seek(int(offset))) return false;
    m_worker->Reset();
    m_gaps = 0;
    m_start = time;
    m_end = time;
    m_remainder = 0;
    return true;
  }

  std::int64_t BytesPerSecond() const { return std::int64_t(m_bitsPerSample) * m_sampleRate / 8; }

  std::int64_t DurationToBytes(std::int64_t microseconds) const {
    const timeval32 d = speaker::TimeOf(microseconds);
    const std::int64_t bytes = std::int64_t(d.tv_sec) * BytesPerSecond() + (d.tv_usec / 1000) * BytesPerSecond() / 1000;
    const std::int64_t sample = std::max(m_bitsPerSample / 8, 1);
    return bytes - bytes % sample;
  }

  std::int64_t BytesToDuration(int bytes) {
    const std::int64_t perSecond = std::int64_t(m_bitsPerSample) * m_sampleRate;
    if (perSecond <= 0) return 0;
    const std::int64_t total = std::int64_t(bytes) * 8 * 1000000 + m_remainder;
    m_remainder = total % perSecond;
    return total / perSecond;
  }

  IPlayAudioListener* m_listener;
  std::wstring m_mediaType = L"audio/wave";
  int m_bitsPerSample = 16;
  int m_sampleRate = 8000;
  QWidget* m_window;
  std::shared_ptr<IPlayAudioWorker> m_worker;
  std::int64_t m_start = 0, m_gaps = 0, m_end = 0;  // S, W, E in microseconds
  std::int64_t m_remainder = 0;
  std::int64_t m_lastDrift = 0;
  double m_rate = 1.0;
  double m_baseSpeed = 1.0;
  boost::shared_ptr<IPlayObject> m_data;
};

