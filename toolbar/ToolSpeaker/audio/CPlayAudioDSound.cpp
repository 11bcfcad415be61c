/*
 * Plays a byte stream through a ring with two threads. CDSoundBuffer::Run turns notifications into
 * a sample count and a wake-up; CPlayAudioDSound::Run answers with Fill, which turns the count
 * into played time and writes new bytes at the write cursor. Initialize must come before Start,
 * and Stop must join the fill thread before the ring is released, because that thread uses the
 * ring without a lock.
 */
#include "CPlayAudioDSound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_deviceLock;
CPlayAudioDSound::SinkFactory& DefaultDevice() {
  static CPlayAudioDSound::SinkFactory factory;
  return factory;
}

}  // namespace

CDSoundBuffer::~CDSoundBuffer() { Release(); }

bool CDSoundBuffer::Prepare(std::unique_ptr<platform::audio::ISoundSink> sink, const platform::WAVEFORMATEX& format,
                            std::shared_ptr<IDsoundBufferCallback> callback) {
  Release();
  m_format = format;
  m_callback = std::move(callback);
  m_buffer = std::make_unique<platform::audio::CSoundBuffer>(kBytes, format, std::move(sink));
  if (!m_buffer->IsValid()) {
    m_buffer.reset();
    return false;
  }
  std::vector<std::pair<std::uint32_t, platform::CEvent*>> points;
  for (std::uint32_t at = 0; at < kBytes; at += kNotifyBytes) {
    m_events.push_back(std::make_unique<platform::CEvent>(false, false));
    points.emplace_back(at, m_events.back().get());
  }
  if (!m_buffer->SetNotificationPositions(points)) {
    Release();
    return false;
  }
  m_stop.Reset();
  m_thread = std::thread([this] { Run(); });
  m_writeCursor = 0;
  return true;
}

void CDSoundBuffer::Release() {
  // The thread goes first, because it waits on the events and calls the callback.
  if (m_thread.joinable()) {
    m_stop.Set();
    m_thread.join();
  }
  m_buffer.reset();  // closes the sink: no more notifications
  m_events.clear();
  m_callback.reset();
}

void CDSoundBuffer::Run() {
  std::vector<platform::CWaitable*> waits{&m_stop};
  for (const auto& event : m_events) waits.push_back(event.get());
  // Samples in 1000 bytes: 500 at 16 bits, 2000 at 4 bits. The floor of 1 avoids a division by
  // zero.
  const std::uint64_t perNotification = 8000 / std::max<std::uint16_t>(m_format.wBitsPerSample, 1);
  for (;;) {
    const platform::DWORD which = platform::WaitForMultipleObjects(platform::DWORD(waits.size()), waits.data(), false, 1000);
    if (which == platform::WAIT_OBJECT_0) return;
    if (which == platform::WAIT_TIMEOUT) continue;
    if (which == platform::WAIT_FAILED) return;
    // The count rises before the wake-up, so the woken fill sees it. It is never set back, so
    // readers work with differences.
    m_samples += perNotification;
    if (m_callback) m_callback->OnNotify();
  }
}

void CPlayAudioDSound::SetDefaultDevice(SinkFactory factory) {
  std::lock_guard<std::mutex> hold(g_deviceLock);
  DefaultDevice() = std::move(factory);
}

CPlayAudioDSound::~CPlayAudioDSound() {
  Stop();
  m_sound.Release();
}

bool CPlayAudioDSound::Initialize(IAudioStreamListener* listener, const platform::WAVEFORMATEX& format) {
  m_listener = listener;
  Stop();
  m_sound.Release();
  std::unique_ptr<platform::audio::ISoundSink> sink;
  {
    std::lock_guard<std::mutex> hold(g_deviceLock);
    if (DefaultDevice()) sink = DefaultDevice()();
  }
  if (!sink) {
    std::fprintf(stderr, "speaker: no sound device, the recorded audio stays silent\n");
    return false;
  }
  m_context = std::make_shared<BufferContext>();
  m_sampleRate = format.nSamplesPerSec;
  m_bitsPerSample = format.wBitsPerSample;
  if (m_sound.Prepare(std::move(sink), format, m_context)) return true;
  std::fprintf(stderr, "speaker: the sound device did not open, the recorded audio stays silent\n");
  return false;
}

bool CPlayAudioDSound::Start() {
  // A running fill thread is joined first, since assigning to a joinable std::thread ends the
  // program. The Fill below then primes the ring before the new thread can touch it.
  if (!Stop()) return false;
  if (m_sound.Buffer() == nullptr || m_listener == nullptr) return false;
  if (!Fill()) return false;
  m_stopping = false;
  m_wake.Reset();
  m_thread = std::thread([this] { Run(); });
  return m_sound.Buffer()->Play();
}

bool CPlayAudioDSound::Stop() {
  // The flag comes before the wake-up so that the woken Run sees it. The fill thread itself must
  // not call this: it would join itself.
  m_stopping = true;
  m_wake.Set();
  if (m_thread.joinable()) m_thread.join();
  if (platform::audio::CSoundBuffer* buffer = m_sound.Buffer()) buffer->Stop();
  return true;
}

bool CPlayAudioDSound::Reset() {
  platform::audio::CSoundBuffer* buffer = m_sound.Buffer();
  if (buffer == nullptr) return false;
  // With the play position and the write cursor both at 0, Fill counts the ring as empty.
  buffer->SetCurrentPosition(0);
  buffer->SetFrequency(m_sampleRate);
  m_sound.m_writeCursor = 0;
  std::lock_guard<std::mutex> hold(m_lock);
  m_played = 0;
  m_lastSamples = m_sound.SampleCounter();
  return true;
}

void CPlayAudioDSound::Mute(bool on) {
  platform::audio::CSoundBuffer* buffer = m_sound.Buffer();
  if (buffer == nullptr) return;
  // A second Mute(true) must not save the minimum as the volume to restore.
  if (on && !m_muted) {
    m_savedVolume = buffer->GetVolume();
    buffer->SetVolume(platform::audio::DSBVOLUME_MIN);
    m_muted = true;
  } else if (!on && m_muted) {
    buffer->SetVolume(m_savedVolume);
    m_muted = false;
  }
}

timeval32 CPlayAudioDSound::GetPosition() {
  std::lock_guard<std::mutex> hold(m_lock);
  return speaker::TimeOf(m_played);
}

bool CPlayAudioDSound::SetRate(double rate) {
  platform::audio::CSoundBuffer* buffer = m_sound.Buffer();
  if (buffer == nullptr || !(rate > 0)) return false;
  // Fractions of a hertz are cut: at 8000 a rate of 1.00001 still gives 8000, while 0.99999 gives
  // 7999.
  const double frequency = std::min(std::trunc(rate * m_sampleRate), double(platform::audio::DSBFREQUENCY_MAX));
  return buffer->SetFrequency(std::uint32_t(std::max(frequency, double(platform::audio::DSBFREQUENCY_MIN))));
}

bool CPlayAudioDSound::Fill() {
  platform::audio::CSoundBuffer* buffer = m_sound.Buffer();
  std::uint32_t play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  const std::int64_t size = CDSoundBuffer::kBytes;
  // Bytes written but not yet played, across the wrap: cursor 500 and play 9500 give 1000. One
  // sample stays free below, since a full ring would have equal cursors and look empty.
  const std::int64_t queued = ((std::int64_t(m_sound.m_writeCursor) - play) % size + size) % size;
  const std::int64_t free = size - m_bitsPerSample / 8 - queued;
  {
    // The lock must end before ReadStream, which takes it again through GetPosition and Reset. 500
    // new samples at 8000 a second add 62500 microseconds.
    std::lock_guard<std::mutex> hold(m_lock);
    const std::uint64_t samples = m_sound.SampleCounter();
    m_played += std::int64_t(samples - m_lastSamples) * (1000000 / std::max<std::uint32_t>(m_sampleRate, 1));
    m_lastSamples = samples;
  }
  if (free <= 500) return true;
  m_fill.resize(std::size_t(free));
  int bytes = m_listener->ReadStream(m_fill.data(), int(free));
  if (bytes <= 0) bytes = m_listener->ReadStream(m_fill.data(), int(free));  // a piece ended: the next one
  if (bytes <= 0) {
    // Nothing to play now: one notification period of silence goes in, so that the ring
    // never plays its old contents again; the next fill asks again.
    bytes = int(std::min<std::int64_t>(free, CDSoundBuffer::kNotifyBytes));
    std::fill(m_fill.begin(), m_fill.begin() + bytes, std::uint8_t(0));
  }
  const std::uint32_t count = std::uint32_t(std::min<std::int64_t>(bytes, size)) & ~1u;
  void *first = nullptr, *second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  // A resync inside ReadStream moves the write cursor to 0, so it is read afresh here. The write
  // may wrap: 1500 bytes at 9500 go in as 500 and 1000, leaving the cursor at 1000.
  if (buffer->Lock(m_sound.m_writeCursor, count, &first, &firstBytes, &second, &secondBytes)) {
    std::memcpy(first, m_fill.data(), firstBytes);
    if (second != nullptr) std::memcpy(second, m_fill.data() + firstBytes, secondBytes);
    buffer->Unlock();
    m_sound.m_writeCursor = (m_sound.m_writeCursor + count) % CDSoundBuffer::kBytes;
  }
  return true;
}

void CPlayAudioDSound::Run() {
  platform::CWaitable* waits[] = {&m_wake, &m_context->Event()};
  while (!m_stopping) {
    const platform::DWORD which = platform::WaitForMultipleObjects(2, waits, false, 1000);
    // The flag is checked again after the wait, so that a stop does not begin another fill.
    if (m_stopping || which == platform::WAIT_FAILED) return;
    if (which == platform::WAIT_TIMEOUT) continue;
    Fill();
  }
}
