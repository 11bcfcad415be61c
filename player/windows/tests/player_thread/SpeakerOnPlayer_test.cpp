// The speaker's own fill thread on the player window: the speaker's audio manager plays camera
// 1 through the window's play data and clock onto a file sink while the UI thread plays and
// pauses at two speeds, changes cameras, jumps and stops. Every status change replaces the audio player, so the UI thread
// stops and joins the fill thread while that thread may be inside GetPlayData: it must take no
// lock the UI thread holds, and the pieces it holds stay readable when the store drops their
// items. Run under both sanitizers.
#include "CAudioManager.h"
#include "CPlayAudioDSound.h"
#include "PlayerTestSupport.h"
#include "windows/CPlayerWnd.h"
#include "testzone/ScopedZone.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace playertest;
using namespace std::chrono_literals;

// The speaker's device: a file sink the test keeps after the speaker let go of it.
class CSharedSink final : public platform::audio::ISoundSink {
 public:
  explicit CSharedSink(std::shared_ptr<platform::audio::CFileSink> sink) : m_sink(std::move(sink)) {}
  bool Open(platform::audio::CSoundBuffer& buffer) override { return m_sink->Open(buffer); }
  void Close() override { m_sink->Close(); }

 private:
  std::shared_ptr<platform::audio::CFileSink> m_sink;
};

TEST(PlayerThreads, TheSpeakersFillThreadOnThePlayerDuringChangesAndStops) {
  RegisterServers();
  testzone::CScopedZone zone("Asia/Tokyo");
  CCameraRecordInfo info;
  const CameraRecordEntry camera = SelectCamera1(info, kHour10 + 5 * 60);
  ASSERT_EQ(camera.number, 1);

  std::mutex lock;
  std::vector<std::shared_ptr<platform::audio::CFileSink>> sinks;  // every device opened, in order
  CPlayAudioDSound::SetDefaultDevice([&] {
    auto sink = std::make_shared<platform::audio::CFileSink>();
    std::lock_guard<std::mutex> hold(lock);
    sinks.push_back(sink);
    return std::make_unique<CSharedSink>(sink);
  });
  auto advance = [&] {
    std::lock_guard<std::mutex> hold(lock);
    if (!sinks.empty()) sinks.back()->Advance(10);  // a closed sink answers false
  };

  CBarePlayer bare;
  ASSERT_TRUE(bare.Show(info));
  CPlayerWnd& player = bare.player;
  {
    CAudioManager audio(&player, 1, nullptr);
    audio.SetActive(true);
    CameraRecordEntry other = camera;
    other.recordKind = 2;  // a kind without a store yet: the store goes
    const auto until = std::chrono::steady_clock::now() + 4s;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      player.OnCameraSelected(i % 3 == 2 ? other : camera);
      // Play (at speed 1 or 2) and pause in turn: each change makes a new audio player.
      player.Speed().SetSpeed(i % 4 < 2 ? 1.0 : 2.0);
      player.Status().SetStatus(i % 2 == 0 ? CPlayerStatus::kPlay : CPlayerStatus::kPause);
      for (int k = 0; k < 3; ++k) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        advance();
      }
      player.JumpToTime(int(kHour10 + 60 * (i % 20) + 5), 0);
      for (int k = 0; k < 20; ++k) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        advance();
      }
      if (i % 4 == 3) player.StopPlayback(false);
      if (i % 3 == 1) player.OnCameraSelected(other);
    }
    audio.SetActive(false);
  }
  CPlayAudioDSound::SetDefaultDevice(nullptr);
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_GT(sinks.size(), 4u) << "the status changes never replaced the audio player";
  std::size_t heard = 0;
  for (const auto& sink : sinks) heard += sink->SampleCount();
  EXPECT_GT(heard, 0u) << "no audio player ever played";
}

}  // namespace
