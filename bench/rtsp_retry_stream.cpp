// rtsp-retry-stream: CPU seconds (user + system) per stream of 16 simultaneous LiveRetry
// acquisitions (motion retried) over LiveRtpMulticast in the test host, taking 20 s of 1080p25
// H.264 at 8 Mbit/s from the RTSP test peer over UDP, against 16 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// on the same shared media: the work of rtsp-udp-stream plus the retrying layer. Each run ends
// when the peer's BYE at the media's end puts every retrying thread to sleep. The peer listens on
// 127.0.0.1:554 in a network namespace of the benchmark's own. Output check (untimed): one
// acquisition delivers at least 490 of the 500 frames, and its dump decodes without an error.
#include "BenchRtpTakers.h"
#include "BenchSupport.h"
#include "KestraLib/RetryConfig.h"
#include "rtsppeer/RtspPeer.h"

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-retry-stream";
constexpr int kStreams = 16;
using namespace std::chrono_literals;
using Code = KestraLib::IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// `count` retrying acquisitions at once until each sleeps after the peer's end of the media;
// the CPU seconds per stream, negative on failure. The frames of the first go to `dump`.
double Acquire(int count, const std::string& dump) {
  KestraTest::CTestHost host;
  const KestraLib::CNetworkConfig network = bench::RtpBenchNetwork(5000000, 64 * 1024 * 1024);
  const KestraLib::CMotionConfig motion(L"H264", L"RTP");
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> inners, retries;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> recorders;
  std::vector<std::unique_ptr<KestraLib::IThread>> threads(static_cast<std::size_t>(count));
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  for (std::size_t i = 0; i < std::size_t(count); ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    recorders.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    inners.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpMulticast"));
    inners.back()->Initialize({{L"object", L"/bench"}}, {Code::Motion}, {}, nullptr, network, motion,
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig());
    retries.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRetry"));
    retries.back()->Initialize({}, {Code::MotionRetry}, {{Code::Motion, inners.back().get()}}, nullptr, network, motion,
                               KestraLib::CImageConfig(), KestraLib::CAudioConfig(),
                               KestraLib::CRetryConfig(KestraLib::CRetryConfig::RetryMode_Unlimited, 0, 30));
    retries.back()->StartMotionThread(threads[i], recorders.back().get());
  }
  bool ok = true;
  for (auto& journal : journals)
    ok = ok && journal->WaitForCount(Stream::Motion, Call::EnterSleep, 1, 90s) &&
         journal->Count(Stream::Motion, Call::Binary) > 0;
  for (auto& thread : threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  const double seconds = bench::CpuSeconds(RUSAGE_SELF) - start;
  if (!dump.empty()) {
    ok = ok && journals.front()->Count(Stream::Motion, Call::Binary) >= 490 &&
         KestraTest::WriteFrameDump(*journals.front(), Stream::Motion, dump, dump + ".index");
  }
  threads.clear();
  return ok ? seconds / count : -1.0;
}

}  // namespace

int main() {
  if (!bench::EnterBenchNamespace(kName)) return 1;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.mp4";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t 20 -c:v libx264 "
                  "-preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M -pix_fmt yuv420p " +
                  bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/bench", "h264", clip}}, {.port = 554, .transport = "udp"});
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" +
                             peer.Url("/bench") + "'";

  const bench::fs::path dump = folder.Path() / "ours.h264";
  if (Acquire(1, dump.string()) <= 0) return bench::OutputDiffers(kName, "fewer than 490 of 500 frames");
  if (!bench::Run("ffmpeg -v error -xerror -f h264 -i " + bench::Quoted(dump) + " -f null -"))
    return bench::OutputDiffers(kName, "the dump does not decode");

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
