// rtp-ingest: CPU seconds (user + system) to take 20 s of 1080p25 H.264 at 20 Mbit/s from the
// RTSP test peer over UDP unicast, ours (OPTIONS, DESCRIBE, SETUP, PLAY, then one CRtspSession
// drained by GetFrame into access units) against ffmpeg's
//   ffmpeg -rtsp_transport udp -i rtsp://127.0.0.1:P/bench -c copy -f null -
// The output check (untimed): the NAL units of our access units equal those of ffmpeg's
// "-c copy -f h264" of the same stream (parameter sets and delimiters aside), and no packet
// was lost on our side.
#include "BenchH264.h"
#include "BenchSupport.h"

#include "rtsp/RtspMulticastThread.h"
#include "rtsp/Sdp.h"
#include "rtsppeer/RtspPeer.h"

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "rtp-ingest";
using Bytes = std::vector<std::uint8_t>;

struct CIngest {
  std::vector<Bytes> accessUnits;
  unsigned lost = 0;
  bool ok = false;
};

// Our side, whole: the requests, the session, the drain until the stream has ended.
CIngest Ingest(const rtsppeer::CRtspPeer& peer) {
  CIngest result;
  CRtspMulticastThread thread(KestraLib::CNetworkConfig(L"127.0.0.1", 554, L"", L""),
                              KestraLib::CMotionConfig(L"H264", L"RTP"), nullptr, KestraLib::CAudioConfig(), nullptr);
  thread.m_strObjectPath = "/bench";
  thread.m_nCSeq = 1;
  auto control = std::make_unique<CRtpMulticastSocket>();
  control->m_nTimeout = 10000;
  if (!control->Create(1, 6, 0) || !control->Connect("127.0.0.1", peer.Port())) return result;
  thread.m_pControl = std::move(control);
  thread.ParseRtspReply(thread.BuildOptionsRequest(""));
  const std::string sdp = thread.ParseRtspReply(thread.BuildDescribeRequest());
  const SdpSessionPtr description(ParseSdp(sdp.data(), "/bench", static_cast<int>(sdp.size())));
  if (!description || description->firstMedia == nullptr) return result;
  const std::string trackControl = description->firstMedia->control;
  const int port = FindFreeRtpPortPair(40000, 60000);
  thread.ParseRtspReply(thread.BuildSetupRequest(trackControl, "", port));
  if (thread.m_replyMap.empty()) return result;
  CRtspSession session(thread.m_replyMap, trackControl, description->firstMedia->payloadType, 90000);
  session.SetKeepBufferLimit(256 * 1024 * 1024);
  session.Open(true, nullptr, false, port);
  const std::string id = thread.m_replyMap["Session"];
  thread.ParseRtspReply(thread.BuildPlayRequest(trackControl, id));

  Bytes unit;
  const auto drain = [&] {
    while (session.GetFrame(&unit))
      if (!unit.empty()) result.accessUnits.push_back(unit);
  };
  // The stream has ended when no frame came for 3 s (or the peer said BYE).
  while (session.WaitForFrame(3000) && !session.IsByeReceived()) drain();
  drain();
  session.BuildReceiverReportBlock();
  const auto block = session.GetReportBlock();
  result.lost = (unsigned(block[5]) << 16) | (unsigned(block[6]) << 8) | block[7];
  thread.ParseRtspReply(thread.BuildTeardownRequest(peer.Url("/bench"), id));
  result.ok = !session.IsOverflowed();
  return result;
}

}  // namespace

int main() {
  bench::TempFolder folder("rtp-ingest");
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.mp4";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t 20 "
                  "-c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 20M -maxrate 20M "
                  "-bufsize 20M -pix_fmt yuv420p " + bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  rtsppeer::CRtspPeer peer({{"/bench", "h264", clip}}, {.transport = "udp"});
  const std::string url = peer.Url("/bench");

  // Output check, untimed.
  const bench::fs::path copy = folder.Path() / "copy.h264";
  const CIngest checked = Ingest(peer);
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -timeout 5000000 -rtsp_transport udp -i '" + url +
                  "' -c copy -f h264 " + bench::Quoted(copy)))
    return bench::OutputDiffers(kName, "ffmpeg did not take the stream");
  std::ifstream in(copy, std::ios::binary);
  const std::vector<Bytes> theirs = bench::NalUnits(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  Bytes joined;
  for (const Bytes& unit : checked.accessUnits) joined.insert(joined.end(), unit.begin(), unit.end());
  const std::vector<Bytes> ours = bench::NalUnits(joined);
  if (!checked.ok || checked.lost != 0)
    return bench::OutputDiffers(kName, std::to_string(checked.lost) + " packets lost or the queue overflowed");
  // The last frame stays held until a next one would arrive: ours may lack its units.
  if (ours.empty() || ours.size() > theirs.size() || ours.size() + 2 < theirs.size() ||
      !std::equal(ours.begin(), ours.end(), theirs.begin()))
    return bench::OutputDiffers(kName, std::to_string(ours.size()) + " NAL units against ffmpeg's " +
                                           std::to_string(theirs.size()));

  const bench::PairedTimes times = bench::PairedRounds(
      [&] {
        const double start = bench::CpuSeconds(RUSAGE_SELF);
        const CIngest run = Ingest(peer);
        return run.ok && !run.accessUnits.empty() ? bench::CpuSeconds(RUSAGE_SELF) - start : -1.0;
      },
      [&] {
        const double start = bench::CpuSeconds(RUSAGE_CHILDREN);
        if (!bench::Run("ffmpeg -hide_banner -loglevel error -timeout 5000000 -rtsp_transport udp -i '" + url +
                        "' -c copy -f null -"))
          return -1.0;
        return bench::CpuSeconds(RUSAGE_CHILDREN) - start;
      });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
