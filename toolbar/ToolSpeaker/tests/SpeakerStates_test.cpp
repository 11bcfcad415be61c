// The speaker's state table on the file sink: pressed while stopped is silent, forward play
// sounds, reverse play and pause are silent, a change of speed or status starts the output
// afresh, and the player's release on stop silences it.
#include "CAudioManager.h"
#include "CPlayAudioDSound.h"
#include "CSpeakerModel.h"
#include "SpeakerTestSupport.h"
#include "fakeplayer/FakePlayer.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// One minute of a 440 Hz tone from the fake clock's start, as 16-bit mono PCM at 8 kHz.
class CTone final : public IPlayObject {
 public:
  explicit CTone(timeval32 begin) : m_begin(begin), m_bytes(speakertest::Tone(440, 60)) {}
  timeval32 GetBeginTime() override { return m_begin; }
  timeval32 GetEndTime() override { return timeval32{m_begin.tv_sec + 60, m_begin.tv_usec}; }
  BOOL32 IsSameRange(IPlayObject* other) override {
    return other->GetBeginTime().tv_sec == m_begin.tv_sec && other->GetEndTime().tv_sec == m_begin.tv_sec + 60;
  }
  BOOL32 Contains(timeval32 t) override { return t.tv_sec >= m_begin.tv_sec && t.tv_sec < m_begin.tv_sec + 60; }
  BOOL32 HasData() override { return 1; }
  BOOL32 Seek(int position) override {
    if (position < 0 || std::size_t(position) > m_bytes.size()) return 0;
    m_at = std::size_t(position);
    return 1;
  }
  int Read(void* buffer, int length) override {
    const std::size_t n = std::min(m_bytes.size() - m_at, std::size_t(std::max(length, 0)));
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return int(n);
  }

 private:
  timeval32 m_begin;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

class SpeakerStates : public testing::Test {
 protected:
  void SetUp() override {
    timeval32 start;
    host.GetCurrentTime(&start);
    host.playData = [start](int camera, timeval32, boost::shared_ptr<IPlayObject>& out) {
      if (camera != 7) return BOOL32(0);
      out = boost::make_shared<CTone>(start);
      return BOOL32(1);
    };
    host.cameraNumber = 7;
    model.m_hostListener = &host.modelListener;
    model.SetPlayExtension(&host);
  }
  void TearDown() override { model.SetPlayExtension(nullptr); }

  // The level of what the current device plays over milliseconds of sound and clock.
  double Level(int milliseconds) {
    platform::audio::CFileSink* sink = m_device.Current();
    if (sink == nullptr || !model.AudioManager()->IsSounding()) return 0;
    const std::size_t from = sink->SampleCount();
    double speed = 1;
    host.GetPlaySpeed(&speed);
    for (int t = 0; t < milliseconds; t += 10) {
      sink->Advance(10);
      timeval32 now;
      host.GetCurrentTime(&now);
      const std::int64_t us = std::int64_t(now.tv_sec) * 1000000 + now.tv_usec + std::int64_t(10000 * speed);
      host.SetClock(timeval32{std::int32_t(us / 1000000), std::int32_t(us % 1000000)});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the fill thread keeps up
    }
    // The peak of the second half: the tone's 12000 once it sounds, exactly 0 while silent.
    const std::vector<std::int16_t> samples = sink->Samples();
    double peak = 0;
    for (std::size_t i = from + (samples.size() - from) / 2; i < samples.size(); ++i)
      peak = std::max(peak, std::abs(double(samples[i])));
    return peak;
  }
  int Devices() { return m_device.Devices(); }

  // The device before the host and the model: it goes after them (the model's output stops first).
  speakertest::CDeviceProbe<platform::audio::CFileSink> m_device;
  fakeplayer::CFakeHost host;
  CSpeakerModel model;
};

TEST_F(SpeakerStates, StateTable) {
  host.SetStatus(0);
  model.SetState(1);  // pressed while stopped
  ASSERT_TRUE(model.AudioManager()->IsActive());
  EXPECT_LT(Level(600), 1.0);

  host.SetStatus(1);  // forward play sounds
  EXPECT_GT(Level(800), 11000.0);

  const int before = Devices();
  host.SetSpeed(2.0);  // a speed change starts the output afresh
  EXPECT_EQ(Devices(), before + 1);
  EXPECT_GT(Level(800), 11000.0);

  host.SetStatus(2);  // reverse play
  EXPECT_LT(Level(600), 1.0);
  host.SetStatus(3);  // paused
  EXPECT_LT(Level(600), 1.0);
  host.SetStatus(1);
  EXPECT_GT(Level(800), 11000.0);

  model.SetState(0);  // the player's release on stop
  EXPECT_FALSE(model.AudioManager()->IsActive());
  EXPECT_FALSE(model.AudioManager()->IsSounding());
}

TEST_F(SpeakerStates, WithoutAPlayExtensionPressingOnlyChangesTheButton) {
  CSpeakerModel alone;
  alone.SetState(1);
  EXPECT_EQ(alone.AudioManager(), nullptr);
  EXPECT_EQ(alone.GetState(), 1);
}

TEST_F(SpeakerStates, NoDeviceStaysSilentWithoutBlocking) {
  CPlayAudioDSound::SetDefaultDevice(nullptr);
  host.SetStatus(1);
  model.SetState(1);
  EXPECT_TRUE(model.AudioManager()->IsActive());
  EXPECT_FALSE(model.AudioManager()->IsSounding());
  host.SetSpeed(5.0);
  EXPECT_FALSE(model.AudioManager()->IsSounding());
}

}  // namespace
