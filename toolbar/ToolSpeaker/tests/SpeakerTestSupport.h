// Shared by the speaker's output tests: recorded sound as 16-bit PCM, play data over those
// bytes, and the output's default device replaced by a sink the test can reach.
#pragma once

#include "AudioInterfaces.h"
#include "CPlayAudioDSound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace speakertest {

// 16-bit mono PCM at 8000 samples a second: a sine tone of amplitude 12000.
inline std::vector<std::uint8_t> Tone(double hz, double seconds) {
  std::vector<std::uint8_t> bytes;
  const int samples = int(seconds * 8000);
  for (int i = 0; i < samples; ++i) {
    const auto s = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * i / 8000)));
    bytes.push_back(std::uint8_t(s & 0xFF));
    bytes.push_back(std::uint8_t((s >> 8) & 0xFF));
  }
  return bytes;
}

// The play data of the recording from begin to end (microseconds): its bytes, read on from
// where the output seeks; with read, every byte read is counted there too.
class CBytesPiece final : public IPlayObject {
 public:
  CBytesPiece(std::int64_t begin, std::int64_t end, std::vector<std::uint8_t> bytes,
              std::atomic<std::int64_t>* read = nullptr)
      : m_begin(begin), m_end(end), m_bytes(std::move(bytes)), m_read(read) {}
  timeval32 GetBeginTime() override { return speaker::TimeOf(m_begin); }
  timeval32 GetEndTime() override { return speaker::TimeOf(m_end); }
  BOOL32 IsSameRange(IPlayObject* other) override {
    return speaker::Microseconds(other->GetBeginTime()) == m_begin && speaker::Microseconds(other->GetEndTime()) == m_end;
  }
  BOOL32 Contains(timeval32 time) override {
    return speaker::Microseconds(time) >= m_begin && speaker::Microseconds(time) < m_end;
  }
  BOOL32 HasData() override { return !m_bytes.empty(); }
  BOOL32 Seek(int position) override {
    if (position < 0 || std::size_t(position) > m_bytes.size()) return 0;
    m_at = std::size_t(position);
    return 1;
  }
  int Read(void* buffer, int length) override {
    const std::size_t n = std::min(m_bytes.size() - m_at, std::size_t(std::max(length, 0)));
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    if (m_read != nullptr) *m_read += std::int64_t(n);
    return int(n);
  }
  std::size_t At() const { return m_at; }

 private:
  std::int64_t m_begin, m_end;
  std::vector<std::uint8_t> m_bytes;
  std::atomic<std::int64_t>* m_read;
  std::size_t m_at = 0;
};

// While it lives, every device the output opens is a new Sink (CFileSink, CQtSink) that the
// test reaches through Current; the test drives it under Lock, as the output's threads use it.
template <class Sink>
class CDeviceProbe {
 public:
  CDeviceProbe() {
    CPlayAudioDSound::SetDefaultDevice([this] {
      auto sink = std::make_unique<Sink>();
      std::lock_guard<std::mutex> hold(m_lock);
      m_sink = sink.get();
      ++m_devices;
      return sink;
    });
  }
  ~CDeviceProbe() { CPlayAudioDSound::SetDefaultDevice(nullptr); }
  CDeviceProbe(const CDeviceProbe&) = delete;
  CDeviceProbe& operator=(const CDeviceProbe&) = delete;

  std::mutex& Lock() { return m_lock; }
  // The device opened last (null before the first), read with Lock held.
  Sink* Held() const { return m_sink; }
  // The same, taking the lock for the read.
  Sink* Current() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sink;
  }
  int Devices() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_devices;
  }

 private:
  std::mutex m_lock;
  Sink* m_sink = nullptr;
  int m_devices = 0;
};

}  // namespace speakertest
