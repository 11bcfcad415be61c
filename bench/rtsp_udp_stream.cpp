// rtsp-udp-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveRtpMulticast
// acquisitions (video and audio) in the test host, taking 20 s of 1080p25 H.264 at 8 Mbit/s
// with AAC from the RTSP test peer over UDP, against 8 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// on the same shared media. The peer listens on 127.0.0.1:554 in a network namespace of the
// benchmark's own. The output check (untimed): one acquisition's frame dump holds the NAL units
// of ffmpeg's "-c copy -f h264" of the same stream (parameter sets and delimiters aside).
#include "BenchRtspStream.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-udp-stream";
constexpr int kStreams = 8;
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

}  // namespace

int main() { return bench::RunRtspStreamBench(kName, kStreams, Acquire); }
