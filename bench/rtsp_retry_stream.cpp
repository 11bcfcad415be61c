// rtsp-retry-stream: CPU seconds (user + system) per stream of 16 simultaneous LiveRetry
// acquisitions (motion retried) over LiveRtpMulticast in the test host, taking 20 s of 1080p25
// H.264 at 8 Mbit/s from the RTSP test peer over UDP, against 16 simultaneous ffmpeg
// clients of the same shared media (bench/BenchRtspStream.h): the work of rtsp-udp-stream plus
// the retrying layer. Each run ends when the peer's BYE at the media's end puts every retrying
// thread to sleep. Output check (untimed): one acquisition's video dump against ffmpeg's copy.
#include "BenchRtspStream.h"
#include "KestraLib/RetryConfig.h"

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
  if (!dump.empty() && !KestraTest::WriteFrameDump(*journals.front(), Stream::Motion, dump, dump + ".index")) ok = false;
  threads.clear();
  return ok ? seconds / count : -1.0;
}

}  // namespace

int main() { return bench::RunRtspStreamBench(kName, kStreams, Acquire, false); }
