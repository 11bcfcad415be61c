// h264-visualize: Visualize of every access unit of a 1080p 25 fps 8 Mbit/s High-profile
// stream without B-frames (AUD-delimited, as cameras send it) through DecodeH264Sx as the
// factory loads it, against `ffmpeg -threads 1 -filter_threads 1 -i SAME -pix_fmt bgr24 -f null -`
// (decoder and bgr24 conversion on one thread each, as ours), its start-up (the same command
// on one frame) taken off. Prints the frames per second of each and their ratio, medians of
// five rounds run in pairs (BenchSupport.h); the last picture is checked against ffmpeg's
// within the tests' PSNR rule.
//   bench_h264_visualize [frames]     (default 2000)
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "media/h264.h"
#include "platform/text.h"

#include "BenchH264.h"
#include "BenchSupport.h"
#include "BenchVisualize.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  const bench::TempFolder temp("h264-visualize");
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  const fs::path file = dir / "clip.h264";
  std::vector<Bytes> units;
  if (!bench::MakeCameraClip("h264-visualize", file, frames, units)) return 1;
  std::string sprop;
  if (units.empty() || !BuildSpropFromAccessUnit(units[0].data(), units[0].size(), sprop) ||
      sprop.empty()) {
    std::fprintf(stderr, "h264-visualize: no parameter sets in the input\n");
    return 1;
  }

  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR),
                                     platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  const KestraLib::CMotionConfig config(KestraLib::CMotionConfig(L"H264", L"RTP", L"25", 1920, 1080),
                                        {{L"sprop-parameter-sets", platform::Utf8ToWide(sprop)}});
  return bench::VisualizeAgainstFfmpeg("h264-visualize", L"DecodeH264Sx", paths, config, units, file, dir);
}
