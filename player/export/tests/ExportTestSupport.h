// Shared by the export tests: the record store registered in the test's class registry with
// a core-library folder of its own, motion-JPEG and H.264 record files, entry lists, and the
// checks of written AVI files with ffprobe, ffmpeg's framemd5 and md5sum.
#pragma once

#include "index/RecordFileEntry.h"
#include "platform/text.h"
#include "recordings/Recordings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace exporttest {

namespace fs = std::filesystem;
using recordings::Bytes;

// A shell command's standard output; ok false when it fails.
inline std::string Run(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (ok) *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

inline std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A folder of the test's own (under the test process's home).
inline fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(std::getenv("HOME")) / name;
  fs::create_directories(dir);
  return dir;
}

// The record store with the H.264 decoder, and the run-time tree's UI resource server with
// its packs (the export's texts), registered once per test process.
inline void RegisterRecordStore() {
  static bool done = false;
  if (done) return;
  for (const std::string& module : {std::string(KESTRA_RECORDSTORE_MODULE), std::string(KESTRA_OUT_DIR) + "/UiResources.so"}) {
    const std::string command = std::string("'") + KESTRA_REGSVR + "' '" + module + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << module;
  }
  static recordings::CCoreLibraryFolder library(Folder("kestralib") / "KestraLib", {"DecodeH264"},
                                                recordings::models::All());
  done = true;
}

// A motion-JPEG record file of the clip's pictures (or of the frames given).
inline fs::path WriteJpegRecord(const fs::path& path, const std::vector<Bytes>& frames, int width, int height) {
  recordings::CVideoClip clip;
  clip.width = width;
  clip.height = height;
  clip.frames = frames;
  const recordings::CRecording r = recordings::CRecording::Of(clip, u"JPEG", 0, 340);
  fs::remove(path);
  EXPECT_EQ(recordings::WriteRecording(path, r), 0) << path;
  return path;
}

inline RecordFileEntry Entry(std::int64_t begin, std::int64_t end, const fs::path& path) {
  RecordFileEntry e;
  e.begin = begin;
  e.end = end;
  e.eventTime = begin;
  e.path = platform::Utf8ToWide(path.string());
  return e;
}

// What ffprobe reports of the first video stream.
struct CProbe {
  std::string codec;
  int width = 0, height = 0;
  int frames = -1;
  std::string rate;  // r_frame_rate, "num/den"
};

inline CProbe Probe(const fs::path& avi) {
  bool ok = false;
  const std::string out = Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of default=nw=1 " +
                                  Quoted(avi) + " 2>&1",
                              &ok);
  CProbe p;
  EXPECT_TRUE(ok) << avi << ": " << out;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    else if (key == "width") p.width = std::atoi(value.c_str());
    else if (key == "height") p.height = std::atoi(value.c_str());
    else if (key == "nb_read_frames") p.frames = std::atoi(value.c_str());
    else if (key == "r_frame_rate") p.rate = value;
  }
  return p;
}

// The MD5 of every packet of the AVI file, in order (ffmpeg's framemd5 of a stream copy).
inline std::vector<std::string> PacketMd5s(const fs::path& avi) {
  bool ok = false;
  const std::string out = Run("ffmpeg -nostdin -v error -i " + Quoted(avi) + " -map 0 -c copy -f framemd5 -", &ok);
  EXPECT_TRUE(ok) << avi;
  std::vector<std::string> md5s;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string md5 = line.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    md5s.push_back(md5);
  }
  return md5s;
}

// md5sum of each picture, written to a file of its own first.
inline std::vector<std::string> Md5sums(const std::vector<Bytes>& pictures) {
  const fs::path folder = Folder("md5");
  std::vector<std::string> md5s;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const fs::path file = folder / ("frame" + std::to_string(i) + ".jpg");
    recordings::WriteFile(file, pictures[i]);
    const std::string out = Run("md5sum " + Quoted(file));
    md5s.push_back(out.substr(0, out.find(' ')));
    fs::remove(file);
  }
  return md5s;
}

// The pictures of the AVI file decoded by ffmpeg: BGR24, packed rows, top first.
inline Bytes DecodedPictures(const fs::path& avi) {
  const fs::path out = avi.string() + ".bgr";
  bool ok = false;
  Run("ffmpeg -nostdin -v error -y -i " + Quoted(avi) + " -f rawvideo -pix_fmt bgr24 " + Quoted(out), &ok);
  EXPECT_TRUE(ok) << avi;
  Bytes bgr = fs::exists(out) ? recordings::ReadFile(out) : Bytes();
  fs::remove(out);
  return bgr;
}

}  // namespace exporttest
