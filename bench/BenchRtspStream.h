// The body shared by the RTSP stream benchmarks: in a network namespace of the benchmark's own,
// 20 s of 1080p25 H.264 at 8 Mbit/s, with AAC or alone, served by the RTSP test peer on 127.0.0.1:554
// (one shared media), an untimed output check of one acquisition against ffmpeg's
// "-c copy -f h264" of the same stream, then paired rounds of `streams` acquisitions against
// `streams` simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// in CPU seconds (user + system) per stream.
#pragma once

#include "BenchH264.h"
#include "BenchRtpTakers.h"
#include "BenchSupport.h"
#include "rtsppeer/RtspPeer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// acquire(count, dump): `count` acquisitions of /bench at once until the media ends; the CPU
// seconds per stream, negative on failure; the video frames of the first go to `dump` when it
// is not empty. Without audio the stream is video alone (the peer cannot play a two-track media
// to a client that set up one track). Answers the benchmark's exit code.
inline int RunRtspStreamBench(const char* name, int streams,
                              const std::function<double(int, const std::string&)>& acquire, bool audio = true) {
  using Bytes = std::vector<std::uint8_t>;
  if (!EnterBenchNamespace(name)) return 1;
  TempFolder folder(name);
  if (!folder) return 1;
  const fs::path clip = folder.Path() / "bench.mp4";
  const std::string sound = audio ? "-f lavfi -i sine=frequency=440:sample_rate=16000 " : "";
  const std::string soundCodec = audio ? "-c:a aac -ac 1 -b:a 32k " : "";
  if (!Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 " + sound +
           "-t 20 -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M "
           "-pix_fmt yuv420p " + soundCodec + Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", name);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/bench", audio ? "h264+aac" : "h264", clip}}, {.port = 554, .transport = "udp"});
  const std::string ffmpeg =
      "ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" + peer.Url("/bench") + "'";

  // Output check, untimed: one acquisition beside one ffmpeg copy of the same shared stream.
  const fs::path dump = folder.Path() / "ours.h264", copy = folder.Path() / "copy.h264";
  bool copied = false;
  double checked = 0;
  {
    std::thread theirs([&] { copied = Run(ffmpeg + " -c copy -f h264 -y " + Quoted(copy)); });
    checked = acquire(1, dump.string());
    theirs.join();
  }
  if (checked <= 0 || !copied) return OutputDiffers(name, "a side did not take the stream");
  const auto readAll = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<Bytes> ours = NalUnits(readAll(dump)), theirs = NalUnits(readAll(copy));
  // The two joined the shared stream a moment apart and the last frame may be held back: the
  // shorter run must lie inside the longer one, and both hold nearly all frames.
  const std::vector<Bytes>& shorter = ours.size() <= theirs.size() ? ours : theirs;
  const std::vector<Bytes>& longer = ours.size() <= theirs.size() ? theirs : ours;
  if (shorter.size() < 3 || longer.size() > shorter.size() + 60 ||
      std::search(longer.begin(), longer.end(), shorter.begin() + 1, shorter.end() - 1) == longer.end())
    return OutputDiffers(name, std::to_string(ours.size()) + " NAL units against ffmpeg's " +
                                   std::to_string(theirs.size()));

  const PairedTimes times =
      PairedRounds([&] { return acquire(streams, ""); },
                   [&] { return ParallelClientsCpuSeconds(streams, ffmpeg + " -c copy -f null -"); });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", name);
    return 1;
  }
  PrintLine(name, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}

}  // namespace bench
