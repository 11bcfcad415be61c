// http-h264-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveRtspTunnelSx2
// acquisitions in the test host, reading 60 s of 1080p25 bare H.264 at 8 Mbit/s (each frame with
// its camera time as text in an SEI) from a server thread of the benchmark, against 8
// simultaneous
//   ffmpeg -f h264 -i http://127.0.0.1:PORT/bench -c copy -f null -
// on the same streams. The output check (untimed): one acquisition delivers every frame byte for
// byte (the last ends only with a next one, which never comes). argv[1]: the seconds of stream.
#include "BenchHttpH264.h"

#include "fakecamera/FakeCamera.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kName[] = "http-h264-stream";
constexpr int kStreams = 8;

// "YYYYMMDDhhmmssmmm" of 2026-12-28 10:00:00.000 plus ms.
std::string TimeText(long ms) {
  const long second = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "20261228%02ld%02ld%02ld%03ld", 10 + second / 3600, second / 60 % 60, second % 60,
                ms % 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const auto units = bench::MakeHttpH264Clip(kName, folder.Path() / "bench.h264", seconds);
  // ffmpeg calls the close of a body without a length "premature" at the stream's end: fatal
  // messages only.
  bench::HttpH264Bench b{kName, L"LiveRtspTunnelSx2", "HTTP/1.1 200 OK\r\nContent-Type: video/h264\r\n\r\n", {}, {},
                         [](const std::string& url) {
                           return "ffmpeg -nostdin -hide_banner -loglevel fatal -f h264 -i '" + url +
                                  "' -c copy -f null -";
                         }};
  for (std::size_t i = 0; i < units.size(); ++i)
    b.frames.push_back(fakecamera::TimedH264Frame(std::string(units[i].begin(), units[i].end()),
                                                  TimeText(long(i) * 1000 / bench::kHttpH264Fps)));
  b.expected.assign(b.frames.begin(), b.frames.empty() ? b.frames.end() : b.frames.end() - 1);
  return bench::RunHttpH264Bench(b, kStreams, seconds);
}
