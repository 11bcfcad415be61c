// play-frame: the frame drawer's PrepareImage for every frame of a motion-JPEG record file of
// 500 different 1080p quality-85 frames (the frames of jpeg-visualize), a new frame index at
// each call, so each call reads its frame out of the record file through the record store's
// reader and decodes it into the back buffer. Against `tjbench FRAME -bottomup` decompressing
// one of those frames to bottom-up BGR in memory (decode alone, one frame staying in the
// cache). Prints the frames per second of each (ours: best of five runs) and their ratio.
//   bench_play_frame [frames]     (default 500)
#include "BenchSupport.h"
#include "JpegFrames.h"
#include "JpegRecording.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const bench::TempFolder temp("play-frame");
  if (!temp) return 1;
  const bench::fs::path dir = temp.Path();
  const std::vector<bench::Bytes> frames = bench::MakeJpegFrames(count);
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "play-frame: could not make the input\n");
    return 1;
  }
  const bench::fs::path file = dir / "frame.jpg";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frames[0].data()),
                                              std::streamsize(frames[0].size()));
  const double peer = bench::TjbenchRate(file);
  if (peer <= 0) {
    std::fprintf(stderr, "play-frame: tjbench gave no result\n");
    return 1;
  }

  // The record file, written by the record store's writer, read by its reader.
  const std::unique_ptr<CPlayFileItemDrawBasic> drawer = bench::JpegRecordDrawer("play-frame", dir, frames);
  if (!drawer) return 1;
  platform::CImage target;
  double ours = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = bench::Clock::now();
    for (int i = 0; i < count; ++i) {
      bool prepared = false;
      try {
        prepared = drawer->PrepareImage(&target, int(bench::kJpegRecordBegin + i), 0, nullptr);
      } catch (...) {
      }
      if (!prepared || target.GetWidth() != bench::kJpegWidth) {
        std::fprintf(stderr, "play-frame: frame %d gave no picture\n", i);
        return 1;
      }
    }
    ours = std::min(ours, bench::Seconds(start));
  }
  if (drawer->GetFetchCount() != 5 * count) {
    std::fprintf(stderr, "play-frame: %d fetches for %d frames\n", drawer->GetFetchCount(), 5 * count);
    return 1;
  }
  bench::PrintResult("play-frame", double(count) / ours, peer, "fps", 1);
  return 0;
}
