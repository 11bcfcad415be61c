/*
 * Gives the player tests a process-wide setup, one generated recording, and tools to measure
 * pictures against outside decoders. RegisterServers and Recording do their work on the first call
 * and keep the result in function statics, so every later caller shares it. Djpeg and Psnr run
 * command-line programs through the shell and exchange pictures as files, while Nearest computes
 * its reference picture in memory.
 */
#include "PlayerTestSupport.h"

#include "platform/com.h"
#include "recordtree/RecordTree.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace playertest {

void RegisterServers() {
  static const bool registered = [] {
    const fs::path out = KESTRA_OUT_DIR;
    return platform::ComRegisterModule(KESTRA_RECORDSTORE_MODULE) == S_OK &&
           platform::ComRegisterModule(out / "UiResources.so") == S_OK;
  }();
  // A failed assertion returns from this function only: the library below is then not created and
  // the caller carries on. The static keeps the first result, so later calls fail again without
  // retrying.
  ASSERT_TRUE(registered);
  static const recordings::CCoreLibraryFolder library(Folder("decoders") / "KestraLib", {"DecodeH264", "SoundG711"},
                                                      {recordings::models::All()[0]});
  (void)library;
}

fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(std::getenv("HOME")) / name;
  fs::create_directories(dir);
  return dir;
}

void SaveArtifact(const QImage& image, const std::string& name) {
  const fs::path dir = KESTRA_ARTIFACTS_DIR;
  std::error_code ec;
  fs::create_directories(dir, ec);
  image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

// Counts files from 10:00 by time, so the gap does not shift the pattern: 10:33 gives 1980 / 60 =
// 33 and 33 % 6 = 3, an H.264 file, while 10:32 leaves 2.
bool IsH264File(std::int64_t begin) { return ((begin - kHour10) / kFileSeconds) % 6 == 3; }

const CRecordingFolder& Recording() {
  static const CRecordingFolder folder = [] {
    // Stays in force until the lambda returns, covering both the building of the tree and the
    // FileName calls below.
    testzone::CScopedZone zone("Asia/Tokyo");
    CRecordingFolder made;
    made.root = Folder("player-recording");
    const fs::path clips = Folder("player-clips");
    made.jpeg = recordings::MakeJpegClip(clips, 10, 320, 240);
    const recordings::CVideoClip h264 = recordings::MakeH264Clip(clips, 10, 5, 320, 240, false);
    auto named = [](recordings::CRecording r) {
      r.info.type = u"BSIC";
      r.info.cameraName = u"cam1";
      return r;
    };
    const recordings::CRecording jpeg = named(recordings::CRecording::Of(made.jpeg, u"JPEG", 0, 340));
    recordings::CRecording video = named(recordings::CRecording::Of(h264, u"H264", recordings::models::kH264G711, 340));
    video.audio = recordings::MakeMuLawFrames(clips, 10, 160);

    recordtree::CameraSpec camera;
    camera.folder = "cam1";
    camera.storedName = u"cam1";
    camera.AddRecording(kHour10, kGapBegin, kFileSeconds);
    camera.AddRecording(kGapEnd, kHour11, kFileSeconds);
    recordtree::FileSpec damaged;
    damaged.begin = kBrokenFile;
    damaged.end = kBrokenFile + kFileSeconds;
    damaged.readable = false;
    camera.AddFile(damaged);
    recordtree::CRecordTree tree(made.root);
    tree.Add(camera);
    // The generator's files hold no frames: each gets a recording of its kind.
    for (const recordtree::LeafSpec& leaf : camera.leaves) {
      for (const recordtree::FileSpec& file : leaf.files) {
        if (!file.readable) continue;  // stays damaged
        const fs::path path = made.root / camera.folder / leaf.path / recordtree::CRecordTree::FileName(file);
        fs::remove(path);
        // ADD_FAILURE lets the loop go on to the next file; a fatal assertion would not compile in
        // a lambda that returns a value.
        if (recordings::WriteRecording(path, IsH264File(file.begin) ? video : jpeg) != S_OK) {
          ADD_FAILURE() << "cannot write " << path;
        }
      }
    }
    return made;
  }();
  return folder;
}

QImage Djpeg(const recordings::Bytes& jpeg, const fs::path& folder) {
  const fs::path in = folder / "frame.jpg", out = folder / "frame.ppm";
  // The temporary stream closes at the end of this statement, so the JPEG is complete on disk
  // before djpeg opens it. The fixed names mean each call overwrites the last one's files in that
  // folder.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  const std::string command = "djpeg -ppm -outfile '" + out.string() + "' '" + in.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
}

// The 64-bit product is divided last and rounds down, so the index stays inside the source: 320
// columns to 100 take column 99 from 99 * 320 / 100 = 316.
QImage Nearest(const QImage& source, int w, int h) {
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.setPixel(x, y,
                   source.pixel(int(std::int64_t(x) * source.width() / w), int(std::int64_t(y) * source.height() / h)));
  return out;
}

double Psnr(const fs::path& a, const fs::path& b) {
  // compare prints the metric on stderr, hence the redirect into the pipe; null: discards the
  // difference picture.
  const std::string command = "compare -metric PSNR '" + a.string() + "' '" + b.string() + "' null: 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char text[256] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  pclose(pipe);
  if (!read) return -1;
  const std::string value(text);
  if (value.rfind("inf", 0) == 0) return 1000;
  return std::atof(text);
}

}  // namespace playertest
