// rtsp-start-32: seconds until all of 32 LiveRtpMulticast acquisitions started at once (video
// and audio, so the machine-wide bind lock is taken 64 times) have delivered their first video
// frame, against 32 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/start -frames:v 1 -f null -
// The RTSP test peer listens on 127.0.0.1:554 in a network namespace of the benchmark's own.
#include "BenchRtpTakers.h"
#include "BenchSupport.h"

#include "rtsppeer/RtspPeer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-start-32";
constexpr int kStreams = 32;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds from the first start to the last first frame; negative on failure.
double StartAll() {
  bench::CRtpTakers all(kStreams);
  for (int i = 0; i < kStreams; ++i) all.Add(L"/start", bench::RtpBenchNetwork(1000000, 16 * 1024 * 1024));
  const double start = Now();
  for (std::size_t i = 0; i < std::size_t(kStreams); ++i) all.Start(i);
  bool ok = true;
  for (auto& journal : all.journals) ok = ok && journal->WaitForCount(Stream::Motion, Call::Binary, 1, 60s);
  const double seconds = Now() - start;
  for (auto& thread : all.threads) thread->RequestStop();
  for (auto& thread : all.threads) thread->BlockWhileRunning(KestraLib::INFINITE);
  all.threads.clear();
  return ok ? seconds : -1.0;
}

}  // namespace

int main() {
  if (!bench::EnterBenchNamespace(kName)) return 1;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = rtsppeer::MakeMedia(folder.Path(), "h264+aac", 60);
  if (clip.empty()) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/start", "h264+aac", clip}}, {.port = 554, .transport = "udp"});
  const std::string url = peer.Url("/start");
  const bench::PairedTimes times = bench::PairedRounds(StartAll, [&] {
    std::string command = "(";
    for (int i = 0; i < kStreams; ++i)
      command += "ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" + url +
                 "' -frames:v 1 -f null - & ";
    command += "wait)";
    const double start = Now();
    if (!bench::Run(command)) return -1.0;
    return Now() - start;
  });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
