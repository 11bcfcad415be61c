// The recorded-audio output: its drift rules, gaps, resyncs and conversions on a recording
// worker, and the whole output with its two threads on the file sink's simulated clock.
#include "CAudioPlayerImpl.h"
#include "SpeakerTestSupport.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using speaker::Microseconds;
using speaker::TimeOf;

constexpr std::int64_t kBegin = 1767225600LL * 1000000;  // the first piece's begin

using CPiece = speakertest::CBytesPiece;
using speakertest::Tone;

// The speaker's side: a clock the test sets and pieces of play data by time.
class CListener final : public IPlayAudioListener {
 public:
  BOOL32 GetPlayData(timeval32 time, boost::shared_ptr<IPlayObject>& out) override {
    std::lock_guard<std::mutex> hold(lock);
    asked.push_back(Microseconds(time));
    for (const auto& piece : pieces)
      if (piece->Contains(time)) {
        out = piece;
        return 1;
      }
    return 0;
  }
  BOOL32 GetCurrentTime(timeval32* out) override {
    std::lock_guard<std::mutex> hold(lock);
    *out = TimeOf(clock);
    return 1;
  }
  void Advance(std::int64_t microseconds) {
    std::lock_guard<std::mutex> hold(lock);
    clock += microseconds;
  }

  std::mutex lock;
  std::int64_t clock = kBegin;
  std::vector<boost::shared_ptr<CPiece>> pieces;
  std::vector<std::int64_t> asked;
};

// A worker that records what the player asks of it.
class CRecordingWorker final : public IPlayAudioWorker {
 public:
  bool Initialize(IAudioStreamListener*, const platform::WAVEFORMATEX&) override { return true; }
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool Reset() override {
    ++resets;
    played = 0;
    return true;
  }
  void Mute(bool on) override { muted = on; }
  timeval32 GetPosition() override { return TimeOf(played); }
  bool SetRate(double r) override {
    rates.push_back(r);
    return true;
  }
  std::int64_t played = 0;
  int resets = 0;
  bool muted = false;
  std::vector<double> rates;
};

struct CRules {
  CRules() {
    impl.m_worker = worker;
  }
  CListener listener;
  CAudioPlayer::Impl impl{&listener, nullptr};
  std::shared_ptr<CRecordingWorker> worker = std::make_shared<CRecordingWorker>();
};

TEST(AudioPlayerRules, DriftLimitBySpeed) {
  const struct {
    double speed;
    std::int64_t limit;
  } cases[] = {{0.5, 1000000}, {1, 1000000}, {2, 4000000}, {5, 25000000}, {20, 400000000}};
  for (const auto& c : cases) {
    CRules rules;
    rules.impl.m_baseSpeed = rules.impl.m_rate = c.speed;
    EXPECT_EQ(rules.impl.DriftLimit(), c.limit) << c.speed;
    EXPECT_TRUE(rules.impl.CheckDrift(kBegin, kBegin + c.limit));
    EXPECT_FALSE(rules.impl.CheckDrift(kBegin, kBegin + c.limit + 1));
    rules.impl.m_rate = c.speed - 0.00002;  // a nudge below the speed keeps the limit
    EXPECT_EQ(rules.impl.DriftLimit(), c.limit) << c.speed;
  }
}

TEST(AudioPlayerRules, AGrowingDriftNudgesTheFrequency) {
  CRules rules;
  rules.impl.m_baseSpeed = rules.impl.m_rate = 2.0;
  // The sound ahead of the clock by more each fill: slower by 0.001 % of the speed each time.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(rules.impl.CheckDrift(kBegin + i * 1000, kBegin));
  ASSERT_EQ(rules.worker->rates.size(), 3u);
  EXPECT_NEAR(rules.worker->rates.back(), 2.0 - 3 * 2.0 * 0.00001, 1e-12);
  EXPECT_TRUE(rules.impl.CheckDrift(kBegin + 3000, kBegin));  // not growing: no change
  EXPECT_TRUE(rules.impl.CheckDrift(kBegin + 100, kBegin));
  EXPECT_EQ(rules.worker->rates.size(), 3u);
  // Behind the clock and growing: faster.
  EXPECT_TRUE(rules.impl.CheckDrift(kBegin, kBegin + 5000));
  EXPECT_NEAR(rules.worker->rates.back(), 2.0 - 2 * 2.0 * 0.00001, 1e-12);
}

TEST(AudioPlayerRules, APieceEndingEarlyAddsTheGapAndTheNextIsAskedAtItsEnd) {
  CRules rules;
  // Two seconds declared, one second of bytes; the next piece begins at the declared end.
  rules.listener.pieces.push_back(boost::make_shared<CPiece>(kBegin, kBegin + 2000000, Tone(440, 1)));
  rules.listener.pieces.push_back(boost::make_shared<CPiece>(kBegin + 2000000, kBegin + 4000000, Tone(440, 2)));
  std::vector<std::uint8_t> buffer(32000);
  EXPECT_EQ(rules.impl.ReadStream(buffer.data(), 32000), 16000);  // resync, then the whole second
  EXPECT_EQ(rules.impl.m_start, kBegin);
  EXPECT_EQ(rules.impl.m_end, kBegin + 1000000);
  rules.worker->played = 1000000;
  rules.listener.Advance(1000000);
  EXPECT_EQ(rules.impl.ReadStream(buffer.data(), 32000), 0);  // exhausted
  EXPECT_EQ(rules.impl.m_gaps, 1000000);
  EXPECT_EQ(rules.impl.m_end, kBegin + 2000000);
  EXPECT_EQ(rules.listener.asked.back(), kBegin + 2000000);
  EXPECT_EQ(rules.impl.ReadStream(buffer.data(), 32000), 32000);  // the next piece, no resync
  EXPECT_EQ(rules.worker->resets, 1);
}

TEST(AudioPlayerRules, AClockJumpMutesSeeksAndRestartsThePlayedTime) {
  CRules rules;
  rules.listener.pieces.push_back(boost::make_shared<CPiece>(kBegin, kBegin + 60000000, Tone(440, 60)));
  std::vector<std::uint8_t> buffer(8000);
  ASSERT_EQ(rules.impl.ReadStream(buffer.data(), 8000), 8000);
  EXPECT_FALSE(rules.worker->muted);
  rules.worker->played = 500000;
  rules.listener.Advance(500000);
  ASSERT_EQ(rules.impl.ReadStream(buffer.data(), 8000), 8000);  // in step: no resync
  EXPECT_EQ(rules.worker->resets, 1);
  rules.listener.Advance(20000000 + 1234);  // the player seeks 20 s on
  rules.worker->rates.clear();
  ASSERT_EQ(rules.impl.ReadStream(buffer.data(), 8000), 8000);
  EXPECT_EQ(rules.worker->resets, 2);
  EXPECT_EQ(rules.worker->played, 0);
  EXPECT_EQ(rules.impl.m_start, kBegin + 20501234);
  EXPECT_EQ(rules.worker->rates.front(), 1.0);  // rate back to the speed
  // The data was sought to the new time (whole milliseconds, whole samples), then read on.
  EXPECT_EQ(rules.listener.pieces[0]->At(), std::size_t(20501 * 16) + 8000);
}

TEST(AudioPlayerRules, NoDataAnswersNothing) {
  CRules rules;
  std::vector<std::uint8_t> buffer(1000);
  EXPECT_EQ(rules.impl.ReadStream(buffer.data(), 1000), 0);
  EXPECT_EQ(rules.impl.ReadStream(buffer.data(), 1000), 0);
  EXPECT_EQ(rules.listener.asked.size(), 2u);  // asked again each time
}

TEST(AudioPlayerRules, BytesToDurationCarriesItsRemainder) {
  CRules rules;
  // Ten minutes at speed 2 in the odd sizes a ring leaves free.
  std::int64_t total = 0, bytes = 0;
  const int sizes[] = {4998, 9498, 502, 1000, 7777 & ~1};
  for (int i = 0; bytes < 600LL * 2 * 16000; ++i) {
    const int n = sizes[i % 5];
    total += rules.impl.BytesToDuration(n);
    bytes += n;
  }
  EXPECT_NEAR(double(total), double(bytes) * 1000000.0 / 16000.0, 1.0);
  EXPECT_EQ(rules.impl.DurationToBytes(1000999), 16000 + 0);  // whole milliseconds
  EXPECT_EQ(rules.impl.DurationToBytes(2500), 32);
  EXPECT_EQ(speaker::FormatOf(L"audio/wave").nAvgBytesPerSec, 16000u);
  EXPECT_EQ(speaker::FormatOf(L"audio/Wave").nSamplesPerSec, 0u);  // exact letter case
}

// The whole output on the file sink: the test is the sound card and the clock.
class AudioOutput : public testing::Test {
 protected:
  platform::audio::CFileSink* Sink() { return m_device.Current(); }
  // Plays milliseconds of sound and clock together, giving the fill thread time to keep up.
  void Run(CListener& listener, double speed, int milliseconds) {
    for (int t = 0; t < milliseconds; t += 10) {
      Sink()->Advance(10);
      listener.Advance(std::int64_t(10000 * speed));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the fill thread keeps up
    }
  }

  speakertest::CDeviceProbe<platform::audio::CFileSink> m_device;
};

TEST_F(AudioOutput, PlaysTheRecordedBytesInStep) {
  CListener listener;
  listener.pieces.push_back(boost::make_shared<CPiece>(kBegin, kBegin + 30000000, Tone(440, 30)));
  CAudioPlayer player(&listener, nullptr);
  ASSERT_TRUE(player.HasOutput());
  player.SetSpeed(1.0);
  player.Start();
  Run(listener, 1.0, 2000);
  player.Stop();
  const std::vector<std::int16_t> samples = Sink()->Samples();
  // Advances that come before the player has opened its buffer hear nothing, so on a busy
  // machine the sink may hold a little less than the two seconds it was advanced.
  ASSERT_GE(samples.size(), 12000u);
  // Sound after the start: the tone's peak of 12000, not silence.
  double peak = 0;
  for (std::size_t i = 4000; i < samples.size(); ++i) peak = std::max(peak, std::abs(double(samples[i])));
  EXPECT_GT(peak, 11000.0);
  EXPECT_LE(peak, 12000.0);
}

TEST_F(AudioOutput, WithoutPlayDataTheSinkHearsSilence) {
  CListener listener;  // no pieces
  CAudioPlayer player(&listener, nullptr);
  ASSERT_TRUE(player.HasOutput());
  player.Start();
  Run(listener, 1.0, 1000);
  player.Stop();
  for (std::int16_t s : Sink()->Samples()) ASSERT_EQ(s, 0);
  EXPECT_GT(listener.asked.size(), 5u);  // asked again at every fill
}

TEST(AudioOutputDevice, NoDeviceLeavesThePlayerSilent) {
  CListener listener;
  CAudioPlayer player(&listener, nullptr);
  EXPECT_FALSE(player.HasOutput());
  player.Start();  // nothing to start, nothing blocks
  player.Stop();
}

}  // namespace
