// avi-export: one run of the export job without burn-in over ten motion-JPEG record files of
// 1,000 pictures of 640x480 each (testsrc2, ffmpeg's mjpeg at -q:v 3), against
//   ffmpeg -threads 1 -f image2 -i %05d.jpg -map 0 -c copy -y out.avi -map 0 -f null -
// on the same JPEG files, which decodes every picture once and copies its bytes into an AVI
// file, as the job does. Prints the frames per second of each and their ratio.
//   bench_avi_export [frames]     (default 10000, in files of 1000)
#include "BenchRecordStore.h"
#include "BenchSupport.h"
#include "platform/text.h"
#include "recordings/Recordings.h"
#include "export/CAviFileCreater.h"
#include "widgets/CProgressWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Quoted;
using bench::Run;
using bench::Seconds;
namespace fs = std::filesystem;

constexpr int kPerFile = 1000;
constexpr std::int64_t kBegin = 1704081600;

// A progress control that only counts.
class CCounter : public IProgressCtrl {
 public:
  void SetRange(unsigned, unsigned) override {}
  void SetPos(unsigned) override { ++steps; }
  void SetText(const std::wstring&) override {}
  unsigned steps = 0;
};

int Main(int frames) {
  bench::TempFolder temp("avi-export");
  if (!temp) return 1;
  const fs::path dir = temp.Path();
  if (!bench::PrepareRecordStore("avi-export", dir)) return 1;

  // The pictures, as JPEG files and as record files of kPerFile pictures spanning 40 s each.
  const fs::path jpegs = dir / "jpeg";
  fs::create_directories(jpegs);
  if (!Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v " + std::to_string(frames) +
           " -c:v mjpeg -q:v 3 " + Quoted(jpegs / "%05d.jpg"))) {
    std::fprintf(stderr, "avi-export: ffmpeg could not make the pictures\n");
    return 1;
  }
  std::vector<RecordFileEntry> entries;
  for (int first = 0; first < frames; first += kPerFile) {
    recordings::CVideoClip clip;
    clip.width = 640;
    clip.height = 480;
    for (int k = first; k < std::min(frames, first + kPerFile); ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d.jpg", k + 1);
      clip.frames.push_back(recordings::ReadFile(jpegs / name));
    }
    const fs::path record = dir / ("record" + std::to_string(first / kPerFile) + ".rec");
    if (recordings::WriteRecording(record, recordings::CRecording::Of(clip, u"JPEG", 0, 340)) != 0) {
      std::fprintf(stderr, "avi-export: cannot write the record files\n");
      return 1;
    }
    RecordFileEntry entry;
    entry.begin = kBegin + 40 * (first / kPerFile);
    entry.end = entry.begin + 40;
    entry.eventTime = entry.begin;
    entry.path = platform::Utf8ToWide(record.string());
    entries.push_back(entry);
  }

  const std::string peerCommand = "ffmpeg -nostdin -v error -threads 1 -f image2 -i " + Quoted(jpegs / "%05d.jpg") +
                                  " -map 0 -c copy -y " + Quoted(dir / "peer.avi") + " -map 0 -f null -";
  if (!Run("cat " + Quoted(jpegs) + "/*.jpg " + Quoted(dir) + "/*.rec > /dev/null")) return 1;
  double peer = 1e30, ours = 1e30;
  for (int round = 0; round < 2; ++round) {
    auto start = Clock::now();
    if (!Run(peerCommand)) {
      std::fprintf(stderr, "avi-export: ffmpeg failed\n");
      return 1;
    }
    peer = std::min(peer, Seconds(start));

    CAviFileCreater job;
    job.SetExport(entries, kBegin, kBegin + 40 * std::int64_t(entries.size()), L"Bench");
    job.SetChoice(platform::Utf8ToWide((dir / "ours.avi").string()), 6, false);
    CCounter counter;
    start = Clock::now();
    const int result = job.Run(&counter, nullptr);
    const double run = Seconds(start);
    if (result != 1) {
      std::fprintf(stderr, "avi-export: the export failed\n");
      return 1;
    }
    ours = std::min(ours, run);
    fs::remove(dir / "ours.avi");
    fs::remove(dir / "peer.avi");
  }
  bench::PrintResult("avi-export", frames / ours, frames / peer, "fps");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  try {
    return Main(frames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "avi-export: %s\n", e.what());
    return 1;
  }
}
