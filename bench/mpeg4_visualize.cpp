// mpeg4-visualize: Visualize of every frame of a 1080p 25 fps 8 Mbit/s MPEG-4 Part 2 stream
// without B-frames (headers before each intra frame, as cameras send it) through
// DecodeMpeg4PanasonicBB as the factory loads it, against
// `ffmpeg -threads 1 -filter_threads 1 -i SAME -pix_fmt bgr24 -f null -` (decoder and bgr24
// conversion on one thread each, as ours), its start-up (the same command on one frame) taken
// off. Prints the frames per second of each and their ratio, medians of five rounds run in
// pairs (BenchSupport.h); the last picture is checked against ffmpeg's within the tests' PSNR
// rule.
//   bench_mpeg4_visualize [frames]     (default 2000)
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "platform/text.h"

#include "BenchSupport.h"
#include "BenchVisualize.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frames: each runs from the first start code after the previous frame's VOP.
std::vector<Bytes> SplitFrames(const Bytes& s) {
  std::vector<std::size_t> starts;
  bool vopSeen = true;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    if (vopSeen) starts.push_back(i);
    vopSeen = s[i + 3] == 0xB6;
    i += 3;
  }
  starts.push_back(s.size());
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    frames.emplace_back(s.begin() + std::ptrdiff_t(starts[k]), s.begin() + std::ptrdiff_t(starts[k + 1]));
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const bench::TempFolder temp("mpeg4-visualize");
  if (!temp) return 1;
  const bench::fs::path file = temp.Path() / "clip.m4v";
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
      "-vf noise=alls=12:allf=t -frames:v " + std::to_string(count) +
      " -c:v mpeg4 -bf 0 -g 50 -b:v 8M -maxrate 8M -bufsize 8M -f m4v " + bench::Quoted(file);
  if (!bench::Run(make)) {
    std::fprintf(stderr, "mpeg4-visualize: ffmpeg could not make the input\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<Bytes> frames =
      SplitFrames(Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "mpeg4-visualize: %zu frames in the input\n", frames.size());
    return 1;
  }

  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR),
                                     platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  const KestraLib::CMotionConfig config(L"Mpeg4", L"RTP", L"25", 1920, 1080);
  return bench::VisualizeAgainstFfmpeg("mpeg4-visualize", L"DecodeMpeg4PanasonicBB", paths, config, frames, file,
                                        temp.Path());
}
