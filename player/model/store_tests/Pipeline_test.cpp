// Items of an hour list through the real workers: the list getter makes them, the download
// worker runs each one's check (the record store converting MPEG-4 and H.264 recordings to
// JPEG) and the parse workers prepare their camera folders. JPEG, MPEG-4 and H.264 files end
// ready with pictures; a damaged file, a file without frames and a missing file end broken.
#include "ModelTestSupport.h"
#include "StoreTestSupport.h"
#include "model/CPlayFileDownloaderBasic.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/CPlayListGetterBasic.h"
#include "platform/image.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace modeltest;
using namespace std::chrono_literals;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo

// Feeds the getter from the test's list in place of a real hour listing, so everything after that
// step is the base class's own code. The by-reference argument stays as the caller set it.
class CListedGetter final : public CPlayListGetterBasic {
 public:
  using CPlayListGetterBasic::CPlayListGetterBasic;
  std::vector<RecordFileEntry> list;

 protected:
  std::vector<RecordFileEntry> ReadHourList(int, std::int64_t&) override { return list; }
};

TEST(Pipeline, ItemsEndReadyThroughTheRealConversionOrBroken) {
  RegisterServers();
  testzone::CScopedZone zone("Asia/Tokyo");
  storetest::WriteClientSettings({});
  // The decoders must be in place before the first conversion, since the record store keeps the
  // first model catalogue it loads.
  storetest::UseDecoderLibrary();
  const fs::path dir = Folder("pipeline");
  const recordings::CVideoClip h264 = recordings::MakeH264Clip(dir, 20, 10, 176, 144, false);
  const recordings::CVideoClip mpeg4 = recordings::MakeMpeg4Clip(dir, 20, 10, 176, 144);
  recordings::CRecording h264Recording =
      recordings::CRecording::Of(h264, u"H264", recordings::models::kH264G711, 340);
  h264Recording.audio = recordings::MakeMuLawFrames(dir, 20, 160);
  recordings::CRecording mpeg4Recording =
      recordings::CRecording::Of(mpeg4, u"Mpeg4", recordings::models::kMpeg4G711, 340);
  mpeg4Recording.audio = recordings::MakeMuLawFrames(dir, 20, 160);

  // The rows, getter.list and items share one order, so index i means the same file in all three.
  // The state is the one the item must end in; the text only labels failures.
  struct File {
    std::string what;
    fs::path path;
    int state;
  };
  std::vector<File> files = {
      {"jpeg", WriteJpegRecord("pipeline-jpeg.rec"), IPlayFileItem::kReady},
      {"h264", WriteRecord("pipeline-h264.rec", h264Recording), IPlayFileItem::kReady},
      {"mpeg4", WriteRecord("pipeline-mpeg4.rec", mpeg4Recording), IPlayFileItem::kReady},
      {"damaged", dir / "damaged.rec", IPlayFileItem::kBroken},
      {"no frames", WriteJpegRecord("pipeline-empty.rec", 340, std::vector<recordings::Bytes>{}),
       IPlayFileItem::kBroken},
      {"missing", dir / "missing.rec", IPlayFileItem::kBroken},
  };
  // Index 3 is the damaged row, so a row inserted ahead of it would send this text to another
  // file. The path of the missing row is deliberately left without a file.
  std::ofstream(files[3].path) << "not a record file at all";

  // Declared before the workers, which are given pointers to its clock and status, so that it is
  // destroyed after them.
  storetest::CFixedClock fixed(kHour10, CPlayerStatus::kPlay);
  CRangesProbe probe(1);
  CPlayFileDownloaderBasic downloader;
  CPlayFileMpeg4Parser parser;
  ASSERT_TRUE(parser.Start(&fixed.clock, &fixed.status));
  ASSERT_TRUE(downloader.Initialize(&fixed.clock, &fixed.status, nullptr));
  downloader.SetCameraCount(1);
  CListedGetter getter(&probe.ranges, &parser, nullptr, &downloader);
  // Each entry lasts 60 s and begins 120 s after the one before: i = 2 covers 240 to 300 s past
  // the hour. The sixth ends at 660 s, still within the hour.
  for (std::size_t i = 0; i < files.size(); ++i)  // a gap after each file: each is probed
    getter.list.push_back({kHour10 + std::int64_t(i) * 120, kHour10 + std::int64_t(i) * 120 + 60, 0, 0,
                           files[i].path.wstring()});

  std::vector<boost::shared_ptr<IPlayFileItem>> items;
  std::vector<CPlayMonitorFileStoreCamera::TriggerEvent> events;
  ASSERT_TRUE(getter.GetList(1, 2, items, events));
  ASSERT_EQ(items.size(), files.size());
  // Broken settles an item at once. Ready does not: the wait goes on until the item's drawer is a
  // CPlayFileItemDrawBasic as well.
  auto settled = [&](std::size_t i) {
    auto* item = static_cast<CPlayFileItemBasic*>(items[i].get());
    return item->GetState() == IPlayFileItem::kBroken ||
           (item->GetState() == IPlayFileItem::kReady &&
            dynamic_cast<CPlayFileItemDrawBasic*>(item->GetDrawer().get()) != nullptr);
  };
  // Waits at most 1200 times 50 ms, which is 60 s. Running out of time does not fail here; the
  // checks below then name each unsettled file and its state.
  for (int wait = 0; wait < 1200; ++wait) {
    bool all = true;
    for (std::size_t i = 0; i < items.size(); ++i) all = all && settled(i);
    if (all && downloader.GetQueuedCount() == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto* item = static_cast<CPlayFileItemBasic*>(items[i].get());
    EXPECT_TRUE(settled(i)) << files[i].what << " still in state " << item->GetState();
    EXPECT_EQ(item->GetState(), files[i].state) << files[i].what;
    EXPECT_TRUE(item->IsReady()) << files[i].what << ": a picture or the broken placard";
    if (files[i].state != IPlayFileItem::kReady) continue;
    platform::CImage target;
    // Ten seconds into a 60 s item lies inside its span. The state is read again afterwards to
    // catch an item that turns broken while preparing the picture.
    EXPECT_TRUE(item->PrepareImage(&target, int(item->GetBeginTime()) + 10, 0, nullptr)) << files[i].what;
    EXPECT_FALSE(target.IsNull()) << files[i].what;
    EXPECT_EQ(item->GetState(), IPlayFileItem::kReady) << files[i].what;
    EXPECT_TRUE(probe.Span(item->GetBeginTime(), item->GetEndTime())) << files[i].what << ": span reported";
  }
  EXPECT_TRUE(fs::is_directory(parser.GetWorkingFolder() / "1")) << "the parse jobs made the camera folder";
  items.clear();  // each item leaves the queues before it goes
  EXPECT_EQ(downloader.GetQueuedCount(), 0u);
}

}  // namespace
