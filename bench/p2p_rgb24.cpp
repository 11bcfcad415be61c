// p2p-rgb24: pcam_H264toYUV420 followed by pcam_YUV420toRGB24 of the P2P bridge on every access
// unit of a 1080p 25 fps High-profile stream without B-frames, against
// `ffmpeg -threads 1 -i SAME.h264 -pix_fmt rgb24 -f null -` with its start-up (the same command
// on one frame) taken off. Frames per second of each and their ratio, medians of paired rounds
// (BenchSupport.h); the last picture is checked against ffmpeg's rgb24 outside the timed part.
// The bridge runs in a tree of its own with the tests' stand-in kit (no kit ships).
//   bench_p2p_rgb24 [frames]     (default 500)
#include "p2p/pcam.h"
#include "platform/library.h"

#include "BenchH264.h"
#include "BenchSupport.h"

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
using bench::Quoted;
using bench::Run;

Bytes ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class F>
F Bind(platform::HMODULE module, const char* name) {
  return reinterpret_cast<F>(platform::GetProcAddress(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = "p2p-rgb24";
  const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
  const bench::TempFolder temp(name);
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  const fs::path file = dir / "clip.h264";
  std::vector<Bytes> units;
  if (!bench::MakeCameraClip(name, file, frames, units)) return 1;
  if (units.empty()) {
    std::fprintf(stderr, "%s: no access units in the input\n", name);
    return 1;
  }

  // The bridge's tree: the bridge beside VodavoDORi/ with the stand-in kit.
  std::error_code error;
  fs::create_directories(dir / "VodavoDORi", error);
  fs::copy_file(P2P_BRIDGE_FILE, dir / "RuzEruBridge.so", error);
  if (!error) fs::copy_file(P2P_KIT_FILE, dir / "VodavoDORi" / "libP2PAVCore.so", error);
  platform::HMODULE bridge = error ? nullptr : platform::LoadLibrary((dir / "RuzEruBridge.so").wstring());
  if (bridge == nullptr) {
    std::fprintf(stderr, "%s: cannot load the bridge: %s\n", name, platform::GetLastLibraryError().c_str());
    return 1;
  }
  const auto initialize = Bind<PcamInitializeFn>(bridge, "pcam_Initialize");
  const auto terminate = Bind<PcamTerminateFn>(bridge, "pcam_Terminate");
  const auto connect = Bind<PcamConnectCamFn>(bridge, "pcam_ConnectCam");
  const auto toYuv = Bind<PcamH264toYUV420Fn>(bridge, "pcam_H264toYUV420");
  const auto toRgb = Bind<PcamYUV420toRGB24Fn>(bridge, "pcam_YUV420toRGB24");
  if (!initialize || !terminate || !connect || !toYuv || !toRgb || initialize() != 1 ||
      connect(0, "bench", "bench") != 1) {
    std::fprintf(stderr, "%s: the bridge refused the session\n", name);
    return 1;
  }

  std::vector<unsigned char> rgb(std::size_t(1920) * 1080 * 3);
  int pictures = 0;
  auto ours = [&]() -> double {
    pictures = 0;
    const auto start = bench::Clock::now();
    for (const Bytes& unit : units) {
      PcamYuvPicture picture{};
      if (toYuv(0, reinterpret_cast<const char*>(unit.data()), int(unit.size()), &picture) == 1 &&
          toRgb(0, &picture, rgb.data()) == 1)
        ++pictures;
    }
    const double seconds = bench::Seconds(start);
    return pictures == int(units.size()) ? seconds : -1;
  };
  const std::string peerHead = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " + Quoted(file) + " ";
  const double startup = bench::BestRun(peerHead + "-frames:v 1 -pix_fmt rgb24 -f null -", 3);
  if (startup < 0) {
    std::fprintf(stderr, "%s: ffmpeg could not decode the input\n", name);
    return 1;
  }
  auto peer = [&]() -> double {
    const double run = bench::BestRun(peerHead + "-pix_fmt rgb24 -f null -", 1);
    return run < 0 ? -1.0 : run - startup;
  };
  const bench::PairedTimes times = bench::PairedRounds(ours, peer);
  terminate();
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a round failed (%d of %zu pictures)\n", name, pictures, units.size());
    return 1;
  }

  // The last picture against ffmpeg's rgb24 of the last frame, within 1 per channel.
  const fs::path reference = dir / "last.rgb";
  if (!Run(peerHead + "-vf 'select=eq(n\\," + std::to_string(units.size() - 1) +
           ")' -frames:v 1 -pix_fmt rgb24 -f rawvideo " + Quoted(reference)))
    return bench::OutputDiffers(name, "ffmpeg could not write the last frame");
  const Bytes expected = ReadAll(reference);
  if (expected.size() != rgb.size()) return bench::OutputDiffers(name, "picture size");
  for (std::size_t i = 0; i < rgb.size(); ++i)
    if (std::abs(int(rgb[i]) - int(expected[i])) > 1) return bench::OutputDiffers(name, "last picture");
  bench::PrintPairedResult(name, double(units.size()), times, "fps");
  return 0;
}
