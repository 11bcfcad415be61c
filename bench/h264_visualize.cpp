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

#include "BenchSupport.h"
#include "BenchVisualize.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using bench::Run;
using bench::Quoted;

// The access units: from each delimiter's 4-byte start code to the next one.
std::vector<Bytes> SplitAtDelimiters(const Bytes& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9)
      starts.push_back(i);
  starts.push_back(s.size());
  std::vector<Bytes> units;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(s.begin() + std::ptrdiff_t(starts[k]), s.begin() + std::ptrdiff_t(starts[k + 1]));
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  const bench::TempFolder temp("h264-visualize");
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  // The input: a camera-like picture (test chart with sensor noise) at 8 Mbit/s.
  const fs::path file = dir / "clip.h264";
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
      "-vf noise=alls=12:allf=t -frames:v " + std::to_string(frames) +
      " -c:v libx264 -preset fast -profile:v high -pix_fmt yuv420p -bf 0 -g 50 "
      "-b:v 8M -maxrate 8M -bufsize 8M -x264-params aud=1 -f h264 " + Quoted(file);
  if (!Run(make)) {
    std::fprintf(stderr, "h264-visualize: ffmpeg could not make the input\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<Bytes> units = SplitAtDelimiters(stream);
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
