// Reception of ffmpeg's RTP sender: ffmpeg's tee muxer sends one run to our session and to a
// second ffmpeg that copies the stream into a file, and the two results are compared.
#include "RtpTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace rtptest;

namespace {

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The NAL units of an Annex B stream, without their start codes (3 or 4 bytes).
std::vector<Bytes> NalUnits(const Bytes& s) {
  std::vector<Bytes> units;
  std::size_t i = 0, start = std::string::npos;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && s[end - 1] == 0) --end;  // the zero of a 4-byte start code
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != std::string::npos) units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(start), s.end());
  return units;
}

struct Received {
  std::vector<Bytes> frames;  // access units (H.264) or frame payloads
  std::vector<double> wallTimes;
  std::vector<std::uint32_t> rtpTimes;
  Bytes copied;               // the second ffmpeg's file
  bool bye = false;
};

// Sends the clip once with ffmpeg -re through its tee muxer to the session and to a second
// ffmpeg, which writes the first 299 frames in `format` (it ends by itself then).
Received SendThroughTee(const TempFolder& folder, const std::string& clip, const std::string& encoding, bool h264,
                        const std::string& format, const std::string& rtpOptions = "") {
  Received r;
  const std::string ffmpeg = FindProgram("ffmpeg");
  int clientPort = -1, senderPort = -1, copyPort = -1;
  std::unique_ptr<CRtspSession> session;
  {
    auto hold = AcquireRtpBindLock();
    clientPort = FindFreeRtpPortPair(30000, 39999);
    for (int i = 0; i < 100 && (senderPort < 0 || senderPort == clientPort); ++i)
      senderPort = FindFreeRtpPortPair(40000, 44999);
    for (int i = 0; i < 100 && (copyPort < 0 || copyPort == clientPort || copyPort == senderPort); ++i)
      copyPort = FindFreeRtpPortPair(45000, 49999);
    CRtspSession::TransportMap map{{"destination", "127.0.0.1"},
                                   {"port1", std::to_string(senderPort)},
                                   {"port2", std::to_string(senderPort + 1)}};
    session = std::make_unique<CRtspSession>(map, "trackID=0", 96, 90000);
    EXPECT_TRUE(session->Open(h264, nullptr, false, clientPort));
  }
  session->SetKeepBufferLimit(64 << 20);
  const std::string sdp = folder.File("copy.sdp");
  std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=copy\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " << copyPort
                     << " RTP/AVP 96\r\na=rtpmap:96 " << encoding << "/90000\r\n";
  CChild copier({ffmpeg, "-nostdin", "-v", "error", "-y", "-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-c", "copy",
                 "-frames:v", "299", "-f", format, folder.File("copy.out")});
  EXPECT_TRUE(WaitFor([&] { return IsUdpPortBound(copyPort); })) << "the copying ffmpeg does not listen";
  CChild sender({ffmpeg, "-nostdin", "-v", "error", "-re", "-i", clip, "-map", "0:v", "-c", "copy", "-f", "tee",
                 "[f=rtp" + rtpOptions + "]rtp://127.0.0.1:" + std::to_string(clientPort) + "?localrtpport=" + std::to_string(senderPort) +
                     "&localrtcpport=" + std::to_string(senderPort + 1) + "|[f=rtp]rtp://127.0.0.1:" +
                     std::to_string(copyPort)});
  std::vector<std::uint8_t> unit;
  const auto drain = [&] {
    while (auto frame = session->GetFrame(&unit)) {
      r.frames.push_back(h264 ? unit : frame->data);
      r.wallTimes.push_back(frame->wallTime);
      r.rtpTimes.push_back(frame->rtpTime);
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = -2;
  while (std::chrono::steady_clock::now() < deadline) {
    session->WaitForFrame(100);
    drain();
    status = sender.Poll();
    if (status != -2) break;
  }
  EXPECT_EQ(status, 0) << "ffmpeg's sender";
  // The last datagrams in flight: drained until a second passes without a frame (a loaded
  // machine may hold the session's receive thread back for a moment).
  for (auto quiet = std::chrono::steady_clock::now(), limit = quiet + std::chrono::seconds(20);
       std::chrono::steady_clock::now() - quiet < std::chrono::seconds(1) && std::chrono::steady_clock::now() < limit;) {
    session->WaitForFrame(100);
    const std::size_t before = r.frames.size();
    drain();
    if (r.frames.size() != before) quiet = std::chrono::steady_clock::now();
  }
  r.bye = session->IsByeReceived();
  EXPECT_FALSE(session->IsOverflowed());
  EXPECT_FALSE(session->IsClockChanged());
  EXPECT_EQ(copier.Wait(10000), 0) << "the copying ffmpeg";
  r.copied = ReadAll(folder.File("copy.out"));
  return r;
}

class RtpReception : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("ffmpeg").empty()) GTEST_FAIL() << "ffmpeg is missing (tools/install-deps installs it)";
  }
  TempFolder folder;
};

// 300 frames at 100 fps: 3 s of sending. Parameter sets in-band at every key frame.
TEST_F(RtpReception, H264FramesEqualFfmpegsCopy) {
  const std::string clip = folder.File("clip.ts");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=100 -frames:v 300 "
                         "-c:v libx264 -bf 0 -g 50 -pix_fmt yuv420p -bsf:v dump_extra -f mpegts " + clip)
                            .c_str()),
            0);
  const Received r = SendThroughTee(folder, clip, "H264", true, "h264");
  EXPECT_FALSE(r.bye);
  ASSERT_EQ(r.frames.size(), 299u) << "the last frame is held";
  std::vector<Bytes> ours;
  for (const Bytes& unit : r.frames)
    for (Bytes& nal : NalUnits(unit)) ours.push_back(std::move(nal));
  const std::vector<Bytes> theirs = NalUnits(r.copied);
  ASSERT_GE(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << "NAL unit " << i;
  EXPECT_EQ(r.rtpTimes.front(), 0u);
  EXPECT_EQ(r.rtpTimes[1], 900u);
}

TEST_F(RtpReception, Mpeg4FramesEqualFfmpegsCopyAndTimesIncrease) {
  const std::string clip = folder.File("clip.ts");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=100 -frames:v 300 "
                         "-c:v mpeg4 -bf 0 -g 50 -f mpegts " + clip)
                            .c_str()),
            0);
  // ffmpeg ends this run with an RTCP BYE.
  const Received r = SendThroughTee(folder, clip, "MP4V-ES", false, "m4v", ":rtpflags=send_bye");
  EXPECT_TRUE(r.bye);
  ASSERT_EQ(r.frames.size(), 299u);
  Bytes ours;
  for (const Bytes& f : r.frames) ours.insert(ours.end(), f.begin(), f.end());
  ASSERT_GE(r.copied.size(), ours.size());
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), r.copied.begin())) << "our frames begin ffmpeg's m4v stream";
  for (std::size_t i = 1; i < r.wallTimes.size(); ++i) ASSERT_GT(r.wallTimes[i], r.wallTimes[i - 1]) << i;
  EXPECT_NEAR(r.wallTimes.back() - r.wallTimes.front(), 2.98, 0.02);
}

}  // namespace
