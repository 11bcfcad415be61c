// The demo recording folder of tools/play: two cameras of continuous ("BSIC") recording, in
// one-minute record files written through the record store's writer into the folder layout
// the player reads (<camera>/<YYYYMMDD>/<hhmm of the half hour>/<begin>_<end>.dat):
//   "Demo H264"  H.264 640 x 360 at 10 fps, a key frame every 2 s, a 440 Hz G.711 tone,
//                model 9101 (TestCamH264G711: DecodeH264, SoundG711);
//   "Demo MJPEG" motion-JPEG 640 x 360 at 5 fps, model 9103 (TestCamMJpeg: DecodeJpeg).
// The pictures are ffmpeg's testsrc2. The stretch ends at the current local minute.
#pragma once

#include "recordings/Recordings.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo {

struct DemoCamera {
  std::string folder;       // below the demo folder
  std::u16string name;      // the camera name in the record files
  std::uint32_t modelId;
  int fps;
  bool h264;                // else motion-JPEG
  int width = 640, height = 360;
  int fileSeconds = 60;     // per record file
  int keyInterval = 20;     // H.264 pictures from key frame to key frame
  bool tone = true;         // H.264 files carry a 440 Hz G.711 tone
};

// The two cameras, in folder order.
const std::vector<DemoCamera>& DemoCameras();

// The clip of one minute of the camera's files, made in work: ffmpeg's testsrc2 at the rate
// the pictures are stored at, so that its burned-in clock runs with the play time.
recordings::CVideoClip MakeCameraClip(const std::filesystem::path& work, const DemoCamera& camera);

// One camera's record files below root for [begin, end), made with ffmpeg in work. False with
// a message when the record store refuses a file.
bool WriteCamera(const std::filesystem::path& root, const std::filesystem::path& work, const DemoCamera& camera,
                 std::int64_t begin, std::int64_t end, std::string& error);
// The same with the camera's clip made already (MakeCameraClip).
bool WriteCamera(const std::filesystem::path& root, const std::filesystem::path& work, const DemoCamera& camera,
                 const recordings::CVideoClip& clip, std::int64_t begin, std::int64_t end, std::string& error);

// Writes the demo into folder + ".tmp" and renames that to folder once every file is
// written, so that an interrupted run never leaves a folder that looks complete. The
// stretch is [end - minutes * 60, end), end being the start of the current local minute.
// False with a message when ffmpeg or the record store fails, or folder exists already.
bool MakeDemoRecordings(const std::filesystem::path& folder, int minutes, std::string& error);
bool MakeDemoRecordings(const std::filesystem::path& folder, int minutes, std::int64_t end, std::string& error);

}  // namespace demo
