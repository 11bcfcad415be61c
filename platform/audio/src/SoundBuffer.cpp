/*
 * Keeps the ring's state and renders it on demand: a sink asks for the frequency, then calls
 * Render, which copies samples out, moves the position, counts bytes and signals events. The
 * control methods only change state under the lock, so a change is heard from the next Render on.
 * The file sink at the end drives the same path from a simulated clock.
 */
#include "platform/audio/SoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::audio {

// An odd size is rounded down (10001 gives 10000), so an even position always has a whole sample
// behind it. Open comes last because a sink may call Render from its own thread before it returns;
// until Play that yields silence.
CSoundBuffer::CSoundBuffer(std::uint32_t bytes, const WAVEFORMATEX& format, std::unique_ptr<ISoundSink> sink)
    : m_sink(std::move(sink)), m_ring(bytes & ~1u, 0), m_frequency(format.nSamplesPerSec) {
  const bool pcm16 = format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 1 && format.wBitsPerSample == 16;
  const bool rate = format.nSamplesPerSec >= DSBFREQUENCY_MIN && format.nSamplesPerSec <= DSBFREQUENCY_MAX;
  m_valid = pcm16 && rate && !m_ring.empty() && m_sink && m_sink->Open(*this);
}

CSoundBuffer::~CSoundBuffer() {
  if (m_valid) m_sink->Close();
}

// Replaces the whole list or, on a refusal, leaves the old one. The events are not owned and must
// outlive their use here.
bool CSoundBuffer::SetNotificationPositions(std::vector<std::pair<std::uint32_t, CEvent*>> points) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_playing) return false;
  for (const auto& point : points)
    if (point.first >= m_ring.size() || point.second == nullptr) return false;
  m_points = std::move(points);
  return true;
}

bool CSoundBuffer::Play() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_valid) return false;
  m_playing = true;
  return true;
}

bool CSoundBuffer::Stop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_playing = false;
  return m_valid;
}

bool CSoundBuffer::IsPlaying() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_playing;
}

bool CSoundBuffer::SetCurrentPosition(std::uint32_t position) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (position >= m_ring.size()) return false;
  m_play = position & ~1u;
  return true;
}

bool CSoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const {
  std::lock_guard<std::mutex> hold(m_lock);
  if (play) *play = m_play;
  // The last sample wraps: play at 9998 in a ring of 10000 gives write 0.
  if (write) *write = (m_play + 2) % std::uint32_t(m_ring.size());
  return true;
}

bool CSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                        std::uint32_t* bytes2) {
  const std::uint32_t size = std::uint32_t(m_ring.size());
  if (offset >= size || bytes > size || part1 == nullptr || bytes1 == nullptr) return false;
  // With a ring of 10000, offset 9000 and 2000 bytes give 1000 at the end and 1000 from the start.
  const std::uint32_t first = std::min(bytes, size - offset);
  if (bytes > first && (part2 == nullptr || bytes2 == nullptr)) return false;  // it wraps: two parts
  // Stays held after the return, so the same thread must call Unlock. A refused Lock has not taken
  // it.
  m_ringLock.lock();
  m_locked = true;
  *part1 = m_ring.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = bytes > first ? m_ring.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return true;
}

bool CSoundBuffer::Unlock() {
  if (!m_locked) return false;
  // Cleared before the release, so that it cannot overwrite the flag of the next Lock.
  m_locked = false;
  m_ringLock.unlock();
  return true;
}

bool CSoundBuffer::SetFrequency(std::uint32_t frequency) {
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_frequency = frequency;
  return true;
}

std::uint32_t CSoundBuffer::GetFrequency() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_frequency;
}

bool CSoundBuffer::SetVolume(long volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_volume = volume;
  return true;
}

long CSoundBuffer::GetVolume() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_volume;
}

std::uint64_t CSoundBuffer::PlayedBytes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_played;
}

void CSoundBuffer::Render(std::int16_t* out, std::size_t samples) {
  std::vector<CEvent*> reached;
  {
    // The ring lock comes first: waiting here for Unlock leaves the state lock free, so whoever
    // holds the ring can still ask for the position.
    std::lock_guard<std::mutex> ring(m_ringLock);
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_playing) {
      std::fill(out, out + samples, std::int16_t(0));
      return;
    }
    // Hundredths of a decibel to an amplitude factor: -2000 gives 0.1, so a sample of 1000 plays
    // as 100.
    const double gain = m_volume <= DSBVOLUME_MIN ? 0.0 : std::pow(10.0, double(m_volume) / 2000.0);
    const std::uint32_t size = std::uint32_t(m_ring.size());
    for (std::size_t i = 0; i < samples; ++i) {
      std::int16_t sample;
      std::memcpy(&sample, m_ring.data() + m_play, 2);
      out[i] = gain == 1.0 ? sample : std::int16_t(std::lround(sample * gain));
      m_play = (m_play + 2) % size;
      // Compared after the step, so a point at 0 fires on the wrap, not when play starts there.
      for (const auto& point : m_points)
        if (point.first == m_play) reached.push_back(point.second);
    }
    m_played += std::uint64_t(samples) * 2;
  }
  // Set with both locks released, so a woken thread can lock the ring at once.
  for (CEvent* event : reached) event->Set();
}

bool CFileSink::Open(CSoundBuffer& buffer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_buffer = &buffer;
  return true;
}

void CFileSink::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_buffer = nullptr;
}

// Holding the sink's lock throughout makes Close wait for a running Advance.
bool CFileSink::Advance(std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_buffer == nullptr) return false;
  const std::uint64_t total = std::uint64_t(m_buffer->GetFrequency()) * milliseconds + m_remainder;
  const std::size_t samples = std::size_t(total / 1000);
  // Carries thousandths of a sample: at 8001 a second, each 1 ms step plays 8 and leaves 1, which
  // adds one sample after 1000 steps.
  m_remainder = total % 1000;
  const std::size_t at = m_samples.size();
  m_samples.resize(at + samples);
  m_buffer->Render(m_samples.data() + at, samples);
  return true;
}

std::vector<std::int16_t> CFileSink::Samples() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_samples;
}

std::uint64_t CFileSink::SampleCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_samples.size();
}

}  // namespace platform::audio
