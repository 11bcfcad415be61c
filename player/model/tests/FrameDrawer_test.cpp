// The frame drawer on real record files: frame indices of play times, one fetch per frame,
// pictures equal to djpeg's decode of the stored JPEG frames, H.264 recordings converted by
// the record store's real decode, invalid files, damaged frames, the raw-data cache, and
// ReleaseResources from the view while a worker draws and swaps drawers.
#include "ModelTestSupport.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/StateDrawers.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace modeltest;
using recordings::Bytes;

constexpr std::int64_t kBegin = 1704848400;  // 2024-01-10 10:00 in Tokyo
// The ten frames of the JPEG records share 60 seconds, six seconds each. The play times in the
// tests below are built on that step.
constexpr std::int64_t kEnd = kBegin + 60;

// djpeg's decode of a JPEG as a Windows bitmap: bottom-up BGR rows padded to 4 bytes, the
// layout of the drawer's pictures.
Bytes DjpegBitmapPixels(const Bytes& jpeg, int* width, int* height) {
  // Both file names are fixed and overwritten by each call, so calls must not overlap. The djpeg
  // program has to be found on the path.
  const fs::path input = Folder("djpeg") / "frame.jpg";
  const fs::path output = Folder("djpeg") / "frame.bmp";
  recordings::WriteFile(input, jpeg);
  const std::string command = "djpeg -bmp -outfile '" + output.string() + "' '" + input.string() + "'";
  // An empty result leaves width and height as the caller set them. The caller's size comparison
  // then fails, so a missing djpeg does not pass as equal pictures.
  if (std::system(command.c_str()) != 0) return {};
  const Bytes bmp = recordings::ReadFile(output);
  // 54 bytes are the 14-byte file header and the 40-byte info header of a bitmap. All fields read
  // below lie inside them.
  if (bmp.size() < 54) return {};
  // Bitmap fields are little-endian: the bytes 40 01 00 00 (hex) give 320. Each byte is widened to
  // unsigned before the shift, so a high top byte cannot overflow a signed int.
  auto u32 = [&](std::size_t at) { return std::uint32_t(bmp[at]) | std::uint32_t(bmp[at + 1]) << 8 | std::uint32_t(bmp[at + 2]) << 16 | std::uint32_t(bmp[at + 3]) << 24; };
  *width = int(u32(18));
  *height = int(u32(22));
  // The field at offset 10 says where the pixels begin, so a header longer than 54 bytes is
  // skipped correctly too.
  return Bytes(bmp.begin() + std::ptrdiff_t(u32(10)), bmp.end());
}

// Copies row by row through GetPixelAddress and scanLine, because the two images may differ in row
// order and padding. Blue and red change places on the way: the bytes 1, 2, 3 become 3, 2, 1.
QImage ToQImage(const platform::CImage& image) {
  QImage out(image.GetWidth(), image.GetHeight(), QImage::Format_RGB888);
  for (int y = 0; y < image.GetHeight(); ++y) {
    const std::uint8_t* bgr = image.GetPixelAddress(0, y);
    std::uint8_t* rgb = out.scanLine(y);
    for (int x = 0; x < image.GetWidth(); ++x) {
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
  }
  return out;
}

// Whether some descriptor of this process has the file open.
bool IsOpenHere(const fs::path& path) {
  // The links under /proc/self/fd hold absolute resolved paths, so the path is resolved before
  // comparing. The weak form also accepts a file that does not exist, which the missing-file case
  // needs.
  const fs::path target = fs::weakly_canonical(path);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    // A descriptor may be closed between listing and reading. The error then yields an empty path,
    // which does not match, and the search goes on.
    std::error_code link;
    if (fs::read_symlink(entry.path(), link) == target) return true;
  }
  return false;
}

class FrameDrawerTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }
};

// The index is the time since the begin divided by six seconds and cut: 5.999 s is still frame 0,
// 6 s is frame 1, 59.9 s is frame 9. 60 s would give 10 and is held at 9, and times before the
// begin give 0.
TEST_F(FrameDrawerTest, FrameIndexOfPlayTimes) {
  CPlayFileItemDrawBasic drawer(WriteJpegRecord("ten-frames.rec").wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  ASSERT_EQ(drawer.GetFrameCount(), 10);
  struct {
    std::int64_t seconds;
    int microseconds;
    int frame;
  } const cases[] = {
      {kBegin - 5, 0, 0},       {kBegin, 0, 0},       {kBegin + 5, 999000, 0}, {kBegin + 6, 0, 1},
      {kBegin + 59, 900000, 9}, {kBegin + 60, 0, 9},  {kBegin + 3600, 0, 9},   {kBegin + 30, 1, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drawer.FrameIndex(int(c.seconds), c.microseconds), c.frame) << c.seconds - kBegin << " s " << c.microseconds;
}

TEST_F(FrameDrawerTest, PicturesEqualDjpegsDecodeOfTheFrame) {
  const recordings::CVideoClip& clip = JpegClip();
  // The same frames are stored in both record versions and must give the same pixels.
  for (const int version : {224, 340}) {
    SCOPED_TRACE(version);
    CPlayFileItemDrawBasic drawer(WriteJpegRecord("djpeg-" + std::to_string(version) + ".rec", version).wstring(),
                                  kBegin, kEnd);
    ASSERT_TRUE(drawer.IsValid());
    platform::CImage target;
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      // Three seconds into each frame is its middle: for i = 4 the time is 27 s, and 27 / 6 = 4.5
      // gives frame 4. No rounding at a frame border can pick a neighbour.
      ASSERT_TRUE(drawer.PrepareImage(&target, int(kBegin + 6 * i + 3), 0, nullptr));
      int width = 0, height = 0;
      const Bytes expected = DjpegBitmapPixels(clip.frames[std::size_t(i)], &width, &height);
      ASSERT_EQ(target.GetWidth(), width);
      ASSERT_EQ(target.GetHeight(), height);
      ASSERT_FALSE(target.IsTopDown());
      // Must be fatal, since memcmp reads expected.size() bytes from both buffers.
      ASSERT_EQ(target.GetBufferSize(), expected.size());
      EXPECT_EQ(std::memcmp(target.GetBuffer(), expected.data(), expected.size()), 0);
      if (version == 340 && i == 4) SaveArtifact(ToQImage(target), "frame-4-of-10");
    }
  }
}

// The steps build on each other and the fetch counts add up, so their order matters. Seconds 1 and
// 5 are in frame 0, seconds 6 and 7 in frame 1.
TEST_F(FrameDrawerTest, OneFetchPerFrameIndex) {
  CPlayFileItemDrawBasic drawer(WriteJpegRecord("fetches.rec").wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  platform::CImage target;
  // Each step first runs its own action, which reaches the drawer and the target by reference. The
  // last one shows that the kept frame counts only while the target still holds its bitmap.
  struct {
    const char* step;
    std::function<void()> before;
    std::int64_t seconds;
    int fetches;
  } const steps[] = {
      {"first picture", [] {}, kBegin + 1, 1},
      {"same frame", [] {}, kBegin + 5, 1},
      {"next frame", [] {}, kBegin + 6, 2},
      {"after ReleaseResources", [&] { drawer.ReleaseResources(); }, kBegin + 6, 3},
      {"same frame again", [] {}, kBegin + 7, 3},
      {"target lost its bitmap", [&] { target.Destroy(); }, kBegin + 7, 4},
  };
  for (const auto& s : steps) {
    s.before();
    EXPECT_TRUE(drawer.PrepareImage(&target, int(s.seconds), 0, nullptr)) << s.step;
    EXPECT_FALSE(target.IsNull()) << s.step;
    EXPECT_EQ(drawer.GetFetchCount(), s.fetches) << s.step;
  }
}

TEST_F(FrameDrawerTest, H264RecordingPassesThroughTheRealDecode) {
  // Declared before the drawer, so the library folder exists until the drawer is gone.
  const recordings::CCoreLibraryFolder library(Folder("kestralib") / "KestraLib", {"DecodeH264", "SoundG711"},
                                               {recordings::models::All()[0]});
  constexpr int kFrames = 30, kWidth = 320, kHeight = 240;
  const recordings::CVideoClip clip = recordings::MakeH264Clip(Folder("h264"), kFrames, 10, kWidth, kHeight);
  recordings::CRecording r = recordings::CRecording::Of(clip, u"H264", recordings::models::kH264G711, 340);
  r.audio = recordings::MakeMuLawFrames(Folder("h264"), kFrames, 160);
  const fs::path path = WriteRecord("h264.rec", r);

  CPlayFileItemDrawBasic drawer(path.wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  ASSERT_EQ(drawer.GetFrameCount(), kFrames);
  platform::CImage target;
  Bytes picture(std::size_t(kWidth) * kHeight * 3);
  for (int i = 0; i < kFrames; ++i) {
    // 30 frames over 60 seconds are two seconds each, and the extra second aims at the middle of
    // frame i.
    ASSERT_TRUE(drawer.PrepareImage(&target, int(kBegin + 2 * i + 1), 0, nullptr)) << i;
    ASSERT_EQ(target.GetWidth(), kWidth);
    ASSERT_EQ(target.GetHeight(), kHeight);
    // The rows are gathered from the top without padding, 320 * 3 = 960 bytes each, into one block
    // that can be compared with the clip's picture.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(picture.data() + std::size_t(y) * kWidth * 3, target.GetPixelAddress(0, y), std::size_t(kWidth) * 3);
    // H.264 loses detail, so a signal-to-noise limit is used where the JPEG test can ask for equal
    // bytes.
    EXPECT_GE(recordings::Psnr(picture.data(), clip.Picture(std::size_t(i)), picture.size()), 35.0) << "frame " << i;
  }

  // The raw bytes: read once into one buffer, which outlives the drawer for its holders.
  void* data = nullptr;
  int size = 0;
  boost::shared_ptr<const CPlayRawData> holder;
  drawer.GetRawData(&data, &size, &holder);
  ASSERT_NE(data, nullptr);
  ASSERT_GT(size, 0);
  ASSERT_TRUE(holder);
  const Bytes copy(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  drawer.ReleaseResources();
  void* again = nullptr;
  int againSize = 0;
  // The same address after ReleaseResources shows that releasing drops the picture but not the raw
  // bytes. A caller that wants no share may pass null for the holder.
  drawer.GetRawData(&again, &againSize, nullptr);
  EXPECT_EQ(again, data) << "read a second time";
  EXPECT_EQ(againSize, size);
}

TEST_F(FrameDrawerTest, RawBytesStayValidWhileAHolderLives) {
  const recordings::CCoreLibraryFolder library(Folder("kestralib-raw") / "KestraLib", {"DecodeH264", "SoundG711"},
                                               {recordings::models::All()[0]});
  const recordings::CVideoClip clip = recordings::MakeH264Clip(Folder("h264-raw"), 5, 5, 160, 120, false);
  recordings::CRecording r = recordings::CRecording::Of(clip, u"H264", recordings::models::kH264G711, 340);
  r.audio = recordings::MakeMuLawFrames(Folder("h264-raw"), 5, 160);
  const fs::path path = WriteRecord("h264-raw.rec", r);
  // Declared outside the block so that it outlives the drawer. It then has the bytes to itself, as
  // a player still using them would.
  boost::shared_ptr<const CPlayRawData> holder;
  Bytes copy;
  {
    CPlayFileItemDrawBasic drawer(path.wstring(), kBegin, kEnd);
    ASSERT_TRUE(drawer.IsValid());
    void* data = nullptr;
    int size = 0;
    drawer.GetRawData(&data, &size, &holder);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->Data(), data);
    // The reference copy is taken while the drawer lives; comparing the holder's bytes with
    // themselves later would prove nothing.
    copy.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  }
  // Fatal, because memcmp below reads copy.size() bytes from the holder's buffer.
  ASSERT_EQ(holder->Size(), int(copy.size()));
  EXPECT_EQ(std::memcmp(holder->Data(), copy.data(), copy.size()), 0);
}

TEST_F(FrameDrawerTest, RawDataOfAFileWithoutTheBytesLeavesTheOutputs) {
  // A motion-JPEG recording has no decoded audio file to hand out.
  CPlayFileItemDrawBasic drawer(WriteJpegRecord("raw-none.rec").wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  // Its address is a value the drawer could not hand out, so finding it again shows that the
  // output was not touched.
  int sentinel = 0;
  void* data = &sentinel;
  int size = 123;
  boost::shared_ptr<const CPlayRawData> holder;
  drawer.GetRawData(&data, &size, &holder);
  EXPECT_EQ(data, &sentinel);
  EXPECT_EQ(size, 123);
  EXPECT_FALSE(holder);
}

// An invalid drawer can still be constructed; the error comes as a thrown text when a picture is
// asked for. The record without frames matters most for the open-file check, as it is a real
// record.
TEST_F(FrameDrawerTest, FilesWithoutAFrameAreInvalidAndLeftClosed) {
  const fs::path garbage = Folder("records") / "not-a-record.rec";
  recordings::WriteFile(garbage, Bytes(2048, 0xA5));
  struct {
    const char* name;
    fs::path path;
  } const cases[] = {
      {"no frames", WriteJpegRecord("no-frames.rec", 340, std::vector<Bytes>{})},
      {"missing", Folder("records") / "missing.rec"},
      {"not a record file", garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayFileItemDrawBasic drawer(c.path.wstring(), kBegin, kEnd);
    EXPECT_FALSE(drawer.IsValid());
    EXPECT_FALSE(IsOpenHere(c.path));
    platform::CImage target;
    EXPECT_THROW(drawer.PrepareImage(&target, int(kBegin), 0, nullptr), const wchar_t*);
  }
}

TEST_F(FrameDrawerTest, DamagedFramesThrowAndTurnTheItemBroken) {
  const recordings::CVideoClip& clip = JpegClip();
  std::vector<Bytes> frames = clip.frames;
  frames[3] = Bytes(3000, 0x42);                                                  // garbage
  // The first half of a real JPEG starts like a good picture and ends early. A decoder may deliver
  // part of it, and that part must count as a failure too.
  frames[5] = Bytes(clip.frames[5].begin(), clip.frames[5].begin() + std::ptrdiff_t(clip.frames[5].size() / 2));  // cut
  const fs::path path = WriteJpegRecord("damaged.rec", 340, frames);

  for (const int damaged : {3, 5}) {
    SCOPED_TRACE(damaged);
    CPlayFileItemDrawBasic drawer(path.wstring(), kBegin, kEnd);
    ASSERT_TRUE(drawer.IsValid());
    platform::CImage target;
    // The frame before the damaged one fills the target first: second 12 is frame 2 for damaged
    // frame 3. An empty target afterwards then means that the failed draw cleared it.
    ASSERT_TRUE(drawer.PrepareImage(&target, int(kBegin + 6 * (damaged - 1)), 0, nullptr));
    try {
      drawer.PrepareImage(&target, int(kBegin + 6 * damaged), 0, nullptr);
      ADD_FAILURE() << "no throw";
    } catch (const wchar_t* text) {
      EXPECT_STREQ(text, kImageParseFailed);
    }
    EXPECT_TRUE(target.IsNull()) << "a part of the damaged picture was kept";
  }

  CRangesProbe probe(1);
  CDownloadStandIn downloader;
  CParserStandIn parser;
  CPlayFileItemBasic item(&probe.ranges, 1, kBegin, kEnd, path.wstring(), &parser, &downloader);
  // The check passes because it counts frames and does not decode them, so the item is ready in
  // spite of the damage.
  item.SetState(IPlayFileItem::kDownloaded);
  ASSERT_EQ(item.GetState(), IPlayFileItem::kReady);
  platform::CImage target;
  // Second 18 is frame 3, the garbage one. The drawer's throw does not reach the caller: the item
  // turns broken and answers true.
  EXPECT_TRUE(item.PrepareImage(&target, int(kBegin + 18), 0, nullptr));
  EXPECT_EQ(item.GetState(), IPlayFileItem::kBroken);
  EXPECT_NE(dynamic_cast<CPlayDrawerBroken*>(item.GetDrawer().get()), nullptr);
  // This call goes to the broken drawer, which also answers true and leaves no bitmap.
  EXPECT_TRUE(item.PrepareImage(&target, int(kBegin + 18), 0, nullptr));
  EXPECT_TRUE(target.IsNull());
  const CInk ink = InkOf(RenderPlacard(item, 600, 400));
  EXPECT_FALSE(ink.box.isEmpty()) << "the broken placard shows";
}

TEST_F(FrameDrawerTest, ReleaseResourcesFromTheViewWhileAWorkerDrawsAndSwapsDrawers) {
  CRangesProbe probe(1);
  CDownloadStandIn downloader;
  CParserStandIn parser;
  CPlayFileItemBasic item(&probe.ranges, 1, kBegin, kEnd, WriteJpegRecord("race.rec").wstring(), &parser, &downloader);
  // Each check runs on a download worker of its own: the record store roots the work folders
  // of its readers per creating thread, and a reader destroyed on the view's thread removes
  // an empty root that another reader of the same thread may be entering.
  const auto check = [&item] { std::thread([&item] { item.SetState(IPlayFileItem::kDownloaded); }).join(); };
  check();
  // The last fatal check before the view thread starts. Returning early while that thread is
  // joinable would end the program in its destructor, so the loop below uses EXPECT.
  ASSERT_EQ(item.GetState(), IPlayFileItem::kReady);
  // Read by the view thread and written by this one without a lock, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread view([&] {
    while (!done) item.ReleaseResources();
  });
  platform::CImage target;
  for (int round = 0; round < 3; ++round) {
    // Each frame is asked for while the view may release the picture at any moment. The target
    // belongs to this thread alone, so the contest is over the item and its drawer.
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(item.PrepareImage(&target, int(kBegin + 6 * i), 0, nullptr));
      void* data = nullptr;
      int size = 0;
      item.GetRawData(&data, &size, nullptr);
    }
    // A worker's state change replaces the drawer the view may be releasing (the view may
    // then hold its last share).
    item.SetState(IPlayFileItem::kBroken);
    check();
    EXPECT_EQ(item.GetState(), IPlayFileItem::kReady) << round;
  }
  // Has to come before join, as the view thread loops until it sees the flag.
  done = true;
  view.join();
  EXPECT_EQ(item.GetState(), IPlayFileItem::kReady);
  // The target still holds the last frame drawn. The switch to broken and back replaced the
  // drawers but made no PrepareImage call that could clear it.
  EXPECT_FALSE(target.IsNull());
}

}  // namespace
