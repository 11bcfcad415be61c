// Items call GetPlayData and GetCurrentTime from their own threads (the speaker's fill thread)
// while the UI thread changes cameras, jumps and stops: no player lock is taken, and a store
// replaced meanwhile stays alive until the call ends. Run under ThreadSanitizer.
//
// The record information gets its selection before the player listens to it, and the test
// drives the player's slots itself: a jump made inside the record information's lock (the
// order record-information lock, then player lock, that the windows keep) would let the checker
// chain it with the list-get worker's own locks into an order no thread of the program can take.
#include "PlayerTestSupport.h"
#include "windows/CPlayerWnd.h"
#include "model/IPlayMonitorFileStore.h"
#include "platform/clock.h"
#include "testzone/ScopedZone.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Qt is not built for the checker: its own locks (posting events, the widgets' update requests)
// are invisible to it, so accesses from inside Qt are left out.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

using namespace playertest;
using namespace std::chrono_literals;

void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop for a while: an idle loop returns at once, and the store's workers need
// the time to bring the items of a jump.
void PumpFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
}

TEST(PlayerThreads, PlayDataFromAnotherThreadDuringChangesAndStops) {
  RegisterServers();
  testzone::CScopedZone zone("Asia/Tokyo");
  CCameraRecordInfo info;
  const CameraRecordEntry camera = SelectCamera1(info, kHour10 + 5 * 60);
  ASSERT_EQ(camera.number, 1);

  CBarePlayer bare;
  ASSERT_TRUE(bare.Show(info));
  CPlayerWnd& player = bare.player;

  std::atomic<bool> stop{false};
  std::atomic<int> calls{0}, answered{0};
  std::thread reader([&] {
    std::vector<std::uint8_t> bytes(4096);
    while (!stop) {
      boost::shared_ptr<IPlayObject> out;
      timeval32 now{};
      player.GetCurrentTime(&now);
      if (player.GetPlayData(1, now, out) && out) {
        ++answered;
        if (out->HasData()) out->Read(bytes.data(), int(bytes.size()));
      }
      ++calls;
    }
  });
  CameraRecordEntry other = camera;
  other.recordKind = 2;  // a kind without a store yet: the store goes
  const auto until = std::chrono::steady_clock::now() + 4s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    player.OnCameraSelected(i % 3 == 2 ? other : camera);
    Pump(3);
    player.JumpToTime(int(kHour10 + 60 * (i % 20) + 5), 0);
    PumpFor(200ms);
    if (i % 4 == 3) player.StopPlayback(false);
    if (i % 3 == 1) player.OnCameraSelected(other);  // the next selection of camera counts again
  }
  stop = true;
  reader.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_GT(answered.load(), 0) << "no call found the store's items";
}

}  // namespace
