// The whole output over ten simulated minutes at speed 2 on the file sink: the recording is a
// sweep of sample values (each sample one above the last), so a byte played twice, skipped or
// replayed from the ring's old contents breaks the sequence the sink heard. The played time
// the output reports follows the bytes the sink consumed, and what went into the ring is what
// was read from the play data.
#include "CAudioPlayerImpl.h"
#include "SpeakerTestSupport.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using speaker::Microseconds;
using speaker::TimeOf;

constexpr std::int64_t kBegin = 1767225600LL * 1000000;
constexpr std::int64_t kPieceSeconds = 60;
constexpr int kPieces = 21;  // 21 minutes of recording: ten minutes at speed 2 and the start

// A minute of the sweep: sample n of the recording (from kBegin) has the value n mod 65536.
boost::shared_ptr<speakertest::CBytesPiece> SweepPiece(int index, std::atomic<std::int64_t>& read) {
  const std::int64_t first = std::int64_t(index) * kPieceSeconds * 8000;
  std::vector<std::uint8_t> bytes(std::size_t(kPieceSeconds) * 16000);
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
    const auto s = std::uint16_t((first + std::int64_t(i)) & 0xFFFF);
    bytes[2 * i] = std::uint8_t(s & 0xFF);
    bytes[2 * i + 1] = std::uint8_t(s >> 8);
  }
  const std::int64_t begin = kBegin + std::int64_t(index) * kPieceSeconds * 1000000;
  return boost::make_shared<speakertest::CBytesPiece>(begin, begin + kPieceSeconds * 1000000, std::move(bytes), &read);
}

class CSweepListener final : public IPlayAudioListener {
 public:
  CSweepListener() {
    for (int i = 0; i < kPieces; ++i) m_pieces.push_back(SweepPiece(i, read));
  }
  BOOL32 GetPlayData(timeval32 time, boost::shared_ptr<IPlayObject>& out) override {
    for (const auto& piece : m_pieces)
      if (piece->Contains(time)) {
        out = piece;
        return 1;
      }
    return 0;
  }
  BOOL32 GetCurrentTime(timeval32* out) override {
    std::lock_guard<std::mutex> hold(m_lock);
    *out = TimeOf(m_clock);
    return 1;
  }
  void Advance(std::int64_t microseconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_clock += microseconds;
  }
  std::atomic<std::int64_t> read{0};  // bytes read from the play data

 private:
  std::mutex m_lock;
  std::int64_t m_clock = kBegin;
  std::vector<boost::shared_ptr<speakertest::CBytesPiece>> m_pieces;
};

TEST(AudioOutputLongRun, TenMinutesAtSpeedTwoPlayEveryByteOnceAndInOrder) {
  speakertest::CDeviceProbe<platform::audio::CFileSink> device;
  CSweepListener listener;
  std::vector<std::int16_t> heard;
  std::int64_t position = 0;
  {
    CAudioPlayer::Impl player(&listener, nullptr);
    ASSERT_TRUE(player.EnsureWorker());
    player.m_baseSpeed = player.m_rate = 2.0;
    player.m_worker->SetRate(2.0);
    ASSERT_TRUE(player.m_worker->Start());
    // Steps of 20 ms of sound (640 bytes) and 40 ms of clock. After each the output has
    // counted every notification point the sink passed (62.5 ms of recording each at 8 kHz) and
    // has begun its fill, as it would long before the next 20 ms on a sound card.
    constexpr int kSteps = 10 * 60 * 1000 / 20;
    for (int step = 0; step < kSteps; ++step) {
      std::uint64_t consumed = 0;
      {
        std::lock_guard<std::mutex> hold(device.Lock());
        ASSERT_TRUE(device.Held()->Advance(20));
        consumed = device.Held()->SampleCount() * 2;
      }
      listener.Advance(40000);
      const std::int64_t counted = std::int64_t(consumed / 1000) * 62500;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (Microseconds(player.m_worker->GetPosition()) < counted) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the output fell behind at step " << step;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    position = Microseconds(player.m_worker->GetPosition());
    player.m_worker->Stop();
    std::lock_guard<std::mutex> hold(device.Lock());
    heard = device.Held()->Samples();
  }

  // Ten minutes at 16,000 samples a second.
  ASSERT_GE(heard.size(), std::size_t(600 * 16000 - 16000));
  std::size_t breaks = 0;
  for (std::size_t i = 1; i < heard.size(); ++i)
    if (std::uint16_t(heard[i]) != std::uint16_t(heard[i - 1] + 1)) ++breaks;
  EXPECT_EQ(breaks, 0u) << "the sweep was not heard once and in order";
  // The played time follows the consumed bytes at 16,000 bytes a second of recording, within
  // one notification block.
  const double consumedSeconds = double(heard.size()) * 2 / 16000;
  EXPECT_NEAR(double(position) / 1e6, consumedSeconds, 1000.0 / 16000);
  // What was read went into the ring: played, or still queued in it.
  const std::int64_t queued = listener.read.load() - std::int64_t(heard.size()) * 2;
  EXPECT_GE(queued, 0);
  EXPECT_LE(queued, 10000);
}

}  // namespace
