// jpeg-visualize: Visualize of 500 different 1080p quality-85 JPEG frames (4:2:0, a test chart
// with sensor noise) through DecodeJpeg's motion visualizer as the factory loads it, against
// `tjbench FRAME -bottomup` decompressing one of those frames to bottom-up BGR in memory.
// Prints the frames per second of each (ours: best of five runs) and their ratio.
//   bench_jpeg_visualize [frames]     (default 500)
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "platform/text.h"

#include "BenchSupport.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kWidth = 1920, kHeight = 1080;

// The frames: ffmpeg's chart as RGB rows, each compressed at quality 85.
std::vector<Bytes> MakeFrames(int count) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 "
      "-vf noise=alls=12:allf=t -frames:v " + std::to_string(count) + " -pix_fmt rgb24 -f rawvideo -";
  std::vector<Bytes> frames;
  FILE* pipe = popen(command.c_str(), "r");
  tjhandle compressor = tjInitCompress();
  if (pipe == nullptr || compressor == nullptr) return frames;
  Bytes rgb(std::size_t(kWidth) * kHeight * 3);
  while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) != 0)
      break;
    frames.emplace_back(jpeg, jpeg + size);
    tjFree(jpeg);
  }
  tjDestroy(compressor);
  if (pclose(pipe) != 0) frames.clear();
  return frames;
}

// The frame rate tjbench prints for decompression, or 0.
double TjbenchRate(const bench::fs::path& file) {
  const std::string command = "tjbench " + bench::Quoted(file) + " -bottomup -benchtime 3 -warmup 1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double rate = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* at = std::strstr(line, "Frame rate:");
    if (at != nullptr && std::strstr(line, "Decompress") != nullptr) rate = std::atof(at + std::strlen("Frame rate:"));
  }
  pclose(pipe);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const bench::TempFolder temp("jpeg-visualize");
  if (!temp) return 1;
  const std::vector<Bytes> frames = MakeFrames(count);
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "jpeg-visualize: could not make the input\n");
    return 1;
  }
  const bench::fs::path file = temp.Path() / "frame.jpg";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frames[0].data()),
                                              std::streamsize(frames[0].size()));
  const double peer = TjbenchRate(file);
  if (peer <= 0) {
    std::fprintf(stderr, "jpeg-visualize: tjbench gave no result\n");
    return 1;
  }

  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR),
                                     platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto visualizer = KestraLib::CFactoryImpl::CreateMotionVisualizer(paths, L"DecodeJpeg", {},
                                                                    KestraLib::CMotionConfig(L"MJpeg", L"HTTP"));
  const KestraLib::CTimeStamp time(1700000000, 0);
  double ours = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = bench::Clock::now();
    for (const Bytes& jpeg : frames) {
      auto frame = KestraLib::CBinary::FromBlock(
          KestraLib::CBinaryBlockAlloc::CreateCopy(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), time));
      const auto picture = visualizer->Visualize(std::move(frame));
      if (!picture || picture->GetImage().GetWidth() != kWidth) {
        std::fprintf(stderr, "jpeg-visualize: a frame gave no picture\n");
        return 1;
      }
    }
    ours = std::min(ours, bench::Seconds(start));
  }
  bench::PrintResult("jpeg-visualize", double(frames.size()) / ours, peer, "fps", 1);
  return 0;
}
