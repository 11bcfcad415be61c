// The generated recording tree of the end-to-end tests and soak: six hours of ten-minute JPEG,
// MPEG-4 and H.264 recordings (one damaged file) of camera 1, with the state each file's item
// must end in, and a bounded wait for the items of a span of hours to settle.
#pragma once

#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "playmodel/PlayModelRun.h"
#include "recordtree/RecordTree.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

namespace endtoend {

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

}  // namespace endtoend
