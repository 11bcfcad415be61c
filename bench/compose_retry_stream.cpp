// compose-retry-stream: CPU seconds (user + system) per stream of 8 simultaneous LiveCompose
// acquisitions (MotionAudioRetry over two LiveRetry parts over LiveRtpMulticast) in the test
// host, taking 20 s of 1080p25 H.264 at 8 Mbit/s with AAC from the RTSP test peer over UDP,
// against 8 simultaneous
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1/bench -c copy -f null -
// on the same shared media. The peer listens on 127.0.0.1:554 in a network namespace of the
// benchmark's own. One retry at most: the peer's BYE at the end of the media ends each part,
// and the composite ends both media. Output check (untimed): one acquisition holds every frame
// of the stream, in order, as ffmpeg's "-c copy -f h264" of it.
#include "BenchSupport.h"

#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"
#include "KestraLib/RetryConfig.h"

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

constexpr char kName[] = "compose-retry-stream";
constexpr int kStreams = 8;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
  const double start = CpuSeconds(RUSAGE_SELF);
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
  const double seconds = CpuSeconds(RUSAGE_SELF) - start;
  if (!dump.empty() && !KestraTest::WriteFrameDump(*journals.front(), Stream::Motion, dump, dump + ".index")) ok = false;
  threads.clear();
  return ok ? seconds / count : -1.0;
}

// The NAL units of an Annex B stream, without parameter sets and access-unit delimiters.
std::vector<Bytes> NalUnits(const Bytes& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
  std::vector<Bytes> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;
    if (end <= starts[k]) continue;
    const int type = stream[starts[k]] & 0x1F;
    if (type == 7 || type == 8 || type == 9) continue;
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

Bytes ReadAll(const bench::fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  const std::vector<Bytes> ours = NalUnits(ReadAll(dump)), theirs = NalUnits(ReadAll(copy));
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
                                                         const double start = CpuSeconds(RUSAGE_CHILDREN);
                                                         if (!bench::Run(command)) return -1.0;
                                                         return (CpuSeconds(RUSAGE_CHILDREN) - start) / kStreams;
                                                       });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
