// The fill thread reads the model's play data of a camera store through the fake player while
// the player's side keeps dropping the store's record-file items and with them the bytes their
// drawers read: each piece the fill thread holds keeps a share of its bytes, so it reads the
// recorded tone and never freed memory (this test runs under the address and thread sanitizers).
#include "CAudioManager.h"
#include "CPlayAudioDSound.h"
#include "clock/DownloadedRanges.h"
#include "SpeakerTestSupport.h"
#include "fakeplayer/FakePlayer.h"
#include "model/CPlayData.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IFileListRequeustQueue.h"
#include "model/IPlayFileItem.h"
#include "platform/com/hglobal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr std::int64_t kHour = 1767225600;  // the recording's hour
constexpr std::int64_t kPiece = 10;         // seconds of each record file

// A record-file item whose drawer holds ten seconds of a 440 Hz tone (16-bit mono, 8 kHz) in a
// block of its own, freed with the last share.
class CToneItem final : public IPlayFileItem {
 public:
  explicit CToneItem(std::int64_t begin) : IPlayFileItem(nullptr, 1, begin, begin + kPiece) {
    const int samples = int(kPiece) * 8000;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(samples) * 2);
    auto* bytes = static_cast<std::int16_t*>(GlobalLock(block));
    for (int i = 0; i < samples; ++i) bytes[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 8000)));
    GlobalUnlock(block);
    m_raw = CPlayRawData::Adopt(block, samples * 2);
  }
  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override {
    *data = const_cast<void*>(m_raw->Data());
    *size = m_raw->Size();
    *holder = m_raw;
  }
  bool PrepareImage(platform::CImage*, int, int, IExternalMonitor*) override { return true; }
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override {}
  bool IsReady() override { return true; }
  bool IsPlaceholder() override { return false; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  void Lock() override {}
  void Unlock() override {}

 private:
  boost::shared_ptr<const CPlayRawData> m_raw;
};

class CQueue final : public IFileListRequeustQueue {
 public:
  void Wake() override {}
  bool PopRequest(Request&) override { return false; }
  void RemoveRequest(const Request&) override {}
  void OnRequestFailed(int) override {}
};

TEST(PlayDataOwnership, TheFillThreadReadsPiecesWhoseItemsThePlayerDrops) {
  speakertest::CDeviceProbe<platform::audio::CFileSink> device;
  CQueue queue;
  CDownloadedRanges ranges;
  CPlayMonitorFileStoreCamera store(1, &queue, nullptr, &ranges, 1, nullptr);
  ASSERT_TRUE(store.InitPlaceholders());
  auto fill = [&] {
    std::vector<CPlayMonitorFileStoreCamera::ItemPtr> items;
    for (std::int64_t at = kHour; at < kHour + 8 * kPiece; at += kPiece) items.emplace_back(new CToneItem(at));
    store.TrimAround(kHour);
    store.AddItems(items, {});
  };
  fill();

  fakeplayer::CFakeHost host;
  host.cameraNumber = 1;
  host.SetClock(timeval32{std::int32_t(kHour), 0});
  host.playData = [&](int, timeval32 time, boost::shared_ptr<IPlayObject>& out) {
    return BOOL32(playdata::GetPlayData(store, time, out));
  };
  host.SetSpeed(1.0);
  host.SetStatus(1);
  CAudioManager audio(&host, 1, nullptr);
  audio.SetActive(true);
  ASSERT_TRUE(audio.IsSounding());

  // The player's side: every few milliseconds the items go (a move to another hour drops them
  // all) and new ones of the same files come.
  std::atomic<bool> done{false};
  std::atomic<int> drops{0};
  std::thread player([&] {
    while (!done) {
      store.TrimAround(kHour + 6 * 3600);
      fill();
      ++drops;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  // Four seconds of sound and clock, across piece ends; on a slow machine (a sanitizer build
  // among parallel tests) on until the player has dropped the items often enough, the clock
  // staying inside the 80 s of items.
  std::int64_t clock = kHour * 1000000;
  for (int t = 0; t < 4000 || (drops.load() <= 10 && t < 40000); t += 10) {
    {
      std::lock_guard<std::mutex> hold(device.Lock());
      if (device.Held() != nullptr) device.Held()->Advance(10);
    }
    clock += 10000;
    host.SetClock(timeval32{std::int32_t(clock / 1000000), std::int32_t(clock % 1000000)});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done = true;
  player.join();
  std::vector<std::int16_t> heard;
  {
    std::lock_guard<std::mutex> hold(device.Lock());
    ASSERT_NE(device.Held(), nullptr);
    heard = device.Held()->Samples();
  }
  audio.SetActive(false);

  EXPECT_GT(drops.load(), 10);
  ASSERT_GT(heard.size(), 16000u);
  double peak = 0;
  for (std::size_t i = heard.size() / 2; i < heard.size(); ++i) peak = std::max(peak, std::abs(double(heard[i])));
  EXPECT_GT(peak, 11000.0) << "the tone was not heard";
  EXPECT_LE(peak, 12000.0);
}

}  // namespace
