// rtsp-http-tunnel-stream: CPU seconds (user + system) per stream of 8 simultaneous
// LiveRtspTunnelGen2 acquisitions (video and audio on one tunnel each) in the test host, taking
// 60 s of 1080p25 H.264 at 8 Mbit/s with AAC through the RTSP test peer's HTTP tunnel, against 8
// simultaneous
//   ffmpeg -rtsp_transport http -i rtsp://127.0.0.1:PORT/benchN -c copy -f null -
// on the same streams. The peer listens on an ephemeral port of 127.0.0.1 (the tunnel port is
// the configuration's) and serves the clip on one mount per stream, /bench0 to /bench7: many
// tunnels on one shared media time out or fail at the peer, ffmpeg's as well as ours. The output check (untimed): one acquisition takes (nearly) every
// frame of the stream and audio with it. Every acquisition must run to the media's end without
// ending by itself (a keep-buffer overflow would end it with an error).
//   bench_rtsp_http_tunnel_stream [SECONDS]   the stream's length, 60 by default
#include "BenchSupport.h"

#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"

#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-http-tunnel-stream";
constexpr int kStreams = 8;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

KestraLib::CNetworkConfig Network(int port) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"", L"");
  network.SetTimeout(10);
  network.SetBufSize(5000000);
  network.SetRtpKeepBufSize(64 * 1024 * 1024);
  return network;
}

struct Outcome {
  double cpuPerStream = -1;
  std::size_t videoFrames = 0, audioBlocks = 0;
};

// `count` acquisitions at once until the media ends (no new video frame in any of them for 2 s);
// a failure when one ended by itself or took nothing.
std::wstring Mount(int index) { return L"/bench" + std::to_wstring(index); }

Outcome Acquire(int count, int port, int seconds) {
  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraTest::CAudioRecorder>> audios;
  std::vector<std::unique_ptr<KestraLib::IMotionAudioThread>> threads(static_cast<std::size_t>(count));
  // The peer drops a tunnel whose POST connection closes: one POST connection is kept.
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < count; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    audios.push_back(std::make_unique<KestraTest::CAudioRecorder>(*journals.back()));
    const KestraLib::ParameterMap options{{L"overhttp", L"true"}, {L"object", Mount(i)},
                                          {L"RTSPPOSTKeepSession", L"true"}, {L"SplitAudioVideo", L"false"}};
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtspTunnelGen2"));
    takers.back()->Initialize(options, {KestraLib::IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr,
                              Network(port), KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"),
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"AAC", L"RTP"));
    takers.back()->StartMotionAudioThread(threads[static_cast<std::size_t>(i)], motions.back().get(), true,
                                          audios.back().get(), true);
  }
  bool ok = true;
  for (auto& journal : journals) ok = ok && journal->WaitForCount(Stream::Motion, Call::Binary, 1, 30s);
  // The media's end: no new frame for 2 s (bounded by the stream's length and a minute more).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 60);
  std::size_t total = 0;
  for (;;) {
    std::size_t now = 0;
    for (auto& journal : journals) now += journal->Count(Stream::Motion, Call::Binary);
    if (now == total || std::chrono::steady_clock::now() > deadline) break;
    total = now;
    std::this_thread::sleep_for(2s);
  }
  for (auto& journal : journals) ok = ok && journal->Count(Stream::Motion, Call::ThreadStop) == 0;
  for (auto& thread : threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  Outcome outcome;
  const double cpu = bench::CpuSeconds(RUSAGE_SELF) - start;
  for (auto& journal : journals)
    for (const auto& stop : journal->Records(Stream::Motion, Call::ThreadStop)) ok = ok && stop.error == nullptr;
  outcome.videoFrames = journals.front()->Count(Stream::Motion, Call::Binary);
  outcome.audioBlocks = journals.front()->Count(Stream::Audio, Call::Binary);
  threads.clear();
  if (ok) outcome.cpuPerStream = cpu / count;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.mp4";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 "
                  "-f lavfi -i sine=frequency=440:sample_rate=16000 -t " + std::to_string(seconds) +
                  " -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M "
                  "-pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k " + bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  std::vector<rtsppeer::CMount> mounts;
  for (int i = 0; i < kStreams; ++i) mounts.push_back({"/bench" + std::to_string(i), "h264+aac", clip});
  rtsppeer::CRtspPeer peer(mounts, {.transport = "tcp"});
  std::vector<std::string> clients;
  for (const rtsppeer::CMount& mount : mounts)
    clients.push_back("ffmpeg -hide_banner -loglevel error -nostdin -timeout 5000000 -rtsp_transport http -i '" +
                      peer.Url(mount.path) + "' -c copy -f null -");

  // Output check, untimed: one acquisition takes (nearly) every frame, and audio.
  const Outcome check = Acquire(1, peer.Port(), seconds);
  const std::size_t frames = std::size_t(seconds) * 25;
  if (check.cpuPerStream <= 0 || check.videoFrames + 50 < frames || check.audioBlocks == 0)
    return bench::OutputDiffers(kName, std::to_string(check.videoFrames) + " frames of " + std::to_string(frames) +
                                           ", " + std::to_string(check.audioBlocks) + " audio blocks");

  const bench::PairedTimes times = bench::PairedRounds(
      [&] { return Acquire(kStreams, peer.Port(), seconds).cpuPerStream; },
      [&] { return bench::ParallelClientsCpuSeconds(clients); });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed (an acquisition ended by itself or took nothing)\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
