// The continuous-recording model end to end over a generated recording tree (JPEG, MPEG-4 and
// H.264 recordings, one damaged file) with the real record information, record store and
// decoders: the previous, selected and next hour fill with items that end ready or broken, a
// jump of two hours trims and refills, and forward and reverse play with jumps leaves no item
// waiting for good.
#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "playmodel/PlayModelRun.h"
#include "recordtree/RecordTree.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

namespace {

using namespace modeltest;
using namespace std::chrono_literals;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kHour9 = 1704844800;  // 2024-01-10 09:00 in Tokyo
constexpr std::int64_t kFileSeconds = 600;

class EndToEnd : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }

  void SetUp() override {
    storetest::UseDecoderLibrary();
    storetest::WriteClientSettings({});
    const fs::path dir = Folder("e2e-clips");
    const recordings::CVideoClip h264 = recordings::MakeH264Clip(dir, 10, 5, 176, 144, false);
    const recordings::CVideoClip mpeg4 = recordings::MakeMpeg4Clip(dir, 10, 5, 176, 144);
    auto named = [](recordings::CRecording r) {
      r.info.type = u"BSIC";
      r.info.cameraName = u"cam1";
      return r;
    };
    const recordings::CRecording jpeg = named(recordings::CRecording::Of(JpegClip(), u"JPEG", 0, 340));
    const recordings::CRecording h264Recording =
        named(recordings::CRecording::Of(h264, u"H264", recordings::models::kNoWavelizer, 340));
    const recordings::CRecording mpeg4Recording =
        named(recordings::CRecording::Of(mpeg4, u"Mpeg4", recordings::models::kMpeg4G711, 340));

    recordtree::CameraSpec camera;
    camera.folder = "cam1";
    camera.storedName = u"cam1";
    camera.AddRecording(kHour9, kHour9 + 6 * kHour, int(kFileSeconds));
    recordtree::CRecordTree tree(root);
    tree.Add(camera);
    // The generator's files hold no frames: each gets a recording of its kind.
    for (const recordtree::LeafSpec& leaf : camera.leaves) {
      for (const recordtree::FileSpec& file : leaf.files) {
        const fs::path path = root / camera.folder / leaf.path / recordtree::CRecordTree::FileName(file);
        fs::remove(path);
        const std::int64_t offset = file.begin - kHour9;
        if (offset % kHour == 10 * 60) {
          ASSERT_EQ(recordings::WriteRecording(path, mpeg4Recording), S_OK);
          expected[file.begin] = 3;
        } else if (offset % kHour == 20 * 60) {
          ASSERT_EQ(recordings::WriteRecording(path, h264Recording), S_OK);
          expected[file.begin] = 3;
        } else if (offset == kHour + 40 * 60) {
          std::ofstream(path) << "damaged on the recording disk";
          expected[file.begin] = 4;
        } else {
          ASSERT_EQ(recordings::WriteRecording(path, jpeg), S_OK);
          expected[file.begin] = 3;
        }
      }
    }
  }

  // Waits (bounded) until the file items are exactly those beginning in [from, to), each
  // ready or broken as its file is; answers the last report.
  playmodel::Tick Settle(playmodel::CPlayModelRun& run, std::int64_t t, std::int64_t from, std::int64_t to) {
    playmodel::Tick tick;
    for (int i = 0; i < 1200; ++i) {
      tick = run.At(t);
      if (Settled(tick, from, to)) break;
      std::this_thread::sleep_for(100ms);
    }
    return tick;
  }
  bool Settled(const playmodel::Tick& tick, std::int64_t from, std::int64_t to) {
    std::size_t files = 0;
    for (const playmodel::ItemState& item : tick.items) {
      if (item.kind != "file") continue;
      if (item.begin < from || item.begin >= to || !item.drawn || item.state != expected[item.begin]) return false;
      ++files;
    }
    return files == std::size_t((to - from) / kFileSeconds);
  }
  std::string Show(const playmodel::Tick& tick) {
    std::string text = "at " + playmodel::CPlayModelRun::Text(tick.at) + "\n";
    for (const playmodel::ItemState& item : tick.items) text += "  " + playmodel::CPlayModelRun::Text(item) + "\n";
    return text;
  }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  const fs::path root = Folder("e2e-tree");
  std::map<std::int64_t, int> expected;
};

TEST_F(EndToEnd, HoursFillTurnReadyOrBrokenAndFollowAJump) {
  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Ok());
  const std::int64_t t = kHour9 + kHour + 30 * 60;  // 10:30
  ASSERT_TRUE(run.Open(t, CPlayerStatus::kPlay));
  playmodel::Tick tick = Settle(run, t, kHour9, kHour9 + 3 * kHour);
  ASSERT_TRUE(Settled(tick, kHour9, kHour9 + 3 * kHour)) << Show(tick);
  EXPECT_EQ(tick.at.kind, "file");
  EXPECT_EQ(tick.at.begin, t);

  // Two hours on: 09:00 and 10:00 go, 11:00 to 13:00 are there.
  run.Jump(t + 2 * kHour);
  tick = Settle(run, t + 2 * kHour, kHour9 + 2 * kHour, kHour9 + 5 * kHour);
  EXPECT_TRUE(Settled(tick, kHour9 + 2 * kHour, kHour9 + 5 * kHour)) << Show(tick);
}

// Forward and reverse play across the hours with jumps and the clock standing at the ends of
// the recording: afterwards every hour around the last selection settles (nothing deadlocked,
// no item left waiting).
TEST_F(EndToEnd, PlayBothWaysWithJumpsLeavesNothingWaiting) {
  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Open(kHour9 + kHour, CPlayerStatus::kPlay));
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::int64_t t = kHour9 + kHour;
  int step = 97;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    if (i % 40 == 0) step = -step;
    run.SetStatus(step < 0 ? CPlayerStatus::kReversePlay : CPlayerStatus::kPlay);
    t += step;
    if (t < kHour9) t = kHour9;                          // standing at the start
    if (t > kHour9 + 6 * kHour) t = kHour9 + 6 * kHour;  // and at the end
    if (i % 25 == 0) run.Jump(t);
    run.At(t);
    std::this_thread::sleep_for(20ms);
  }
  const std::int64_t last = kHour9 + 2 * kHour + 5 * 60;  // 11:05
  run.SetStatus(CPlayerStatus::kPlay);
  run.Jump(last);
  const playmodel::Tick tick = Settle(run, last, kHour9 + kHour, kHour9 + 4 * kHour);
  EXPECT_TRUE(Settled(tick, kHour9 + kHour, kHour9 + 4 * kHour)) << Show(tick);
}

}  // namespace
