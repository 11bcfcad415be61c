// rtsp-start-32: seconds until all of 32 LiveRtpMulticast acquisitions started at once (video
// and audio, so the machine-wide bind lock is taken 64 times) have delivered their first video
// frame, against 32 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/start -frames:v 1 -f null -
// The RTSP test peer listens on 127.0.0.1:554 in a network namespace of the benchmark's own.
#include "BenchSupport.h"

#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"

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

KestraLib::CNetworkConfig Network() {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(10);
  network.SetBufSize(1000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(60000);
  network.SetRtpKeepBufSize(16 * 1024 * 1024);
  return network;
}

// Seconds from the first start to the last first frame; negative on failure.
double StartAll() {
  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraTest::CAudioRecorder>> audios;
  std::vector<std::unique_ptr<KestraLib::IMotionAudioThread>> threads(kStreams);
  for (int i = 0; i < kStreams; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    audios.push_back(std::make_unique<KestraTest::CAudioRecorder>(*journals.back()));
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpMulticast"));
    takers.back()->Initialize({{L"object", L"/start"}}, {}, {}, nullptr, Network(),
                              KestraLib::CMotionConfig(L"H264", L"RTP"), KestraLib::CImageConfig(),
                              KestraLib::CAudioConfig(L"AAC", L"RTP"));
  }
  const double start = Now();
  for (int i = 0; i < kStreams; ++i)
    takers[static_cast<std::size_t>(i)]->StartMotionAudioThread(threads[static_cast<std::size_t>(i)],
                                                                motions[static_cast<std::size_t>(i)].get(), true,
                                                                audios[static_cast<std::size_t>(i)].get(), true);
  bool ok = true;
  for (auto& journal : journals) ok = ok && journal->WaitForCount(Stream::Motion, Call::Binary, 1, 60s);
  const double seconds = Now() - start;
  for (auto& thread : threads) thread->RequestStop();
  for (auto& thread : threads) thread->BlockWhileRunning(KestraLib::INFINITE);
  threads.clear();
  return ok ? seconds : -1.0;
}

}  // namespace

int main() {
  std::string reason;
  if (!netns::EnterOwnNamespace(&reason)) {
    std::fprintf(stderr, "%s: %s\n", kName, reason.c_str());
    return 1;
  }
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
