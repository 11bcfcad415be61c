// rtsp-udp-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveRtpMulticast
// acquisitions (video and audio) in the test host, taking 20 s of 1080p25 H.264 at 8 Mbit/s
// with AAC from the RTSP test peer over UDP, against 8 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// on the same shared media. The peer listens on 127.0.0.1:554 in a network namespace of the
// benchmark's own. The output check (untimed): one acquisition's frame dump holds the NAL units
// of ffmpeg's "-c copy -f h264" of the same stream (parameter sets and delimiters aside).
#include "BenchH264.h"
#include "BenchRtpTakers.h"
#include "BenchSupport.h"

#include "rtsppeer/RtspPeer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-udp-stream";
constexpr int kStreams = 8;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

// `count` acquisitions at once until the peer ends the media (its BYE ends each stream); the
// CPU seconds per stream, negative on failure. The video frames of the first go to `dump`.
double Acquire(int count, const std::string& dump) {
  bench::CRtpTakers all(static_cast<std::size_t>(count));
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  for (std::size_t i = 0; i < std::size_t(count); ++i) {
    all.Add(L"/bench", bench::RtpBenchNetwork(5000000, 64 * 1024 * 1024));
    all.Start(i);
  }
  bool ok = true;
  for (auto& journal : all.journals) {
    ok = ok && journal->WaitForCount(Stream::Motion, Call::ThreadStop, 1, 90s) &&
         journal->WaitForCount(Stream::Audio, Call::ThreadStop, 1, 30s) &&
         journal->Count(Stream::Motion, Call::Binary) > 0;
  }
  for (auto& thread : all.threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  const double seconds = bench::CpuSeconds(RUSAGE_SELF) - start;
  if (!dump.empty() && !KestraTest::WriteFrameDump(*all.journals.front(), Stream::Motion, dump, dump + ".index"))
    ok = false;
  all.threads.clear();
  return ok ? seconds / count : -1.0;
}

Bytes ReadAll(const bench::fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
  if (!bench::EnterBenchNamespace(kName)) return 1;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.mp4";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -f lavfi "
                  "-i sine=frequency=440:sample_rate=16000 -t 20 -c:v libx264 -preset ultrafast -profile:v baseline "
                  "-bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k " +
                  bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/bench", "h264+aac", clip}}, {.port = 554, .transport = "udp"});
  const std::string url = peer.Url("/bench");
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" + url + "'";

  // Output check, untimed: one acquisition beside one ffmpeg copy of the same shared stream.
  const bench::fs::path dump = folder.Path() / "ours.h264", copy = folder.Path() / "copy.h264";
  std::string copied;
  double checked = 0;
  {
    std::thread theirs([&] { copied = bench::Run(ffmpeg + " -c copy -f h264 -y " + bench::Quoted(copy)) ? "ok" : ""; });
    checked = Acquire(1, dump.string());
    theirs.join();
  }
  if (checked <= 0 || copied.empty()) return bench::OutputDiffers(kName, "a side did not take the stream");
  const std::vector<Bytes> ours = bench::NalUnits(ReadAll(dump)), theirs = bench::NalUnits(ReadAll(copy));
  // The two joined the shared stream a moment apart and the last frame may be held back: the
  // shorter run must lie inside the longer one, and both hold nearly all frames.
  const std::vector<Bytes>& shorter = ours.size() <= theirs.size() ? ours : theirs;
  const std::vector<Bytes>& longer = ours.size() <= theirs.size() ? theirs : ours;
  if (shorter.empty() || longer.size() > shorter.size() + 60 ||
      std::search(longer.begin(), longer.end(), shorter.begin() + 1, shorter.end() - 1) == longer.end())
    return bench::OutputDiffers(kName, std::to_string(ours.size()) + " NAL units against ffmpeg's " +
                                           std::to_string(theirs.size()));

  const bench::PairedTimes times = bench::PairedRounds([&] { return Acquire(kStreams, ""); },
                                                       [&] {
                                                         std::string command = "(";
                                                         for (int i = 0; i < kStreams; ++i)
                                                           command += ffmpeg + " -c copy -f null - & ";
                                                         command += "wait)";
                                                         const double start = bench::CpuSeconds(RUSAGE_CHILDREN);
                                                         if (!bench::Run(command)) return -1.0;
                                                         return (bench::CpuSeconds(RUSAGE_CHILDREN) - start) / kStreams;
                                                       });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
