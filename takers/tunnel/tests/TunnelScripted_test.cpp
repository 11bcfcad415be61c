// The session thread against a scripted tunnel camera on 127.0.0.1: the camera answers the
// tunnel GET, reads the base64 requests of the POST connection, answers OPTIONS, DESCRIBE (its
// description), SETUP (a session id and channels per control address), PLAY and TEARDOWN on
// the GET connection, and after the first PLAY sends its interleaved stream. The cases are the
// descriptions and streams real cameras send that the RTSP test peer does not: audio listed
// first, a video description of payload type 26, the audio session of a split acquisition,
// parameter sets inside H.264 byte-stream payloads, and MPEG-4 frames with their headers.
#include "tunnel/RtspOverHttpThread.h"

#include "KestraLib/BinaryBlock.h"
#include "media/base64.h"
#include "test_util.h"
#include "testhost/TestHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;
using tunnel::CRtspOverHttpThread;
using Bytes = std::vector<std::uint8_t>;

struct Track {
  std::string sessionId;
  std::string interleaved;  // "0-1"
};

class CScriptedCamera {
 public:
  CScriptedCamera(std::string sdp, std::map<std::string, Track> tracks, Bytes stream = {})
      : m_sdp(std::move(sdp)), m_tracks(std::move(tracks)), m_stream(std::move(stream)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 8);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CScriptedCamera() {
    m_stop = true;
    m_thread.join();
    for (int fd : m_fds) ::close(fd);
    ::close(m_listener);
  }
  int Port() const { return m_port; }
  // The decoded RTSP requests so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
  }
  std::size_t Count(const std::string& method) const {
    std::size_t n = 0;
    for (const std::string& r : Requests()) n += r.rfind(method + " ", 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  struct Peer {
    int fd = -1;
    bool headerRead = false, isGet = false;
    std::string header, base64, request;
  };

  static void SendAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  static std::string Header(const std::string& request, const std::string& name) {
    const std::size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + name.size() + 4;
    return request.substr(from, request.find("\r\n", from) - from);
  }

  void Answer(const std::string& request) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_requests.push_back(request);
    }
    if (m_get < 0) return;
    const std::string cseq = "RTSP/1.0 200 OK\r\nCSeq: " + Header(request, "CSeq") + "\r\n";
    std::string reply = cseq + "\r\n";
    if (request.rfind("DESCRIBE ", 0) == 0) {
      reply = cseq + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(m_sdp.size()) + "\r\n\r\n" +
              m_sdp;
    } else if (request.rfind("SETUP ", 0) == 0) {
      const std::string line = request.substr(0, request.find(" RTSP/1.0"));
      for (const auto& [control, track] : m_tracks)
        if (line.size() >= control.size() && line.compare(line.size() - control.size(), control.size(), control) == 0)
          reply = cseq + "Session: " + track.sessionId + ";timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" +
                  track.interleaved + "\r\n\r\n";
    }
    SendAll(m_get, reply.data(), reply.size());
    if (request.rfind("PLAY ", 0) == 0 && !m_streamSent) {
      m_streamSent = true;
      SendAll(m_get, reinterpret_cast<const char*>(m_stream.data()), m_stream.size());
    }
  }

  void Read(Peer& peer) {
    char buffer[4096];
    const ssize_t got = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      peer.fd = -1;
      return;
    }
    std::string text(buffer, static_cast<std::size_t>(got));
    if (!peer.headerRead) {
      peer.header += text;
      const std::size_t end = peer.header.find("\r\n\r\n");
      if (end == std::string::npos) return;
      peer.headerRead = true;
      text = peer.header.substr(end + 4);
      peer.isGet = peer.header.rfind("GET ", 0) == 0;
      if (peer.isGet) {
        m_get = peer.fd;
        const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
        SendAll(peer.fd, ok.data(), ok.size());
        return;
      }
    }
    // POST body: base64 in groups of four (line breaks between them), requests end with a blank line.
    for (char c : text) {
      if (c == '\r' || c == '\n') continue;
      peer.base64 += c;
      if (peer.base64.size() < 4) continue;
      const Bytes decoded = Base64Decode(peer.base64);
      peer.base64.clear();
      peer.request.append(decoded.begin(), decoded.end());
      const std::size_t end = peer.request.find("\r\n\r\n");
      if (end != std::string::npos) {
        Answer(peer.request.substr(0, end + 4));
        peer.request.erase(0, end + 4);
      }
    }
  }

  void Serve() {
    std::vector<Peer> peers;
    while (!m_stop) {
      std::vector<pollfd> waits{{m_listener, POLLIN, 0}};
      for (const Peer& p : peers)
        if (p.fd >= 0) waits.push_back({p.fd, POLLIN, 0});
      if (::poll(waits.data(), waits.size(), 20) <= 0) continue;
      if (waits[0].revents & POLLIN) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          m_fds.push_back(fd);
          Peer peer;
          peer.fd = fd;
          peers.push_back(std::move(peer));
        }
      }
      for (std::size_t i = 1; i < waits.size(); ++i) {
        if ((waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        for (Peer& p : peers)
          if (p.fd == waits[i].fd) Read(p);
      }
    }
  }

  std::string m_sdp;
  std::map<std::string, Track> m_tracks;
  Bytes m_stream;
  int m_listener = -1, m_port = 0, m_get = -1;
  bool m_streamSent = false;
  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

std::string SessionHeader(const std::string& request) {
  const std::size_t at = request.find("\r\nSession: ");
  if (at == std::string::npos) return "(none)";
  return request.substr(at + 11, request.find("\r\n", at + 11) - at - 11);
}

// One RTP packet in an interleaved frame.
void AddPacket(Bytes& stream, int channel, int pt, std::uint32_t ts, std::uint16_t seq, const Bytes& payload,
               bool marker) {
  Bytes p(12);
  p[0] = 0x80;
  p[1] = static_cast<std::uint8_t>(pt | (marker ? 0x80 : 0));
  p[2] = static_cast<std::uint8_t>(seq >> 8);
  p[3] = static_cast<std::uint8_t>(seq);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
  p[11] = 1;
  p.insert(p.end(), payload.begin(), payload.end());
  stream.push_back('$');
  stream.push_back(static_cast<std::uint8_t>(channel));
  stream.push_back(static_cast<std::uint8_t>(p.size() >> 8));
  stream.push_back(static_cast<std::uint8_t>(p.size()));
  stream.insert(stream.end(), p.begin(), p.end());
}

constexpr char kAacAudio[] =
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
    "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=140856e500;sizelength=13\r\n"
    "a=control:trackID=1\r\n";
constexpr char kSdpHead[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\na=control:*\r\n";

std::string H264Video(int pt, const std::string& sprop) {
  return "m=video 0 RTP/AVP " + std::to_string(pt) + "\r\na=rtpmap:" + std::to_string(pt) + " H264/90000\r\n" +
         "a=fmtp:" + std::to_string(pt) + " packetization-mode=1" + (sprop.empty() ? "" : ";sprop-parameter-sets=" + sprop) +
         "\r\na=control:trackID=0\r\n";
}

const std::map<std::string, Track> kTracks{{"trackID=0", {"V2222", "0-1"}}, {"trackID=1", {"A1111", "2-3"}}};

// A session of the given media mode against the camera, until `ready` holds or 10 s passed;
// then a stop. The journal keeps the callbacks.
struct CRun {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder motion{journal};
  KestraTest::CAudioRecorder audio{journal};
  std::unique_ptr<CRtspOverHttpThread> session;

  CRun(const CScriptedCamera& camera, int mode, const std::wstring& codec = L"H264",
       CRtspOverHttpThread::OptionMap extra = {}) {
    KestraLib::CNetworkConfig network(L"127.0.0.1", camera.Port(), L"", L"");
    network.SetTimeout(10);
    session = std::make_unique<CRtspOverHttpThread>(network, KestraLib::CMotionConfig(codec, L"RtpOverHttp"),
                                                    mode == 2 ? nullptr : &motion, KestraLib::CAudioConfig(),
                                                    mode == 1 ? nullptr : &audio);
    CRtspOverHttpThread::OptionMap options{{L"overhttp", L"true"}, {L"object", L"/cam"}, {L"RTSPPOSTKeepSession", L"true"}};
    options.insert(extra.begin(), extra.end());
    session->SetKeyValues(options, mode);
    session->Start();
  }
  // Stops a running session: a stop during streaming ends it without error.
  void Stop() {
    session->RequestStop();
    session->BlockWhileRunning(20000);
    EXPECT_FALSE(session->IsRunning());
  }
  void ExpectCleanEnd(Stream stream) const {
    const auto stops = journal.Records(stream, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].error, nullptr) << stops[0].error->what();
    EXPECT_EQ(journal.Count(stream, Call::EnterCleanup), 1u);
  }
};

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Audio listed first: its SETUP carries no session, the video SETUP carries the audio's id, and
// both PLAY requests carry the video's id.
TEST(TunnelScripted, AudioFirstDescription) {
  CScriptedCamera camera(std::string(kSdpHead) + kAacAudio + H264Video(96, ""), kTracks);
  CRun run(camera, 3);
  ASSERT_TRUE(WaitFor([&] { return camera.Count("PLAY") == 2; }));
  ASSERT_TRUE(run.journal.WaitForCount(Stream::Audio, Call::EnterWork, 1, 5s));
  run.Stop();
  std::vector<std::string> setups, plays;
  for (const std::string& r : camera.Requests()) {
    if (r.rfind("SETUP ", 0) == 0) setups.push_back(r);
    if (r.rfind("PLAY ", 0) == 0) plays.push_back(SessionHeader(r));
  }
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_NE(setups[0].find("trackID=1"), std::string::npos);
  EXPECT_EQ(SessionHeader(setups[0]), "(none)");
  EXPECT_NE(setups[1].find("trackID=0"), std::string::npos);
  EXPECT_EQ(SessionHeader(setups[1]), "A1111");
  EXPECT_EQ(plays, (std::vector<std::string>{"V2222", "V2222"}));
  run.ExpectCleanEnd(Stream::Motion);
  run.ExpectCleanEnd(Stream::Audio);
  // The camera reads the last TEARDOWN after the session closed its connection.
  EXPECT_TRUE(WaitFor([&] { return camera.Count("TEARDOWN") == 2; }));
}

// A video description of payload type 26 is skipped: only the audio is set up, and the video
// side never enters work.
TEST(TunnelScripted, PayloadType26IsSkipped) {
  CScriptedCamera camera(std::string(kSdpHead) + H264Video(26, "") + kAacAudio, kTracks);
  CRun run(camera, 3);
  ASSERT_TRUE(WaitFor([&] { return camera.Count("PLAY") == 1; }));
  run.Stop();
  std::size_t videoSetups = 0;
  for (const std::string& r : camera.Requests())
    if (r.rfind("SETUP ", 0) == 0 && r.find("trackID=0") != std::string::npos) ++videoSetups;
  EXPECT_EQ(videoSetups, 0u);
  EXPECT_EQ(camera.Count("SETUP"), 1u);
  EXPECT_EQ(run.journal.Count(Stream::Motion, Call::EnterWork), 0u);
  EXPECT_EQ(run.journal.Count(Stream::Audio, Call::EnterWork), 1u);
}

// The audio session of a split acquisition (media mode 2) reads the video description for its
// encoding name but sends no video SETUP; PLAY carries the audio's session id.
TEST(TunnelScripted, AudioSessionSendsNoVideoSetup) {
  CScriptedCamera camera(std::string(kSdpHead) + H264Video(96, "") + kAacAudio, kTracks);
  CRun run(camera, 2);
  ASSERT_TRUE(WaitFor([&] { return camera.Count("PLAY") == 1; }));
  run.Stop();
  EXPECT_EQ(run.session->m_strVideoEncoding, "H264");
  std::vector<std::string> setups;
  std::string play;
  for (const std::string& r : camera.Requests()) {
    if (r.rfind("SETUP ", 0) == 0) setups.push_back(r);
    if (r.rfind("PLAY ", 0) == 0) play = SessionHeader(r);
  }
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_NE(setups[0].find("trackID=1"), std::string::npos);
  EXPECT_EQ(play, "A1111");
  run.ExpectCleanEnd(Stream::Audio);
}

// The first access unit of an H.264 clip made by ffmpeg (Annex B: SPS, PPS, ..., IDR).
Bytes FirstAccessUnit(media_test::TempDir& dir, const std::string& size) {
  const std::string file = dir.File("clip_" + size + ".h264");
  media_test::RunOrFail("ffmpeg -v error -y -f lavfi -i color=c=gray:s=" + size +
                        ":r=25 -frames:v 2 -c:v libx264 -profile:v baseline -bf 0 -g 25 -f h264 '" + file + "'");
  const Bytes all = media_test::ReadFile(file);
  // The second picture's access unit begins at the second slice's start code: cut before it.
  std::size_t slices = 0;
  for (std::size_t i = 0; i + 4 < all.size(); ++i) {
    if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 1) {
      const int type = all[i + 3] & 0x1F;
      if ((type == 1 || type == 5) && ++slices == 2) return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(i - (i > 0 && all[i - 1] == 0 ? 1 : 0)));
    }
  }
  return all;
}

// The sprop text of an access unit's SPS and PPS (each NAL unit from its header, up to the next
// start code).
std::string SpropOf(const Bytes& unit) {
  std::vector<std::pair<std::size_t, std::size_t>> nals;  // header offset, length
  for (std::size_t i = 0; i + 3 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) nals.push_back({i + 3, 0});
  std::string sps, pps;
  for (std::size_t k = 0; k < nals.size(); ++k) {
    std::size_t end = k + 1 < nals.size() ? nals[k + 1].first - 3 : unit.size();
    if (end > nals[k].first && unit[end - 1] == 0) --end;  // the 4-byte start code's first zero
    const std::string text = Base64Encode(unit.data() + nals[k].first, end - nals[k].first);
    if ((unit[nals[k].first] & 0x1F) == 7) sps = text;
    if ((unit[nals[k].first] & 0x1F) == 8) pps = text;
  }
  return sps + "," + pps;
}

std::map<std::wstring, std::wstring> DecodeParams(const KestraLib::CMotionConfig& config) {
  std::map<std::wstring, std::wstring> parameters;
  config.GetDecodeParams(parameters, L"");
  return parameters;
}

// A camera that sends its Annex-B stream after two bytes of its own in each payload, with
// parameter sets of another size than its description's: the size and "sprop-parameter-sets"
// follow the stream, after the description's change, and the frames are the stream's bytes.
TEST(TunnelScripted, ParameterSetsInTheStreamChangeTheConfiguration) {
  media_test::TempDir dir;
  const Bytes small = FirstAccessUnit(dir, "320x240"), large = FirstAccessUnit(dir, "640x480");
  ASSERT_GT(small.size(), 20u);
  ASSERT_GT(large.size(), 20u);
  ASSERT_LT(large.size(), 60000u);
  Bytes stream;
  for (std::uint16_t i = 0; i < 3; ++i) {
    Bytes payload{0x12, 0x34};
    payload.insert(payload.end(), large.begin(), large.end());
    AddPacket(stream, 0, 96, 3600u * i, i, payload, true);
  }
  CScriptedCamera camera(std::string(kSdpHead) + H264Video(96, SpropOf(small)), kTracks, stream);
  CRun run(camera, 1);
  ASSERT_TRUE(run.journal.WaitForCount(Stream::Motion, Call::Binary, 2, 15s));
  run.Stop();
  const auto changes = run.journal.Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(DecodeParams(*changes[0].motionConfig)[L"sprop-parameter-sets"], KestraLib::NarrowToWide(SpropOf(small)));
  EXPECT_EQ(DecodeParams(*changes[1].motionConfig)[L"sprop-parameter-sets"], KestraLib::NarrowToWide(SpropOf(large)));
  EXPECT_EQ(changes[1].motionConfig->GetResolutionWidth(), 640);
  EXPECT_EQ(changes[1].motionConfig->GetResolutionHeight(), 480);
  const auto frames = run.journal.Records(Stream::Motion, Call::Binary);
  EXPECT_LT(changes[1].sequence, frames[0].sequence);
  EXPECT_EQ(Bytes(frames[0].binary->GetData(), frames[0].binary->GetData() + frames[0].binary->GetSize()), large);
  run.ExpectCleanEnd(Stream::Motion);
}

// The same camera with each NAL unit of the stream (SPS, PPS, ..., the picture) in a packet of
// its own, each after the two bytes: the parameter sets end at the next NAL unit, not two
// bytes after it, and the delivered frames are the stream without the camera's bytes.
TEST(TunnelScripted, ParameterSetsInPacketsOfTheirOwn) {
  media_test::TempDir dir;
  const Bytes small = FirstAccessUnit(dir, "320x240"), large = FirstAccessUnit(dir, "640x480");
  ASSERT_GT(small.size(), 20u);
  ASSERT_LT(large.size(), 60000u);
  std::vector<std::size_t> starts;  // each start code's offset (3 or 4 bytes)
  for (std::size_t i = 0; i + 3 < large.size(); ++i)
    if (large[i] == 0 && large[i + 1] == 0 && large[i + 2] == 1) {
      starts.push_back(i > 0 && large[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  ASSERT_GE(starts.size(), 3u);
  ASSERT_EQ(starts[0], 0u);
  Bytes stream;
  std::uint16_t seq = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      Bytes payload{0x12, 0x34};
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : large.size();
      payload.insert(payload.end(), large.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                     large.begin() + static_cast<std::ptrdiff_t>(end));
      AddPacket(stream, 0, 96, 3600u * i, seq++, payload, k + 1 == starts.size());
    }
  }
  CScriptedCamera camera(std::string(kSdpHead) + H264Video(96, SpropOf(small)), kTracks, stream);
  CRun run(camera, 1);
  ASSERT_TRUE(run.journal.WaitForCount(Stream::Motion, Call::Binary, 2, 15s));
  run.Stop();
  const auto changes = run.journal.Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(DecodeParams(*changes[1].motionConfig)[L"sprop-parameter-sets"], KestraLib::NarrowToWide(SpropOf(large)));
  EXPECT_EQ(changes[1].motionConfig->GetResolutionWidth(), 640);
  const auto frames = run.journal.Records(Stream::Motion, Call::Binary);
  for (const auto& frame : frames)
    EXPECT_EQ(Bytes(frame.binary->GetData(), frame.binary->GetData() + frame.binary->GetSize()), large);
  run.ExpectCleanEnd(Stream::Motion);
}

// "SetResolutionFromSpropParamSets": the size comes from the description's SPS; without it the
// session's size stays.
TEST(TunnelScripted, ResolutionFromTheDescriptionsParameterSets) {
  media_test::TempDir dir;
  const std::string sprop = SpropOf(FirstAccessUnit(dir, "640x480"));
  struct Case {
    const wchar_t* option;
    int width, height;
  } cases[] = {{L"true", 640, 480},
               {L"false", KestraLib::CMotionConfig(L"H264", L"RtpOverHttp").GetResolutionWidth(),
                KestraLib::CMotionConfig(L"H264", L"RtpOverHttp").GetResolutionHeight()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    CScriptedCamera camera(std::string(kSdpHead) + H264Video(96, sprop), kTracks);
    CRun run(camera, 1, L"H264", {{L"SetResolutionFromSpropParamSets", c.option}});
    ASSERT_TRUE(WaitFor([&] { return camera.Count("PLAY") == 1; }));
    run.Stop();
    const auto changes = run.journal.Records(Stream::Motion, Call::ConfigChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].motionConfig->GetResolutionWidth(), c.width);
    EXPECT_EQ(changes[0].motionConfig->GetResolutionHeight(), c.height);
  }
}

// MPEG-4 frames: the headers before the first picture become "sequence_header" (base64
// without padding), and each frame is delivered as it came.
TEST(TunnelScripted, Mpeg4HeadersBecomeTheSequenceHeader) {
  media_test::TempDir dir;
  const std::string file = dir.File("clip.m4v");
  media_test::RunOrFail("ffmpeg -v error -y -f lavfi -i color=c=gray:s=176x144:r=25 -frames:v 3 -c:v mpeg4 -g 25 -f m4v '" +
                        file + "'");
  const Bytes all = media_test::ReadFile(file);
  std::vector<std::size_t> vops;  // 00 00 01 B6
  for (std::size_t i = 0; i + 3 < all.size(); ++i)
    if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 1 && all[i + 3] == 0xB6) vops.push_back(i);
  ASSERT_EQ(vops.size(), 3u);
  const Bytes first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(vops[1]));
  const Bytes second(all.begin() + static_cast<std::ptrdiff_t>(vops[1]), all.begin() + static_cast<std::ptrdiff_t>(vops[2]));
  std::string header = Base64Encode(all.data(), vops[0]);
  while (!header.empty() && header.back() == '=') header.pop_back();
  Bytes stream;
  AddPacket(stream, 0, 96, 0, 1, first, true);
  AddPacket(stream, 0, 96, 3600, 2, second, true);
  AddPacket(stream, 0, 96, 7200, 3, second, true);
  const std::string video =
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 profile-level-id=1\r\na=control:trackID=0\r\n";
  CScriptedCamera camera(std::string(kSdpHead) + video, kTracks, stream);
  CRun run(camera, 1, L"MPEG4");
  ASSERT_TRUE(run.journal.WaitForCount(Stream::Motion, Call::Binary, 2, 15s));
  run.Stop();
  std::vector<std::wstring> headers;
  for (const auto& change : run.journal.Records(Stream::Motion, Call::ConfigChange))
    headers.push_back(DecodeParams(*change.motionConfig)[L"sequence_header"]);
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.back(), KestraLib::NarrowToWide(header));
  EXPECT_EQ(std::count(headers.begin(), headers.end(), KestraLib::NarrowToWide(header)), 1);  // once, not per frame
  const auto frames = run.journal.Records(Stream::Motion, Call::Binary);
  EXPECT_EQ(Bytes(frames[0].binary->GetData(), frames[0].binary->GetData() + frames[0].binary->GetSize()), first);
  EXPECT_EQ(Bytes(frames[1].binary->GetData(), frames[1].binary->GetData() + frames[1].binary->GetSize()), second);
  run.ExpectCleanEnd(Stream::Motion);
}

}  // namespace
