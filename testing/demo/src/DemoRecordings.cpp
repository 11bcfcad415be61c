/*
 * Builds a folder of synthetic camera recordings for playback. For each camera, one clip is made
 * and its pictures are reused from the first one in each record file; only the time stamps, and
 * the file names and header times derived from the file's span, move on. Everything goes into a
 * temporary folder first, which takes the final name only after all cameras have succeeded.
 * Failures come back as false with a message, whether a writer reported them or an exception did.
 */
#include "demo/DemoRecordings.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>

#include "platform/clock.h"
#include "recordings/Recordings.h"
#include "recordtree/RecordTree.h"

namespace fs = std::filesystem;

namespace demo {

namespace {

constexpr std::size_t kMuLawFrameBytes = 800;  // 100 ms at 8000 samples per second

// Widens byte by byte without decoding, so it suits only ASCII text such as the digits and format
// names used here.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "YYYYMMDDhhmmssmmm" of a local instant plus milliseconds.
std::u16string FrameTime(std::int64_t seconds, int milliseconds) {
  std::tm t{};
  platform::LocalTime64(seconds, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, milliseconds);
  return U16(text);
}

// The mask matters where long has 64 bits: a negative code would otherwise print with sixteen
// digits and overrun the eight expected.
std::string Hresult(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr) & 0xFFFFFFFFul);
  return text;
}

}  // namespace

recordings::CVideoClip MakeCameraClip(const fs::path& work, const DemoCamera& camera) {
  // One file's worth of pictures: 10 fps over 60 s gives 600, 5 fps gives 300.
  const int frames = camera.fps * camera.fileSeconds;
  return camera.h264 ? recordings::MakeH264Clip(work, frames, camera.keyInterval, camera.width, camera.height, false,
                                                "", camera.fps)
                     : recordings::MakeJpegClip(work, frames, camera.width, camera.height, camera.fps);
}

bool WriteCamera(const fs::path& root, const fs::path& work, const DemoCamera& camera, std::int64_t begin,
                 std::int64_t end, std::string& error) {
  return WriteCamera(root, work, camera, MakeCameraClip(work, camera), begin, end, error);
}

bool WriteCamera(const fs::path& root, const fs::path& work, const DemoCamera& camera,
                 const recordings::CVideoClip& clip, std::int64_t begin, std::int64_t end, std::string& error) {
  const int frames = int(clip.frames.size());
  std::vector<recordings::Bytes> tone;
  // Ten blocks of 100 ms make one second, so a 60 s file needs 600. Motion-JPEG cameras get none,
  // even though their tone flag defaults to true.
  if (camera.h264 && camera.tone) tone = recordings::MakeMuLawFrames(work, camera.fileSeconds * 10, kMuLawFrameBytes);

  recordtree::CameraSpec spec;
  spec.folder = camera.folder;
  spec.storedName = camera.name;
  spec.AddRecording(begin, end, camera.fileSeconds);

  const std::u16string format = camera.h264 ? u"H264" : u"MJpeg";
  recordfixture::ConfigPairs pairs = {
      {u"Format", format},
      {u"Transport", u"RTP"},
      {u"Resolution", U16(std::to_string(camera.width) + "*" + std::to_string(camera.height))},
      {u"Fps", U16(std::to_string(camera.fps))},
  };
  pairs.insert(pairs.end(), clip.decode.begin(), clip.decode.end());
  for (const recordtree::LeafSpec& leaf : spec.leaves) {
    const fs::path folder = root / camera.folder / leaf.path;
    fs::create_directories(folder);
    for (const recordtree::FileSpec& file : leaf.files) {
      recordings::CRecording r;
      r.version = 340;
      r.codec = camera.h264 ? 3 : 1;
      r.info.type = u"BSIC";
      r.info.maker = u"Kestra";
      r.info.model = camera.h264 ? u"TestCamH264G711" : u"TestCamMJpeg";
      r.info.cameraName = camera.name;
      r.info.fromTime = U16(recordtree::CRecordTree::Stamp(file.begin));
      // The end is exclusive, so a file covering 12:00:00 to 12:01:00 names 12:00:59 as its last
      // second.
      r.info.toTime = U16(recordtree::CRecordTree::Stamp(file.end - 1));
      r.info.width = camera.width;
      r.info.height = camera.height;
      r.info.modelId = camera.modelId;
      r.options.push_back(recordfixture::ConfigBlock(pairs));
      const int count = int(file.end - file.begin) * camera.fps;
      // Bounded by both the file's length and the clip's, so a clip with too few pictures shortens
      // the video instead of reading past its end.
      for (int i = 0; i < count && i < frames; ++i) {
        r.video.push_back(clip.frames[std::size_t(i)]);
        const int ms = int(std::int64_t(i) * 1000 / camera.fps);  // no drift where 1000 / fps is not whole
        // At 10 fps picture 13 lies 1300 ms in, which is stored as one second after the file's
        // begin plus 300 ms.
        r.videoTimes.push_back(FrameTime(file.begin + ms / 1000, ms % 1000));
      }
      // Unlike the pictures, this copy has no bound of its own: a file must not last longer than
      // fileSeconds, the length the tone was made for.
      if (!tone.empty()) r.audio.assign(tone.begin(), tone.begin() + std::ptrdiff_t(file.end - file.begin) * 10);
      const fs::path path = folder / recordtree::CRecordTree::FileName(file);
      const long hr = recordings::WriteRecording(path, r);
      // Negative results are failures. Files written before this one stay on disk;
      // MakeDemoRecordings removes them with its temporary folder.
      if (hr < 0) {
        error = "the record store could not write " + path.string() + " (" + Hresult(hr) +
                "; is RecordStore registered?)";
        return false;
      }
    }
  }
  return true;
}

const std::vector<DemoCamera>& DemoCameras() {
  static const std::vector<DemoCamera> cameras = {
      {"Demo H264", u"Demo H264", 9101, 10, true},
      {"Demo MJPEG", u"Demo MJPEG", 9103, 5, false},
  };
  return cameras;
}

bool MakeDemoRecordings(const fs::path& folder, int minutes, std::string& error) {
  const std::int64_t now = std::int64_t(std::time(nullptr));
  std::tm t{};
  platform::LocalTime64(now, &t);
  t.tm_sec = 0;
  // A negative value leaves the conversion to work out whether daylight saving applies.
  t.tm_isdst = -1;
  return MakeDemoRecordings(folder, minutes, platform::MakeTime64(&t), error);
}

bool MakeDemoRecordings(const fs::path& folder, int minutes, std::int64_t end, std::string& error) {
  std::error_code ec;
  if (minutes < 1) {
    error = "the number of minutes must be at least 1";
    return false;
  }
  if (fs::exists(folder, ec)) {
    error = folder.string() + " exists already";
    return false;
  }
  const fs::path partial = folder.string() + ".tmp";
  const fs::path work = folder.string() + ".work";
  // Leftovers of an interrupted run must go first, or old record files would mix with the new
  // ones.
  fs::remove_all(partial, ec);
  fs::remove_all(work, ec);
  bool made = false;
  try {
    fs::create_directories(partial);
    fs::create_directories(work);
    made = true;
    for (const DemoCamera& camera : DemoCameras())
      if (!WriteCamera(partial, work, camera, end - std::int64_t(minutes) * 60, end, error)) {
        made = false;
        break;
      }
  } catch (const std::exception& e) {
    error = std::string("making the demo failed: ") + e.what();
    made = false;
  }
  fs::remove_all(work, ec);
  if (made) {
    // On success rename clears ec, so an error left by the clean-up calls above is not mistaken
    // for a failed rename.
    fs::rename(partial, folder, ec);
    if (ec) {
      error = "could not rename " + partial.string() + " to " + folder.string() + ": " + ec.message();
      made = false;
    }
  }
  if (!made) fs::remove_all(partial, ec);
  return made;
}

}  // namespace demo
