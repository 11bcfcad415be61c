// compose-retry-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveCompose
// acquisitions (MotionAudioRetry over two LiveRetry parts over LiveRtpMulticast) in the test
// host, taking 20 s of 1080p25 H.264 at 8 Mbit/s with AAC from the RTSP test peer over UDP,
// against 8 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// on the same shared media. The peer listens on 127.0.0.1:554 in a network namespace of the
// benchmark's own. One retry at most: the peer's BYE at the end of the media ends each part,
// and the composite ends both media. Output check (untimed): one acquisition holds every frame
// of the stream, in order, as ffmpeg's "-c copy -f h264" of it.
#include "BenchRtspStream.h"
#include "KestraLib/RetryConfig.h"
#include "testhost/TestHost.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "compose-retry-stream";
constexpr int kStreams = 8;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

KestraLib::CNetworkConfig Network() {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(10);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(60000);
  network.SetRtpKeepBufSize(64 * 1024 * 1024);
  return network;
}

// One composite acquisition: its parts, which the host keeps alive while it runs.
struct CComposite {
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> rtsp, motion, audio, compose;
};

CComposite MakeComposite(const KestraTest::CTestHost& host) {
  using Code = KestraLib::IBinaryTakerLive::enFuncCode;
  const KestraLib::CRetryConfig retry(KestraLib::CRetryConfig::RetryMode_Limited, 1, 0);
  CComposite c;
  c.rtsp = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpMulticast");
  c.rtsp->Initialize({{L"object", L"/bench"}, {L"object_audio", L"/bench"}}, {Code::Motion, Code::Audio}, {}, nullptr,
                     Network(), KestraLib::CMotionConfig(L"H264", L"RTP"), KestraLib::CImageConfig(),
                     KestraLib::CAudioConfig(L"AAC", L"RTP"));
  c.motion = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRetry");
  c.motion->Initialize({}, {Code::MotionRetry}, {{Code::Motion, c.rtsp.get()}}, nullptr, Network(),
                       KestraLib::CMotionConfig(), KestraLib::CImageConfig(), KestraLib::CAudioConfig(), retry);
  c.audio = host.Create<KestraLib::IBinaryTakerLive>(L"LiveRetry");
  c.audio->Initialize({}, {Code::AudioRetry}, {{Code::Audio, c.rtsp.get()}}, nullptr, Network(),
                      KestraLib::CMotionConfig(), KestraLib::CImageConfig(), KestraLib::CAudioConfig(), retry);
  c.compose = host.Create<KestraLib::IBinaryTakerLive>(L"LiveCompose");
  c.compose->Initialize({}, {Code::MotionAudioRetry}, {{Code::MotionRetry, c.motion.get()}, {Code::AudioRetry, c.audio.get()}},
                        nullptr, Network(), KestraLib::CMotionConfig(), KestraLib::CImageConfig(),
                        KestraLib::CAudioConfig());
  return c;
}

// `count` acquisitions at once until the peer ends the media; the CPU seconds per stream,
// negative on failure. The video frames of the first go to `dump`.
double Acquire(int count, const std::string& dump) {
  KestraTest::CTestHost host;
  std::vector<CComposite> composites;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraTest::CAudioRecorder>> audios;
  std::vector<std::unique_ptr<KestraLib::IMotionAudioThread>> threads(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) composites.push_back(MakeComposite(host));
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < count; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    audios.push_back(std::make_unique<KestraTest::CAudioRecorder>(*journals.back()));
    composites[std::size_t(i)].compose->StartMotionAudioThread(threads[static_cast<std::size_t>(i)],
                                                               motions.back().get(), true, audios.back().get(), true);
  }
  bool ok = true;
  for (auto& journal : journals) {
    ok = ok && journal->WaitForCount(Stream::Motion, Call::ThreadStop, 1, 90s) &&
         journal->WaitForCount(Stream::Audio, Call::ThreadStop, 1, 30s) &&
         journal->Count(Stream::Motion, Call::Binary) > 0;
  }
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

int main() { return bench::RunRtspStreamBench(kName, kStreams, Acquire); }
