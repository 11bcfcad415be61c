// The sound output over the platform's sound buffer: a 10000-byte ring with a notification at
// every 1000 bytes played; CDSoundBuffer's thread counts the played samples at each one and
// wakes the fill thread (BufferContext), which tops the ring up from the stream listener once
// more than 500 bytes are free. Both threads belong to their objects and are joined by them;
// the stop event is part of every wait of the fill thread.
#pragma once

#include "AudioInterfaces.h"
#include "platform/audio/SoundBuffer.h"
#include "platform/sync.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWidget;

class IDsoundBufferCallback {
 public:
  virtual void OnNotify() = 0;

 protected:
  ~IDsoundBufferCallback() = default;
};

// Wakes the fill thread at each notification.
class BufferContext final : public IDsoundBufferCallback {
 public:
  BufferContext() : m_event(false, false) {}
  void OnNotify() override { m_event.Set(); }
  platform::CEvent& Event() { return m_event; }

 private:
  platform::CEvent m_event;
};

class CDSoundBuffer {
 public:
  static constexpr std::uint32_t kBytes = 10000;
  static constexpr std::uint32_t kNotifyBytes = 1000;

  CDSoundBuffer() = default;
  ~CDSoundBuffer();
  CDSoundBuffer(const CDSoundBuffer&) = delete;
  CDSoundBuffer& operator=(const CDSoundBuffer&) = delete;

  // Makes the ring on sink with the format, the ten notifications and their thread.
  bool Prepare(std::unique_ptr<platform::audio::ISoundSink> sink, const platform::WAVEFORMATEX& format,
               std::shared_ptr<IDsoundBufferCallback> callback);
  void Release();

  platform::audio::CSoundBuffer* Buffer() const { return m_buffer.get(); }
  std::uint64_t SampleCounter() const { return m_samples.load(); }
  std::uint32_t m_writeCursor = 0;  // the fill thread's

 private:
  void Run();

  platform::WAVEFORMATEX m_format{};
  std::unique_ptr<platform::audio::CSoundBuffer> m_buffer;
  std::vector<std::unique_ptr<platform::CEvent>> m_events;
  platform::CEvent m_stop{true, false};
  std::shared_ptr<IDsoundBufferCallback> m_callback;
  std::atomic<std::uint64_t> m_samples{0};
  std::thread m_thread;
};

class CPlayAudioDSound final : public IPlayAudioWorker {
 public:
  using SinkFactory = std::function<std::unique_ptr<platform::audio::ISoundSink>()>;
  // The default device of this library: none until a sink factory is set (the speaker then
  // stays silent). The speaker item sets the Qt sink; tests set a file sink.
  static void SetDefaultDevice(SinkFactory factory);

  explicit CPlayAudioDSound(QWidget* window) : m_window(window) {}
  ~CPlayAudioDSound() override;

  bool Initialize(IAudioStreamListener* listener, const platform::WAVEFORMATEX& format) override;
  bool Start() override;
  bool Stop() override;
  bool Reset() override;
  void Mute(bool on) override;
  timeval32 GetPosition() override;
  bool SetRate(double rate) override;

 private:
  // One top-up of the ring; false when the stream failed.
  bool Fill();
  void Run();

  CDSoundBuffer m_sound;
  std::shared_ptr<BufferContext> m_context;
  std::vector<std::uint8_t> m_fill;
  std::uint32_t m_sampleRate = 8000;
  std::uint32_t m_bitsPerSample = 16;
  std::mutex m_lock;  // the played time and the counter last seen
  std::int64_t m_played = 0;
  std::uint64_t m_lastSamples = 0;
  bool m_muted = false;
  long m_savedVolume = 0;
  IAudioStreamListener* m_listener = nullptr;
  QWidget* m_window;
  std::atomic<bool> m_stopping{false};
  platform::CEvent m_wake{true, false};
  std::thread m_thread;
};
