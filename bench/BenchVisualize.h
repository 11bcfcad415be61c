// The visualize benchmarks' timing and check: Visualize of every frame through a library as
// the factory loads it, in rounds paired with ffmpeg decoding the same file to bgr24
// (`ffmpeg -threads 1 -filter_threads 1 -i FILE -pix_fmt bgr24 -f null -`, its start-up, the
// same command on one frame, taken off), then the last picture against ffmpeg's within the
// tests' PSNR rule, and the benchmark's line.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"

#include "BenchPictures.h"
#include "BenchSupport.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The benchmark's exit code: 0 after its line, 1 when a side failed (reported) or the output
// differs.
inline int VisualizeAgainstFfmpeg(const char* name, const wchar_t* library, const KestraLib::CPathConfig& paths,
                                  const KestraLib::CMotionConfig& config,
                                  const std::vector<std::vector<std::uint8_t>>& frames, const fs::path& file,
                                  const fs::path& folder) {
  const std::string peerHead =
      "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -i " + Quoted(file) +
      " -pix_fmt bgr24 ";
  const double startup = BestRun(peerHead + "-frames:v 1 -f null -", 3);
  if (startup < 0) {
    std::fprintf(stderr, "%s: ffmpeg could not decode the input\n", name);
    return 1;
  }
  const KestraLib::CTimeStamp time(1700000000, 0);
  std::unique_ptr<KestraLib::CPicture> last;
  const PairedTimes times = PairedRounds(
      [&] {
        auto visualizer = KestraLib::CFactoryImpl::CreateMotionVisualizer(paths, library, {}, config);
        const auto start = Clock::now();
        std::size_t pictures = 0;
        for (const std::vector<std::uint8_t>& bytes : frames) {
          auto frame = KestraLib::CBinary::FromBlock(
              KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), static_cast<std::uint32_t>(bytes.size()), time));
          if (auto picture = visualizer->Visualize(std::move(frame))) {
            ++pictures;
            last = std::move(picture);
          }
        }
        const double seconds = Seconds(start);
        if (pictures != frames.size()) {
          std::fprintf(stderr, "%s: %zu pictures of %zu frames\n", name, pictures, frames.size());
          return -1.0;
        }
        return seconds;
      },
      [&] {
        const double run = BestRun(peerHead + "-f null -", 1);
        return run < 0 ? -1.0 : run - startup;
      });
  if (times.ours < 0) return 1;
  const double psnr = Psnr(last->GetImage(), FfmpegPicture(file, int(frames.size()) - 1, folder / "last.bgr"));
  if (psnr < kMinimumPsnr) return OutputDiffers(name, "last picture " + std::to_string(psnr) + " dB");
  PrintPairedResult(name, double(frames.size()), times, "fps", 1);
  return 0;
}

}  // namespace bench
