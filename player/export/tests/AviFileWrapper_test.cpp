// The AVI writer over libavformat, checked with ffprobe and ffmpeg: JPEG frames stored as they
// stand, BMP frames encoded, the frame rate from the totals, one file ended before the next,
// and the failure ids.
#include "ExportTestSupport.h"
#include "platform/bitmap_file.h"
#include "export/CAviFileWrapper.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

namespace {

using namespace exporttest;

constexpr int kMjpeg = CAviFileWrapper::CODEC_TYPE_MJPEG;

const recordings::CVideoClip& Clip() {
  static const recordings::CVideoClip clip = recordings::MakeJpegClip(Folder("clip"), 12, 176, 144);
  return clip;
}

std::wstring Wide(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

void AppendAll(CAviFileWrapper& writer, const std::vector<Bytes>& frames, int width, int height) {
  for (const Bytes& f : frames) ASSERT_EQ(writer.AppendFrame(width, height, f.data(), f.size(), 24), 0);
}

TEST(AviFileWrapper, JpegFramesAreStoredAsTheyStand) {
  const fs::path avi = Folder("avi") / "copy.avi";
  {
    CAviFileWrapper writer;
    ASSERT_TRUE(writer.Initialize(Wide(avi), kMjpeg, 12, 3));
    AppendAll(writer, Clip().frames, 176, 144);
  }  // the destructor ends the file
  const CProbe probe = Probe(avi);
  EXPECT_EQ(probe.codec, "mjpeg");
  EXPECT_EQ(probe.width, 176);
  EXPECT_EQ(probe.height, 144);
  EXPECT_EQ(probe.frames, 12);
  EXPECT_EQ(probe.rate, "4/1");
  EXPECT_EQ(PacketMd5s(avi), Md5sums(Clip().frames));
}

TEST(AviFileWrapper, FrameRateComesFromTheTotals) {
  struct Case {
    int frames, seconds;
    const char* rate;
  } cases[] = {{236, 59, "4/1"}, {25, 1, "25/1"}, {900, 900, "1/1"}, {10, 3, "10/3"}, {0, 0, "1/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames in " + std::to_string(c.seconds) + " s");
    const fs::path avi = Folder("avi") / "rate.avi";
    {
      CAviFileWrapper writer;
      ASSERT_TRUE(writer.Initialize(Wide(avi), kMjpeg, c.frames, c.seconds));
      AppendAll(writer, {Clip().frames[0], Clip().frames[1]}, 176, 144);
    }
    EXPECT_EQ(Probe(avi).rate, c.rate);
  }
}

// A 24-bit BMP frame is encoded as JPEG: the stored picture is the BMP's, within 35 dB.
TEST(AviFileWrapper, BmpFramesAreEncodedAsJpeg) {
  recordings::CBgrPicture source;
  ASSERT_TRUE(recordings::DecodeJpeg(Clip().frames[3], source));
  platform::CImage picture;
  ASSERT_TRUE(picture.Create(source.width, source.height, 24));
  for (int y = 0; y < source.height; ++y)
    std::memcpy(picture.GetPixelAddress(0, y), source.bgr.data() + std::size_t(y) * source.width * 3,
                std::size_t(source.width) * 3);
  Bytes bmp;
  ASSERT_TRUE(platform::SaveBitmapFile(picture, bmp));
  const fs::path avi = Folder("avi") / "bmp.avi";
  {
    CAviFileWrapper writer;
    ASSERT_TRUE(writer.Initialize(Wide(avi), kMjpeg, 1, 1));
    ASSERT_EQ(writer.AppendFrame(176, 144, bmp.data(), bmp.size(), 24), 0);
  }
  const CProbe probe = Probe(avi);
  EXPECT_EQ(probe.codec, "mjpeg");
  EXPECT_EQ(probe.frames, 1);
  const Bytes decoded = DecodedPictures(avi);
  ASSERT_EQ(decoded.size(), source.bgr.size());
  EXPECT_GE(recordings::Psnr(decoded.data(), source.bgr.data(), decoded.size()), 35.0);
}

TEST(AviFileWrapper, InitializeEndsTheOpenFileFirst) {
  const fs::path first = Folder("avi") / "first.avi", second = Folder("avi") / "second.avi";
  CAviFileWrapper writer;
  ASSERT_TRUE(writer.Initialize(Wide(first), kMjpeg, 12, 1));
  AppendAll(writer, {Clip().frames.begin(), Clip().frames.begin() + 5}, 176, 144);
  ASSERT_TRUE(writer.Initialize(Wide(second), kMjpeg, 12, 1));
  AppendAll(writer, {Clip().frames.begin() + 5, Clip().frames.end()}, 176, 144);
  // The first is complete while the writer still writes the second.
  EXPECT_EQ(Probe(first).frames, 5);
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Probe(second).frames, 7);
  EXPECT_EQ(PacketMd5s(second), Md5sums({Clip().frames.begin() + 5, Clip().frames.end()}));
}

TEST(AviFileWrapper, OnlyMotionJpegIsOffered) {
  CAviFileWrapper writer;
  EXPECT_TRUE(writer.IsEnableCodec(6));
  for (int other : {-1, 0, 1, 5, 7, 100}) EXPECT_FALSE(writer.IsEnableCodec(other)) << other;
  EXPECT_FALSE(writer.Initialize(Wide(Folder("avi") / "other.avi"), 5, 1, 1));
  EXPECT_EQ(writer.AppendFrame(176, 144, Clip().frames[0].data(), Clip().frames[0].size(), 24), -1);
  EXPECT_EQ(writer.GetLastErrorId(), CAviFileWrapper::kErrorStream);
}

TEST(AviFileWrapper, FailuresHaveTheirIds) {
  const Bytes& jpeg = Clip().frames[0];
  {
    SCOPED_TRACE("no file started");
    CAviFileWrapper writer;
    EXPECT_EQ(writer.AppendFrame(176, 144, jpeg.data(), jpeg.size(), 24), -1);
    EXPECT_EQ(writer.GetLastErrorId(), CAviFileWrapper::kErrorStream);
  }
  {
    // (a folder that is not there: the tests may run as root, whom modes do not stop)
    SCOPED_TRACE("file cannot be created");
    const fs::path missing = Folder("avi") / "no such folder" / "out.avi";
    CAviFileWrapper writer;
    EXPECT_FALSE(writer.Initialize(Wide(missing), kMjpeg, 1, 1));
    EXPECT_EQ(writer.AppendFrame(176, 144, jpeg.data(), jpeg.size(), 24), -1);
    EXPECT_EQ(writer.GetLastErrorId(), CAviFileWrapper::kErrorCreateFile);
  }
  struct Case {
    const char* name;
    Bytes frame;
  } bad[] = {
      {"empty", {}},
      {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
      {"BMP header only", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    CAviFileWrapper writer;
    ASSERT_TRUE(writer.Initialize(Wide(Folder("avi") / "bad.avi"), kMjpeg, 1, 1));
    EXPECT_EQ(writer.AppendFrame(176, 144, c.frame.data(), c.frame.size(), 24), -1);
    EXPECT_EQ(writer.GetLastErrorId(), CAviFileWrapper::kErrorFrame);
    // The file goes on with the next good frame.
    EXPECT_EQ(writer.AppendFrame(176, 144, jpeg.data(), jpeg.size(), 24), 0);
  }
}

// A write that the system refuses (here: beyond the process's file-size limit, as on a full
// disk) fails the frame with id 101.
TEST(AviFileWrapper, RefusedWriteIsError101) {
  const std::vector<Bytes>& frames = Clip().frames;  // made before the limit
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::int32_t status = 0;
  int id = 0;
  {
    CAviFileWrapper writer;
    ASSERT_TRUE(writer.Initialize(Wide(Folder("avi") / "full.avi"), kMjpeg, 100, 10));
    for (int k = 0; k < 200 && status == 0; ++k) {
      const Bytes& f = frames[std::size_t(k) % frames.size()];
      status = writer.AppendFrame(176, 144, f.data(), f.size(), 24);
    }
    id = writer.GetLastErrorId();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(id, CAviFileWrapper::kErrorWrite);
}

// A file whose index cannot be written (the limit lies one byte short of the whole file) is
// removed when the next file starts, and the next frame reports the failure.
TEST(AviFileWrapper, FileThatCannotBeEndedIsRemoved) {
  const std::vector<Bytes>& frames = Clip().frames;
  const fs::path whole = Folder("avi") / "whole.avi", cut = Folder("avi") / "cut.avi", next = Folder("avi") / "next.avi";
  {
    CAviFileWrapper writer;
    ASSERT_TRUE(writer.Initialize(Wide(whole), kMjpeg, 12, 1));
    AppendAll(writer, frames, 176, 144);
  }
  const auto size = fs::file_size(whole);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = size - 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::vector<std::int32_t> statuses;
  bool started = false;
  int id = 0;
  {
    CAviFileWrapper writer;
    if (writer.Initialize(Wide(cut), kMjpeg, 12, 1)) {
      for (const Bytes& f : frames) statuses.push_back(writer.AppendFrame(176, 144, f.data(), f.size(), 24));
      started = writer.Initialize(Wide(next), kMjpeg, 12, 1);
      statuses.push_back(writer.AppendFrame(176, 144, frames[0].data(), frames[0].size(), 24));
      id = writer.GetLastErrorId();
    }
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(statuses.size(), frames.size() + 1);
  for (std::size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(statuses[k], 0) << k;
  EXPECT_TRUE(started);
  EXPECT_EQ(statuses.back(), -1);
  EXPECT_EQ(id, CAviFileWrapper::kErrorWrite);
  EXPECT_FALSE(fs::exists(cut));
}

}  // namespace
