// jpeg-visualize: Visualize of 500 different 1080p quality-85 JPEG frames (4:2:0, a test chart
// with sensor noise) through DecodeJpeg's motion visualizer as the factory loads it, against
// `tjbench FRAME -bottomup` decompressing one of those frames to bottom-up BGR in memory.
// Prints the frames per second of each (ours: best of five runs) and their ratio; the first
// frame's picture is checked against libjpeg-turbo's BGR decode within the tests' PSNR rule.
//   bench_jpeg_visualize [frames]     (default 500)
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "platform/text.h"

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "JpegFrames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Bytes;
constexpr int kWidth = bench::kJpegWidth;
constexpr int kHeight = bench::kJpegHeight;

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const bench::TempFolder temp("jpeg-visualize");
  if (!temp) return 1;
  const std::vector<Bytes> frames = bench::MakeJpegFrames(count);
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "jpeg-visualize: could not make the input\n");
    return 1;
  }
  const bench::fs::path file = temp.Path() / "frame.jpg";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frames[0].data()),
                                              std::streamsize(frames[0].size()));
  const double peer = bench::TjbenchRate(file);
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
  // The first frame against the peer library's own decode, outside the timed part.
  {
    auto frame = KestraLib::CBinary::FromBlock(
        KestraLib::CBinaryBlockAlloc::CreateCopy(frames[0].data(), static_cast<std::uint32_t>(frames[0].size()), time));
    const auto picture = visualizer->Visualize(std::move(frame));
    Bytes expected(std::size_t(kWidth) * kHeight * 3);
    tjhandle decompressor = tjInitDecompress();
    const bool decoded = decompressor != nullptr &&
                         tjDecompress2(decompressor, frames[0].data(), static_cast<unsigned long>(frames[0].size()),
                                       expected.data(), kWidth, 0, kHeight, TJPF_BGR, 0) == 0;
    if (decompressor) tjDestroy(decompressor);
    const double psnr = picture && decoded ? bench::Psnr(picture->GetImage(), expected) : -1;
    if (psnr < bench::kMinimumPsnr)
      return bench::OutputDiffers("jpeg-visualize", "first picture " + std::to_string(psnr) + " dB");
  }
  bench::PrintResult("jpeg-visualize", double(frames.size()) / ours, peer, "fps", 1);
  return 0;
}
