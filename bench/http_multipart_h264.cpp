// http-multipart-h264: CPU seconds (user + system) per stream of 8 simultaneous LiveRtspTunnelSx
// acquisitions in the test host, reading 60 s of 1080p25 H.264 at 8 Mbit/s as "--myboundary"
// parts (DataLen, CamTim, TimStamp) from a server thread of the benchmark, against 8
// simultaneous
//   gst-launch-1.0 souphttpsrc location=http://127.0.0.1:PORT/bench ! multipartdemux
//   boundary=myboundary ! fakesink
// on the same streams (ffmpeg's multipart demuxer refuses such parts). The output check
// (untimed): one acquisition delivers every access unit byte for byte. argv[1]: the seconds of
// stream.
#include "BenchHttpH264.h"

#include "fakecamera/FakeCamera.h"

#include <cstdlib>

namespace {

constexpr char kName[] = "http-multipart-h264";
constexpr int kStreams = 8;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const auto units = bench::MakeHttpH264Clip(kName, folder.Path() / "bench.h264", seconds);
  bench::HttpH264Bench b{kName, L"LiveRtspTunnelSx", fakecamera::kMyBoundaryHeader, {}, {},
                         [](const std::string& url) {
                           return "gst-launch-1.0 -q souphttpsrc location='" + url +
                                  "' ! multipartdemux boundary=myboundary ! fakesink >/dev/null";
                         }};
  unsigned long counter = 1000;
  for (const auto& unit : units) {
    const std::string body(unit.begin(), unit.end());
    b.frames.push_back(
        fakecamera::MyBoundaryPart(fakecamera::MyBoundaryLines(body, "2026-12-28 Mon 10:11:12", counter), body));
    b.expected.push_back(body);
    counter += 1000 / bench::kHttpH264Fps;
  }
  return bench::RunHttpH264Bench(b, kStreams, seconds);
}
