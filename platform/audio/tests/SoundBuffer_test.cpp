// The sound buffer on the file sink: notifications as the play position passes each point,
// one or two locked parts, frequency and volume bounds, stop keeping the position, and the
// played bytes matching what the sink consumed.
#include "platform/audio/SoundBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace platform;
using namespace platform::audio;

WAVEFORMATEX Pcm16(std::uint32_t rate = 8000) {
  return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
}

struct CRing {
  CRing() {
    auto owned = std::make_unique<CFileSink>();
    sink = owned.get();
    buffer = std::make_unique<CSoundBuffer>(10000, Pcm16(), std::move(owned));
    std::vector<std::pair<std::uint32_t, CEvent*>> points;
    for (int i = 0; i < 10; ++i) {
      events.push_back(std::make_unique<CEvent>(false, false));
      points.emplace_back(std::uint32_t(i * 1000), events.back().get());
    }
    EXPECT_TRUE(buffer->SetNotificationPositions(points));
  }
  std::vector<int> Signalled() {
    std::vector<int> which;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (WaitForSingleObject(events[i].get(), 0) == WAIT_OBJECT_0) which.push_back(int(i));
    return which;
  }
  // Writes samples value, value + 1, ... from offset.
  void Write(std::uint32_t offset, std::uint32_t bytes, std::int16_t value) {
    void *a = nullptr, *b = nullptr;
    std::uint32_t na = 0, nb = 0;
    ASSERT_TRUE(buffer->Lock(offset, bytes, &a, &na, &b, &nb));
    for (std::uint32_t i = 0; i < na / 2; ++i, ++value) std::memcpy(static_cast<char*>(a) + 2 * i, &value, 2);
    for (std::uint32_t i = 0; i < nb / 2; ++i, ++value) std::memcpy(static_cast<char*>(b) + 2 * i, &value, 2);
    ASSERT_TRUE(buffer->Unlock());
  }

  CFileSink* sink = nullptr;
  std::unique_ptr<CSoundBuffer> buffer;
  std::vector<std::unique_ptr<CEvent>> events;
};

TEST(SoundBuffer, RefusesWhatItCannotPlay) {
  const WAVEFORMATEX refused[] = {
      {WAVE_FORMAT_MULAW, 1, 8000, 8000, 1, 8, 0},
      {WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0},
      {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0},
      {WAVE_FORMAT_PCM, 1, 170000, 340000, 2, 16, 0},
  };
  for (const WAVEFORMATEX& format : refused)
    EXPECT_FALSE(CSoundBuffer(10000, format, std::make_unique<CFileSink>()).IsValid());
  EXPECT_FALSE(CSoundBuffer(10000, Pcm16(), nullptr).IsValid());
  CSoundBuffer good(10000, Pcm16(), std::make_unique<CFileSink>());
  EXPECT_TRUE(good.IsValid());
  EXPECT_FALSE(good.SetFrequency(160001));
  EXPECT_FALSE(good.SetFrequency(99));
  EXPECT_TRUE(good.SetFrequency(160000));
  EXPECT_FALSE(good.SetVolume(-10001));
  EXPECT_FALSE(good.SetVolume(1));
}

TEST(SoundBuffer, NotificationsAsThePlayPositionPassesEachPoint) {
  CRing ring;
  ASSERT_TRUE(ring.buffer->Play());
  ring.sink->Advance(62);  // 496 samples: 992 bytes, short of the point at 1000
  EXPECT_TRUE(ring.Signalled().empty());
  ring.sink->Advance(1);  // 504 samples
  EXPECT_EQ(ring.Signalled(), std::vector<int>{1});
  ring.sink->Advance(562);  // to 9000 bytes and beyond the wrap at 10000 (5000 samples)
  EXPECT_EQ(ring.Signalled(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::uint32_t play = 0, write = 0;
  ring.buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 2u);
  EXPECT_EQ(ring.buffer->PlayedBytes(), 10000u);
}

TEST(SoundBuffer, LockedPartsWrapAndPlayInOrder) {
  CRing ring;
  void *a = nullptr, *b = nullptr;
  std::uint32_t na = 0, nb = 0;
  ASSERT_TRUE(ring.buffer->Lock(9000, 2000, &a, &na, &b, &nb));
  EXPECT_EQ(na, 1000u);
  EXPECT_EQ(nb, 1000u);
  ring.buffer->Unlock();
  EXPECT_FALSE(ring.buffer->Lock(9000, 2000, &a, &na, nullptr, nullptr));  // wraps: needs two parts
  EXPECT_FALSE(ring.buffer->Lock(0, 10002, &a, &na, &b, &nb));
  EXPECT_FALSE(ring.buffer->Unlock());

  ring.Write(9996, 8, 100);  // 100, 101 at the end, 102, 103 at the start
  ASSERT_TRUE(ring.buffer->SetCurrentPosition(9996));
  ring.buffer->Play();
  ring.sink->Advance(1);  // 8 samples
  const std::vector<std::int16_t> played = ring.sink->Samples();
  ASSERT_EQ(played.size(), 8u);
  EXPECT_EQ(std::vector<std::int16_t>(played.begin(), played.begin() + 4), (std::vector<std::int16_t>{100, 101, 102, 103}));
}

TEST(SoundBuffer, StopVolumeAndFrequency) {
  CRing ring;
  ring.Write(0, 10000, 1000);
  ring.sink->Advance(10);  // stopped: silence, position kept
  std::uint32_t play = 1;
  ring.buffer->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(ring.buffer->PlayedBytes(), 0u);
  for (std::int16_t s : ring.sink->Samples()) ASSERT_EQ(s, 0);

  ring.buffer->Play();
  ring.buffer->SetVolume(DSBVOLUME_MIN);
  const std::size_t before = ring.sink->Samples().size();
  ring.sink->Advance(1);
  for (std::size_t i = before; i < ring.sink->Samples().size(); ++i) ASSERT_EQ(ring.sink->Samples()[i], 0);
  ring.buffer->SetVolume(DSBVOLUME_MAX);
  ring.sink->Advance(1);
  EXPECT_EQ(ring.sink->Samples().back(), 1000 + 15);

  // Twice the frequency plays twice the bytes in the same simulated time; the remainder of
  // each millisecond is carried.
  ring.buffer->SetFrequency(16000);
  const std::uint64_t played = ring.buffer->PlayedBytes();
  for (int i = 0; i < 1000; ++i) ring.sink->Advance(1);
  EXPECT_EQ(ring.buffer->PlayedBytes() - played, 32000u);
  ring.buffer->SetFrequency(8001);
  const std::uint64_t at = ring.sink->SampleCount();
  for (int i = 0; i < 3000; ++i) ring.sink->Advance(1);
  EXPECT_EQ(ring.sink->SampleCount() - at, 24003u);
  EXPECT_EQ(ring.buffer->PlayedBytes(), 2 * (ring.sink->SampleCount() - 80));  // all but the 80 stopped ones
}

}  // namespace
