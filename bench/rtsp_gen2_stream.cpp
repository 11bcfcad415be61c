// rtsp-gen2-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveRtpMulticastGen2
// acquisitions in the test host, with Digest authentication and the GET_PARAMETER keep-alive,
// taking 60 s of 1080p25 H.264 at 8 Mbit/s from the RTSP test peer over UDP, against 8
// simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://USER:PASS@127.0.0.1:PORT/bench -c copy -f null -
// on the same shared media. The peer listens on an ephemeral port of 127.0.0.1 ("RTSP_Port").
// The output check (untimed): one acquisition delivers the whole stream's frames and ends with
// the peer's BYE.
#include "BenchSupport.h"

#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "rtsp-gen2-stream";
constexpr int kStreams = 8;
constexpr int kSeconds = 60;
constexpr char kUser[] = "bench";
constexpr char kPassword[] = "gen2-pw";
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

KestraLib::CNetworkConfig Network() {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 80, L"bench", L"gen2-pw");  // kUser, kPassword
  network.SetTimeout(10);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(60000);
  network.SetRtpKeepBufSize(64 * 1024 * 1024);
  return network;
}

// `count` acquisitions at once until the peer ends the media (its BYE ends each stream); the
// CPU seconds per stream, negative on failure. *frames: the first acquisition's frame count.
double Acquire(int count, int port, std::size_t* frames) {
  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraLib::IThread>> threads(static_cast<std::size_t>(count));
  const KestraLib::ParameterMap options{{L"object", L"/bench"},
                                        {L"RTSP_Port", std::to_wstring(port)},
                                        {L"RTSP_SendGetParameter", L"true"}};
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < count; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpMulticastGen2"));
    takers.back()->Initialize(options, {}, {}, nullptr, Network(), KestraLib::CMotionConfig(L"H264", L"RTP"),
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig());
    takers.back()->StartMotionThread(threads[static_cast<std::size_t>(i)], motions.back().get());
  }
  bool ok = true;
  for (auto& journal : journals)
    ok = ok && journal->WaitForCount(Stream::Motion, Call::ThreadStop, 1, std::chrono::seconds(kSeconds + 60)) &&
         journal->Count(Stream::Motion, Call::Binary) > 0;
  for (auto& thread : threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  const double seconds = bench::CpuSeconds(RUSAGE_SELF) - start;
  if (frames) *frames = journals.front()->Count(Stream::Motion, Call::Binary);
  threads.clear();
  return ok ? seconds / count : -1.0;
}

}  // namespace

int main() {
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.mp4";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t " +
                  std::to_string(kSeconds) +
                  " -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M "
                  "-pix_fmt yuv420p " + bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/bench", "h264", clip}},
                           {.transport = "udp", .auth = "digest", .user = kUser, .password = kPassword});
  const std::string url = "rtsp://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                          std::to_string(peer.Port()) + "/bench";
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" + url + "'";

  // Output check, untimed: one acquisition takes (nearly) every frame of the stream.
  std::size_t frames = 0;
  if (Acquire(1, peer.Port(), &frames) <= 0 || frames + 50 < std::size_t{kSeconds} * 25)
    return bench::OutputDiffers(kName, std::to_string(frames) + " frames of " + std::to_string(kSeconds * 25));

  const bench::PairedTimes times = bench::PairedRounds([&] { return Acquire(kStreams, peer.Port(), nullptr); },
                                                       [&] {
                                                         return bench::ParallelClientsCpuSeconds(
                                                             kStreams, ffmpeg + " -c copy -f null -");
                                                       });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
