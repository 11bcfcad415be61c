// The caption burn-in: every frame goes to the writer as a BMP 30 pixels higher than the
// recorded picture, the picture unchanged below a black band that carries the camera name and
// the time in white. The job runs on a worker thread of its own, as in the progress window.
#include "ExportJobSupport.h"
#include "jpeg/JpegDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace exporttest;

constexpr std::int64_t kBase = 1704081600;
constexpr int kWidth = 320, kHeight = 240;

bool White(platform::COLORREF c) {
  return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) > 200;
}

TEST(AviCaption, FramesCarryABandWithTheCaption) {
  RegisterRecordStore();
  const recordings::CVideoClip clip = recordings::MakeJpegClip(Folder("clip"), 3, kWidth, kHeight);
  const fs::path rec = WriteJpegRecord(Folder("records") / "caption.rec", clip.frames, kWidth, kHeight);
  const fs::path avi = Folder("out") / "caption.avi";
  CWriterLog log;
  CAviFileCreater job(LoggingFactory(log));
  job.SetExport({Entry(kBase, kBase + 1, rec)}, kBase, kBase + 10, L"Cam 1");
  job.SetChoice(platform::Utf8ToWide(avi.string()), CAviFileWrapper::CODEC_TYPE_MJPEG, true);
  EXPECT_TRUE(job.GetEmbedCaption());
  CCountingProgress progress;
  platform::CEvent cancel(true, false);
  int result = -1;
  std::thread worker([&] { result = job.Run(&progress, &cancel); });
  worker.join();
  ASSERT_EQ(result, 1);

  ASSERT_EQ(log.frames.size(), 3u);
  for (std::size_t k = 0; k < log.frames.size(); ++k) {
    SCOPED_TRACE(k);
    const CWriterLog::Frame& frame = log.frames[k];
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight + 30);
    EXPECT_EQ(frame.bits, 24);
    platform::CImage composed;
    ASSERT_TRUE(platform::LoadBitmapFile(frame.bytes.data(), frame.bytes.size(), composed));
    ASSERT_EQ(composed.GetHeight(), kHeight + 30);

    // The band: black around the two texts, white inside them.
    bool nameDrawn = false, timeDrawn = false;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const platform::COLORREF c = composed.GetPixel(x, y);
        const bool nameBox = x >= 5 && x < 100 && y >= 5;
        const bool timeBox = x >= kWidth - 150 && y >= 15;
        if (nameBox) nameDrawn = nameDrawn || White(c);
        else if (timeBox) timeDrawn = timeDrawn || White(c);
        else ASSERT_EQ(c, 0u) << x << "," << y;
      }
    EXPECT_TRUE(nameDrawn);
    EXPECT_TRUE(timeDrawn);

    // Below the band the recorded picture, unchanged (the time text may reach 5 rows into it).
    MyCamera::CJpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(nullptr, clip.frames[k].data(), clip.frames[k].size()));
    const platform::CImage& source = decoder.GetPicture();
    for (int y = 0; y < kHeight; ++y) {
      const int width = y < 5 ? kWidth - 150 : kWidth;
      ASSERT_EQ(std::memcmp(composed.GetPixelAddress(0, y + 30), source.GetPixelAddress(0, y), std::size_t(width) * 3), 0)
          << "row " << y;
    }
  }
  const CProbe probe = Probe(avi);
  EXPECT_EQ(probe.codec, "mjpeg");
  EXPECT_EQ(probe.width, kWidth);
  EXPECT_EQ(probe.height, kHeight + 30);
  EXPECT_EQ(probe.frames, 3);
}

}  // namespace
