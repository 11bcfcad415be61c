// The commanded taker modules through the test host against the fake camera on 127.0.0.1: the
// camera's log of queries, start, keep-alive and stop commands, and the frames of RTP that the
// test sends to the port the start command names (ffmpeg's RTP sender for the HTTP-commanded
// takers, Annex B payloads made here for the Sx taker).
#include "KestraLib/Exception.h"
#include "RtpTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "media/h264.h"
#include "netns/NetNamespace.h"
#include "testhost/TestHost.h"
#include "testprograms/Programs.h"
#include "commanded/SxThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;
using fakecamera::CFakeCamera;
using fakecamera::Send;

std::string Reply(const std::string& body) {
  return fakecamera::HttpHeader("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) + body;
}

CNetworkConfig Network(int port, int timeout) {
  CNetworkConfig network(L"127.0.0.1", port, L"user", L"secret");
  network.SetTimeout(timeout);
  network.SetBufSize(2000000);
  network.SetUDPStartPort(47000);
  network.SetUDPEndPort(47400);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// An H.264 clip made at test time:
//   ffmpeg -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 50 -c:v libx264 -bf 0 -g 25 clip.h264
std::string MakeClip(const rtptest::TempFolder& folder, const std::string& ffmpeg, const std::string& size = "160x120",
                     int frames = 50) {
  const std::string clip = folder.File("clip.h264");
  const std::string command = ffmpeg + " -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                              ":rate=25 -frames:v " + std::to_string(frames) +
                              " -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + clip;
  EXPECT_EQ(std::system(command.c_str()), 0);
  return clip;
}

// The first request whose first line begins with the text, or empty.
std::string FindRequest(const CFakeCamera& camera, const std::string& begin) {
  for (const std::string& request : camera.Requests())
    if (request.compare(0, begin.size(), begin) == 0) return request;
  return {};
}

std::size_t CountRequests(const CFakeCamera& camera, const std::string& begin) {
  std::size_t n = 0;
  for (const std::string& request : camera.Requests()) n += request.compare(0, begin.size(), begin) == 0;
  return n;
}

std::string FirstLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::string ErrorText(const KestraTest::CCallRecord& record) {
  const CException* e = record.ErrorAs<CException>();
  if (!e) return record.error ? record.error->what() : "";
  const std::wstring text = e->GetWideMessage() ? e->GetWideMessage() : L"";
  return std::string(text.begin(), text.end());
}

// ---- LiveRtpPanasonicH264 and LiveRtpPanasonic ----

ParameterMap PanasonicParameters() {
  return {{L"obj_getuid", L"/cgi-bin/getuid?FILE=2"},
          {L"getuid_regex_value", L"UID=(\\w+)\\n"},
          {L"obj_getwidth", L"/cgi-bin/width"},
          {L"getwidth_key_start", L"width="},
          {L"obj_getvideoport", L"/cgi-bin/port"},
          {L"getvideoport_key_start", L"vport="},
          {L"getvideoport_key_end", L"\n"},
          {L"obj_video", L"/nphMpeg"},
          {L"start", L"Start"},
          {L"stop", L"Stop"},
          {L"uid", L"UID=[uid]"},
          {L"port", L"Port=[port]"},
          {L"OtherParam", L"Ip=[ip]&Auth=[authentication]"},
          {L"obj_keepalive_video", L"/cgi-bin/keep?UID=[uid]"}};
}

std::map<std::string, fakecamera::CScript> PanasonicRoutes() {
  return {{"/cgi-bin/getuid", {Send(Reply("\xEF\xBB\xBFStatus=OK\r\nUID=4f2a9c\r\n"))}},
          {"/cgi-bin/width", {Send(Reply("width=160\r\n"))}},
          {"/cgi-bin/port", {Send(Reply("vport=50000\n"))}},
          {"/nphMpeg", {Send(Reply(""))}},
          {"/cgi-bin/keep", {Send(Reply(""))}}};
}

struct CPanasonicRun {
  std::vector<std::string> requests;
  std::vector<KestraTest::CCallRecord> motion;
  std::string dump;
  int port = 0;
  // When each keep-alive reached the camera, from the start command's arrival.
  std::vector<std::chrono::steady_clock::duration> keepAlives;
};

// When each request beginning with `begin` reached the camera (the arrival of the read that
// holds its first byte), in milliseconds since the camera started, earliest first.
std::vector<double> Arrivals(const CFakeCamera& camera, const std::string& begin) {
  std::vector<double> times;
  for (const fakecamera::CConnectionLog& connection : camera.Connections()) {
    const std::string& bytes = connection.bytes;
    for (std::size_t at = bytes.find(begin); at != std::string::npos; at = bytes.find(begin, at + 1)) {
      if (at != 0 && (at < 4 || bytes.compare(at - 4, 4, "\r\n\r\n") != 0)) continue;  // not a request's start
      double ms = -1;
      for (const fakecamera::CConnectionLog::CRead& read : connection.reads)
        if (read.offset <= at) ms = read.ms;
      times.push_back(ms);
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

// "ErrorType:T ErrorCode:C" of the error an end report carries, or empty.
std::string ErrorPair(const KestraTest::CCallRecord& record) {
  const std::string text = ErrorText(record);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("ErrorType:(-?[0-9]+)\\r\\nErrorCode:(-?[0-9]+)"))) return {};
  return "ErrorType:" + m[1].str() + " ErrorCode:" + m[2].str();
}

// One acquisition of video against the fake camera; with `clip`, ffmpeg sends it to the port
// of the start command and the run lasts until `frames` frames and `keepAlives` keep-alives came.
CPanasonicRun RunPanasonic(const std::wstring& module, const ParameterMap& parameters, const std::string& clip,
                           std::size_t frames, std::size_t keepAlives, const rtptest::TempFolder& folder,
                           int timeout = 3, std::map<std::string, fakecamera::CScript> routes = PanasonicRoutes(),
                           const std::string& multicastTarget = "",
                           const CMotionConfig& motion = CMotionConfig(L"H264", L"RTP")) {
  CFakeCamera camera(std::move(routes));
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(module);
  taker->Initialize(parameters, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, Network(camera.Port(), timeout),
                    motion, CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  CPanasonicRun run;
  std::unique_ptr<rtptest::CChild> sender;
  if (!clip.empty()) {
    EXPECT_TRUE(rtptest::WaitFor([&] { return !FindRequest(camera, "GET /nphMpeg?Start").empty(); }, 20000));
    const auto started = std::chrono::steady_clock::now();
    const std::string start = FindRequest(camera, "GET /nphMpeg?Start");
    std::smatch port;
    if (std::regex_search(start, port, std::regex("Port=([0-9]+)"))) run.port = std::stoi(port[1]);
    EXPECT_TRUE(run.port > 0 || !multicastTarget.empty()) << start;
    const std::string target =
        multicastTarget.empty() ? "rtp://127.0.0.1:" + std::to_string(run.port) : "rtp://" + multicastTarget + "?ttl=1";
    sender = std::make_unique<rtptest::CChild>(std::vector<std::string>{rtptest::FindProgram("ffmpeg"), "-nostdin", "-v",
                                                                        "error", "-re", "-i", clip, "-c", "copy", "-f",
                                                                        "rtp", target},
                                               folder.File("sender.sdp"));
    const auto deadline = started + 40s;
    for (;;) {
      const std::size_t seen = CountRequests(camera, "GET /cgi-bin/keep");
      while (run.keepAlives.size() < seen) run.keepAlives.push_back(std::chrono::steady_clock::now() - started);
      if ((seen >= keepAlives && host.Journal().Count(Stream::Motion, Call::Binary) >= frames) ||
          std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(host.Journal().Count(Stream::Motion, Call::Binary), frames);
    EXPECT_GE(run.keepAlives.size(), keepAlives);
    EXPECT_TRUE(KestraTest::StopAndWait(*thread, 20s));
    // The polled times carry the test's own delays; the camera's arrival times do not.
    const std::vector<double> starts = Arrivals(camera, "GET /nphMpeg?Start");
    run.keepAlives.clear();
    if (!starts.empty())
      for (const double ms : Arrivals(camera, "GET /cgi-bin/keep"))
        run.keepAlives.push_back(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(ms - starts[0])));
  } else {
    EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 30s));
    EXPECT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  }
  sender.reset();
  run.dump = folder.File("video.h264");
  EXPECT_TRUE(KestraTest::WriteFrameDump(host.Journal(), Stream::Motion, run.dump, run.dump + ".index"));
  run.motion = host.Journal().Records(Stream::Motion);
  thread.reset();
  EXPECT_TRUE(camera.WaitForRequests(camera.Requests().size(), 1s));
  run.requests = camera.Requests();
  return run;
}

TEST(LiveRtpPanasonicH264, StreamsFfmpegRtpWithTheCommandsInTheCamerasLog) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  rtptest::TempFolder folder;
  // 12 s of video: the stream outlasts four keep-alive intervals.
  const std::string clip = MakeClip(folder, ffmpeg, "160x120", 300);
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonicH264", PanasonicParameters(), clip, 20, 4, folder);
  ASSERT_GT(run.port, 0);

  // The queries carry Host and Basic; the start names our port and the address the camera
  // reaches us on; the stop has its three parts and OtherParam unfilled.
  const std::string basic = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
  const auto find = [&](const std::string& begin) {
    for (const std::string& r : run.requests)
      if (r.compare(0, begin.size(), begin) == 0) return r;
    return std::string();
  };
  const std::string uid = find("GET /cgi-bin/getuid");
  EXPECT_EQ(uid, "GET /cgi-bin/getuid?FILE=2 HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\n" +
                     basic + "\r\n");
  EXPECT_NE(find("GET /cgi-bin/width HTTP/1.1\r\n"), "");
  EXPECT_NE(find("GET /cgi-bin/port HTTP/1.1\r\n"), "");
  const std::string port = std::to_string(run.port);
  EXPECT_EQ(FirstLine(find("GET /nphMpeg?Start")),
            "GET /nphMpeg?Start&UID=4f2a9c&Port=" + port + "&Ip=127.0.0.1&Auth=dXNlcjpzZWNyZXQ= HTTP/1.1");
  for (const std::string& r : run.requests) {
    if (r.compare(0, 17, "GET /cgi-bin/keep") != 0) continue;
    EXPECT_EQ(r, "GET /cgi-bin/keep?UID=4f2a9c HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\n" +
                     basic + "\r\n");
  }
  // At a Timeout of 3 a keep-alive goes out every 2 s, counted from the start's answer: the k-th
  // reaches the camera k intervals after the start command, not before and at most 3 s later (a
  // loaded machine delays each a little), and one in every interval (a gap stays below two
  // intervals; above one, since a late arrival of the one before shortens it).
  ASSERT_GE(run.keepAlives.size(), 4u);
  for (std::size_t k = 0; k < run.keepAlives.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(run.keepAlives[k], std::chrono::milliseconds(2000 * (k + 1) - 200));
    EXPECT_LT(run.keepAlives[k], std::chrono::milliseconds(2000 * (k + 1) + 3000));
    if (k == 0) continue;
    EXPECT_GE(run.keepAlives[k] - run.keepAlives[k - 1], 1000ms);
    EXPECT_LT(run.keepAlives[k] - run.keepAlives[k - 1], 3900ms);
  }
  EXPECT_EQ(FirstLine(find("GET /nphMpeg?Stop")),
            "GET /nphMpeg?Stop&UID=4f2a9c&Port=" + port + "&Ip=[ip]&Auth=[authentication] HTTP/1.1");

  // The sprop text is announced once and is the source's; the frames decode without a complaint.
  std::string sprop;
  const std::string source = ReadFile(clip);
  ASSERT_TRUE(BuildSpropFromAccessUnit(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), sprop));
  int announced = 0;
  for (const auto& r : run.motion) {
    if (r.call != Call::ConfigChange || !r.motionConfig) continue;
    TextMap parameters;
    r.motionConfig->GetDecodeParams(parameters, L"");
    const auto it = parameters.find(L"sprop-parameter-sets");
    if (it == parameters.end()) continue;
    ++announced;
    EXPECT_EQ(std::string(it->second.begin(), it->second.end()), sprop);
  }
  EXPECT_EQ(announced, 1);
  const std::string errors = folder.File("decode.txt");
  EXPECT_EQ(std::system((ffmpeg + " -nostdin -v error -i " + run.dump + " -f null - 2>" + errors).c_str()), 0);
  EXPECT_EQ(ReadFile(errors), "");
  ASSERT_FALSE(run.motion.empty());
  EXPECT_EQ(run.motion.front().call, Call::ThreadStart);
  EXPECT_EQ(run.motion.back().call, Call::ThreadStop);
  EXPECT_EQ(run.motion.back().error, nullptr) << ErrorText(run.motion.back());
}

// Opens that cannot start a stream end with the failure pair (or the model's error), at once.
struct COpenFailureCase {
  const char* name;
  std::string uidReply, widthReply;
  std::wstring pattern;
  std::string pair;  // empty: CException_InstallDataError
};

class PanasonicOpenFailure : public ::testing::TestWithParam<COpenFailureCase> {};

TEST_P(PanasonicOpenFailure, EndsWithTheFailure) {
  const COpenFailureCase& c = GetParam();
  rtptest::TempFolder folder;
  auto routes = PanasonicRoutes();
  routes["/cgi-bin/getuid"] = {Send(Reply(c.uidReply))};
  routes["/cgi-bin/width"] = {Send(Reply(c.widthReply))};
  ParameterMap parameters = PanasonicParameters();
  parameters[L"getuid_regex_value"] = c.pattern;
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonicH264", parameters, "", 0, 0, folder, 20, routes);
  ASSERT_FALSE(run.motion.empty());
  const auto& last = run.motion.back();
  ASSERT_EQ(last.call, Call::ThreadStop);
  ASSERT_NE(last.error, nullptr);
  if (c.pair.empty()) EXPECT_NE(last.ErrorAs<CException_InstallDataError>(), nullptr) << ErrorText(last);
  else EXPECT_EQ(ErrorPair(last), c.pair) << ErrorText(last);
  for (const std::string& r : run.requests) EXPECT_NE(r.compare(0, 18, "GET /nphMpeg?Start"), 0) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanasonicOpenFailure,
    ::testing::Values(
        COpenFailureCase{"uid_with_control_byte", "UID=4f\x01" "2a\n", "width=160\n", L"UID=([^\\n]+)\\n",
                         "ErrorType:2 ErrorCode:-1"},
        COpenFailureCase{"uid_not_in_reply", "Status=OK\n", "width=160\n", L"UID=(\\w+)", "ErrorType:2 ErrorCode:-1"},
        COpenFailureCase{"width_zero", "UID=4f2a\n", "width=0\n", L"UID=(\\w+)", "ErrorType:2 ErrorCode:-1"},
        COpenFailureCase{"pattern_does_not_compile", "UID=4f2a\n", "width=160\n", L"UID=((", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The start request as the camera reads it, by method and by the quality-suffixed keys.
const std::string kQuery = "Start&UID=4f2a9c&Port=P&Ip=127.0.0.1&Auth=dXNlcjpzZWNyZXQ=";

struct CStartCase {
  const char* name;
  std::wstring type;
  int quality;
  ParameterMap extra;
  std::string line;  // the request line ("P" for the port)
  std::string body;  // after the header
};

class PanasonicStart : public ::testing::TestWithParam<CStartCase> {};

TEST_P(PanasonicStart, RequestInTheCamerasLog) {
  const CStartCase& c = GetParam();
  rtptest::TempFolder folder;
  ParameterMap parameters = PanasonicParameters();
  parameters[L"type"] = c.type;
  for (const auto& [key, value] : c.extra) parameters[key] = value;
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonicH264", parameters, "", 0, 0, folder, 1, PanasonicRoutes(),
                                         "", CMotionConfig(L"H264", L"RTP", c.quality, -1, -1));
  std::string start;  // the first request of the path; the stop follows it
  for (const std::string& r : run.requests)
    if (start.empty() && r.find("/nphMpeg") != std::string::npos) start = r;
  const std::string port = std::regex_replace(start, std::regex("Port=[0-9]+"), "Port=P");
  std::string header = c.line + "\r\n";
  // The length counts the query (with its 5-digit port) also when no body follows.
  if (c.line.rfind("POST", 0) == 0) header += "Content-Length: " + std::to_string(kQuery.size() + 4) + "\r\n";
  header += "Accept-Encoding: gzip, deflate\r\nHost: 127.0.0.1\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n";
  EXPECT_EQ(port, header + c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanasonicStart,
    ::testing::Values(
        CStartCase{"get", L"get", -1, {}, "GET /nphMpeg?" + kQuery + " HTTP/1.1", ""},
        CStartCase{"post", L"Post", -1, {}, "POST /nphMpeg HTTP/1.1", kQuery + "\r\n"},
        CStartCase{"other_method", L"PUT", -1, {}, "POST /nphMpeg HTTP/1.1", ""},
        CStartCase{"suffixed_key", L"GET", 90001, {{L"start_90001", L"Begin"}},
                   "GET /nphMpeg?Begin&UID=4f2a9c&Port=P&Ip=127.0.0.1&Auth=dXNlcjpzZWNyZXQ= HTTP/1.1", ""},
        CStartCase{"suffixed_key_empty", L"GET", 90001, {{L"start_90001", L""}},
                   "GET /nphMpeg?" + kQuery + " HTTP/1.1", ""},
        CStartCase{"no_suffix_at_90000", L"GET", 90000, {{L"start_90000", L"Begin"}},
                   "GET /nphMpeg?" + kQuery + " HTTP/1.1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop ends a command whose answer does not come, long before the socket's time-out.
TEST(LiveRtpPanasonicH264, StopEndsAQueryInProgress) {
  CFakeCamera camera({{"/cgi-bin/getuid", {fakecamera::Hold()}}});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpPanasonicH264");
  taker->Initialize(PanasonicParameters(), {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr,
                    Network(camera.Port(), 60), CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(camera.WaitForRequests(1, 20s));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(KestraTest::StopAndWait(*thread, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);  // the socket's time-out is 60 s
  const auto motion = host.Journal().Records(Stream::Motion);
  ASSERT_FALSE(motion.empty());
  EXPECT_EQ(motion.back().call, Call::ThreadStop);
  EXPECT_EQ(motion.back().error, nullptr) << ErrorText(motion.back());
}

TEST(LiveRtpPanasonicH264, NoVideoForTheTimeoutEndsWithTheSocketTimeout) {
  rtptest::TempFolder folder;
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonicH264", PanasonicParameters(), "", 0, 0, folder, 2);
  ASSERT_FALSE(run.motion.empty());
  const auto& last = run.motion.back();
  EXPECT_EQ(last.call, Call::ThreadStop);
  ASSERT_NE(last.error, nullptr);
  EXPECT_EQ(ErrorPair(last), "ErrorType:1 ErrorCode:258") << ErrorText(last);
  // The session's port was told to stop, as it was told to start.
  std::size_t stops = 0;
  for (const std::string& r : run.requests) stops += r.compare(0, 17, "GET /nphMpeg?Stop") == 0;
  EXPECT_EQ(stops, 1u);
}

// Multicast in a network namespace of the test's own: the group and port come from the width
// reply, the start carries no port item, the stop its three parts.
TEST(LiveRtpPanasonicH264, MulticastGroupFromTheWidthReply) {
  KESTRA_IN_OWN_NETNS();
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  rtptest::TempFolder folder;
  const std::string clip = MakeClip(folder, ffmpeg);
  auto routes = PanasonicRoutes();
  routes["/cgi-bin/width"] = {Send(Reply("width=160\r\nmlport=5006\r\nmladd=239.255.12.41\r\n"))};
  ParameterMap parameters = PanasonicParameters();
  parameters[L"multicast"] = L"True";
  parameters[L"getvideo_mlport_key_start"] = L"mlport=";
  parameters[L"getvideo_mlport_key_end"] = L"\r\n";
  parameters[L"getvideo_mladd_key_start"] = L"mladd=";
  parameters[L"getvideo_mladd_key_end"] = L"\r\n";
  const CPanasonicRun run =
      RunPanasonic(L"LiveRtpPanasonicH264", parameters, clip, 20, 0, folder, 3, routes, "239.255.12.41:5006");
  std::string start, stop;
  for (const std::string& r : run.requests) {
    if (r.compare(0, 18, "GET /nphMpeg?Start") == 0) start = FirstLine(r);
    if (r.compare(0, 17, "GET /nphMpeg?Stop") == 0) stop = FirstLine(r);
  }
  EXPECT_EQ(start, "GET /nphMpeg?Start&UID=4f2a9c&Ip=127.0.0.1&Auth=dXNlcjpzZWNyZXQ= HTTP/1.1");
  EXPECT_EQ(stop, "GET /nphMpeg?Stop&UID=4f2a9c&Port=5006&Ip=[ip]&Auth=[authentication] HTTP/1.1");
  std::size_t frames = 0;
  for (const auto& r : run.motion) frames += r.call == Call::Binary;
  EXPECT_GE(frames, 20u);
}

// A thread of audio alone counts its frames as data: no time-out while they come.
TEST(LiveRtpPanasonicH264, AudioAloneKeepsItsStreamWhileFramesCome) {
  auto routes = PanasonicRoutes();
  routes["/nphAudio"] = {Send(Reply(""))};
  CFakeCamera camera(std::move(routes));
  ParameterMap parameters = PanasonicParameters();
  parameters[L"obj_audio"] = L"/nphAudio";
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpPanasonicH264");
  taker->Initialize(parameters, {IBinaryTakerLive::enFuncCode::Audio}, {}, nullptr, Network(camera.Port(), 1),
                    CMotionConfig(L"H264", L"RTP"), CImageConfig(), CAudioConfig(L"G726", L"RTP"));
  std::unique_ptr<IThread> thread;
  taker->StartAudioThread(thread, host.AudioCallback());
  ASSERT_TRUE(rtptest::WaitFor([&] { return !FindRequest(camera, "GET /nphAudio?Start").empty(); }, 20000));
  std::smatch port;
  const std::string start = FindRequest(camera, "GET /nphAudio?Start");
  ASSERT_TRUE(std::regex_search(start, port, std::regex("Port=([0-9]+)"))) << start;
  rtptest::CUdp sender;
  // Two and a half times the data time-out of 1 s, a frame every 50 ms.
  for (std::uint16_t i = 0; i < 50; ++i) {
    sender.SendTo(std::stoi(port[1]), rtptest::Rtp(i, i * 160u, rtptest::Bytes{1, 2, 3, 4}, 97));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(host.Journal().Count(Stream::Audio, Call::ThreadStop), 0u);
  EXPECT_TRUE(KestraTest::StopAndWait(*thread, 20s));
  EXPECT_GE(host.Journal().Count(Stream::Audio, Call::Binary), 10u);
  const auto audio = host.Journal().Records(Stream::Audio);
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio.back().error, nullptr) << ErrorText(audio.back());
}

// A width reply of 640 gives 640 x 480: the motion configuration the host is given says so
// before the first frame, and the pictures it gets (a 640 x 480 source) are of that size.
TEST(LiveRtpPanasonicH264, WidthReplyOf640Gives640By480) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  const std::string ffprobe = testprograms::RequireProgram("ffprobe");
  rtptest::TempFolder folder;
  const std::string clip = MakeClip(folder, ffmpeg, "640x480", 25);
  auto routes = PanasonicRoutes();
  routes["/cgi-bin/width"] = {Send(Reply("width=640\r\n"))};
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonicH264", PanasonicParameters(), clip, 10, 0, folder, 3, routes);
  std::size_t changes = 0, frames = 0;
  for (const auto& r : run.motion) {
    if (r.call == Call::Binary && ++frames == 1) {
      EXPECT_GE(changes, 1u) << "a frame before the size";
    }
    if (r.call != Call::ConfigChange || !r.motionConfig) continue;
    ++changes;
    EXPECT_EQ(r.motionConfig->GetResolutionWidth(), 640);
    EXPECT_EQ(r.motionConfig->GetResolutionHeight(), 480);
  }
  EXPECT_GE(frames, 10u);
  const std::string probed = folder.File("probe.txt");
  ASSERT_EQ(std::system((ffprobe + " -v error -show_entries stream=width,height -of csv=p=0 " + run.dump + " >" +
                         probed).c_str()),
            0);
  EXPECT_EQ(ReadFile(probed), "640,480\n");
}

TEST(LiveRtpPanasonic, OlderBuildStreamsWithItsHeaderLines) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  rtptest::TempFolder folder;
  const std::string clip = MakeClip(folder, ffmpeg);
  const CPanasonicRun run = RunPanasonic(L"LiveRtpPanasonic", PanasonicParameters(), clip, 10, 0, folder);
  ASSERT_FALSE(run.requests.empty());
  for (const std::string& r : run.requests) {
    EXPECT_EQ(r.find("Host:"), std::string::npos) << r;
    EXPECT_NE(r.find("\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
                     "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"),
              std::string::npos)
        << r;
  }
  std::size_t frames = 0;
  for (const auto& r : run.motion) {
    frames += r.call == Call::Binary;
    if (r.call == Call::ConfigChange && r.motionConfig) {
      TextMap parameters;
      r.motionConfig->GetDecodeParams(parameters, L"");
      EXPECT_EQ(parameters.count(L"sprop-parameter-sets"), 0u);  // this build derives none
    }
  }
  EXPECT_GE(frames, 10u);
}

// ---- LiveRtpPanasonicSx ----

// The clip's access units (Annex B): the parameter sets and other units before a picture go
// with it.
std::vector<std::string> AccessUnits(const std::string& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
  std::vector<std::string> units;
  std::string current;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    const std::string nal = stream.substr(starts[k], end - starts[k]);
    current += nal;
    const std::size_t header = nal.find('\x01') + 1;
    const int type = header < nal.size() ? nal[header] & 0x1F : 0;
    if (type == 1 || type == 5) {
      units.push_back(current);
      current.clear();
    }
  }
  return units;
}

// One Sx acquisition of one medium against the fake camera; the camera's RTP and RTCP come from
// two UDP sockets of the test, whose RTP port the port query names.
class SxRun {
 public:
  SxRun(bool video, const std::wstring& format, ParameterMap extra = {}, const std::string& sizeReply = "size=160,120\n",
        int timeout = 5)
      : m_camera({{"/cgi-bin/uid", {Send(Reply("UID=  7d1e  \n"))}},
                  {"/cgi-bin/size", {Send(Reply(sizeReply))}},
                  {"/cgi-bin/vport", {Send(Reply("vport=" + std::to_string(m_cameraRtp.Port()) + "\n"))}},
                  {"/cgi-bin/aport", {Send(Reply("aport=" + std::to_string(m_cameraRtp.Port()) + "\n"))}},
                  {"/cgi-bin/start", {Send(Reply(""))}},
                  {"/cgi-bin/astart", {Send(Reply(""))}}}),
        m_video(video) {
    ParameterMap parameters{{L"obj_getuid", L"/cgi-bin/uid"},       {L"getuid_key_start", L"UID="},
                            {L"obj_getwidth", L"/cgi-bin/size"},    {L"getwidth_key_start", L"size="},
                            {L"obj_getvideoport", L"/cgi-bin/vport"}, {L"getvideoport_key_start", L"vport="},
                            {L"getvideoport_key_end", L"\n"},       {L"obj_getaudioport", L"/cgi-bin/aport"},
                            {L"getaudioport_key_start", L"aport="}, {L"getaudioport_key_end", L"\n"},
                            {L"obj_video", L"/cgi-bin/start"},      {L"obj_audio", L"/cgi-bin/astart"},
                            {L"start", L"Start"},                   {L"uid", L"UID=[uid]"},
                            {L"port", L"Port=[port]"},              {L"OtherParam", L"Ip=[ip]"}};
    for (const auto& [key, value] : extra) parameters[key] = value;
    m_taker = m_host.Create<IBinaryTakerLive>(L"LiveRtpPanasonicSx");
    m_taker->Initialize(parameters, {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr,
                        Network(m_camera.Port(), timeout), CMotionConfig(format, L"RTP"), CImageConfig(),
                        CAudioConfig(L"G726", L"RTP"));
    if (video) m_taker->StartMotionThread(m_thread, m_host.MotionCallback());
    else m_taker->StartAudioThread(m_thread, m_host.AudioCallback());
  }
  ~SxRun() {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 20s);
  }

  // The client port of the start command, once it came (0 when none came).
  int WaitForStart() {
    const std::string path = m_video ? "GET /cgi-bin/start?" : "GET /cgi-bin/astart?";
    if (!rtptest::WaitFor([&] { return !FindRequest(m_camera, path).empty(); }, 20000)) return 0;
    m_start = FirstLine(FindRequest(m_camera, path));
    std::smatch port;
    return std::regex_search(m_start, port, std::regex("Port=([0-9]+)")) ? std::stoi(port[1]) : 0;
  }
  void SendRtp(int clientPort, std::uint16_t sequence, std::uint32_t timestamp, const std::string& payload,
               int payloadType = 96) {
    m_cameraRtp.SendTo(clientPort, rtptest::Rtp(sequence, timestamp, rtptest::Bytes(payload.begin(), payload.end()),
                                                payloadType));
  }
  Stream Medium() const { return m_video ? Stream::Motion : Stream::Audio; }
  std::vector<KestraTest::CCallRecord> Records() { return m_host.Journal().Records(Medium()); }
  bool Stop() { return KestraTest::StopAndWait(*m_thread, 20s); }

  rtptest::CUdp m_cameraRtp, m_cameraRtcp;
  CFakeCamera m_camera;
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
  std::unique_ptr<IThread> m_thread;
  std::string m_start;
  bool m_video;
};

TEST(LiveRtpPanasonicSx, FramesEqualTheSourceAccessUnits) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  rtptest::TempFolder folder;
  const std::vector<std::string> units = AccessUnits(ReadFile(MakeClip(folder, ffmpeg)));
  ASSERT_GE(units.size(), 20u);
  SxRun run(true, L"H264");
  const int clientPort = run.WaitForStart();
  ASSERT_GT(clientPort, 0);
  EXPECT_EQ(run.m_start, "GET /cgi-bin/start?Start&UID=7d1e&Port=" + std::to_string(clientPort) + "&Ip=127.0.0.1 HTTP/1.1");
  for (std::size_t i = 0; i < units.size(); ++i) {
    run.SendRtp(clientPort, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i * 3600), units[i]);
    std::this_thread::sleep_for(2ms);  // pacing of the sender, not a synchronisation
  }
  // The last unit completes only when another begins.
  EXPECT_TRUE(run.m_host.Journal().WaitForCount(Stream::Motion, Call::Binary, units.size() - 1, 20s));
  // RR + SDES from the camera's RTCP socket is answered there with the 32-byte report; the
  // BYE of the close goes to the same learnt port.
  run.m_cameraRtcp.SendTo(clientPort + 1, rtptest::Join({rtptest::SenderReport(0x11223344, 3900000000u, 0, 0),
                                                         rtptest::Sdes(0x11223344)}));
  rtptest::Bytes answer;
  for (int i = 0; i < 3 && answer.empty(); ++i) {
    answer = run.m_cameraRtcp.Receive(3000);
    if (answer.empty())
      run.m_cameraRtcp.SendTo(clientPort + 1, rtptest::Join({rtptest::SenderReport(0x11223344, 3900000000u, 0, 0),
                                                             rtptest::Sdes(0x11223344)}));
  }
  ASSERT_EQ(answer.size(), 32u);
  EXPECT_EQ(answer[1], 201);
  EXPECT_TRUE(run.Stop());
  rtptest::Bytes bye;
  for (int i = 0; i < 5 && bye.size() != 8; ++i) bye = run.m_cameraRtcp.Receive(3000);
  ASSERT_EQ(bye.size(), 8u);
  EXPECT_EQ(bye[1], 203);
  const auto frames = run.m_host.Journal().Records(Stream::Motion, Call::Binary);
  ASSERT_EQ(frames.size(), units.size() - 1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::vector<std::uint8_t> bytes = KestraTest::BytesOf(*frames[i].binary);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), units[i]) << "frame " << i;
  }
  const auto motion = run.Records();
  EXPECT_EQ(motion.back().call, Call::ThreadStop);
  EXPECT_EQ(motion.back().error, nullptr) << ErrorText(motion.back());
}

// A camera that changes its parameter sets while streaming ends the stream with (1, -1).
TEST(LiveRtpPanasonicSx, ParameterSetChangeEndsTheStream) {
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  rtptest::TempFolder folder;
  const std::vector<std::string> first = AccessUnits(ReadFile(MakeClip(folder, ffmpeg)));
  //   ffmpeg -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 5 -c:v libx264 -bf 0 other.h264
  const std::string other = folder.File("other.h264");
  ASSERT_EQ(std::system((ffmpeg + " -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 5 "
                                  "-c:v libx264 -bf 0 -pix_fmt yuv420p -f h264 " + other).c_str()),
            0);
  const std::vector<std::string> second = AccessUnits(ReadFile(other));
  ASSERT_FALSE(first.empty() || second.empty());
  SxRun run(true, L"H264");
  const int clientPort = run.WaitForStart();
  ASSERT_GT(clientPort, 0);
  std::uint16_t sequence = 0;
  for (std::size_t i = 0; i < 5; ++i) run.SendRtp(clientPort, sequence, sequence * 3600u, first[i]), ++sequence;
  for (const std::string& unit : second) run.SendRtp(clientPort, sequence, sequence * 3600u, unit), ++sequence;
  ASSERT_TRUE(run.m_host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const auto motion = run.Records();
  EXPECT_EQ(ErrorPair(motion.back()), "ErrorType:1 ErrorCode:-1") << ErrorText(motion.back());
  EXPECT_EQ(run.m_host.Journal().Count(Stream::Motion, Call::Binary), 5u);
}

// MPEG-4 frames of another payload type than 96 deliver nothing, yet count as data.
TEST(LiveRtpPanasonicSx, Mpeg4OfAnotherPayloadTypeDeliversNoVideoAndNoTimeout) {
  SxRun run(true, L"Mpeg4", {}, "size=160,120\n", 1);
  const int clientPort = run.WaitForStart();
  ASSERT_GT(clientPort, 0);
  const std::string vop("\x00\x00\x01\xB6\x10\x20\x30", 7);
  // Twice the data time-out of 1 s, a frame every 50 ms.
  for (std::uint16_t i = 0; i < 40; ++i) {
    run.SendRtp(clientPort, i, i * 3600u, vop, 97);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(run.m_host.Journal().Count(Stream::Motion, Call::ThreadStop), 0u);
  EXPECT_TRUE(run.Stop());
  EXPECT_EQ(run.m_host.Journal().Count(Stream::Motion, Call::Binary), 0u);
  const auto motion = run.Records();
  EXPECT_EQ(motion.back().call, Call::ThreadStop);
  EXPECT_EQ(motion.back().error, nullptr) << ErrorText(motion.back());
}

// Each audio block holds its own frame's payload (also with ClearSpoolAfterTakeAudioBinary off).
TEST(LiveRtpPanasonicSx, AudioBlocksHoldTheirOwnFrameOnly) {
  SxRun run(false, L"H264", {{L"ClearSpoolAfterTakeAudioBinary", L"false"}, {L"AudioSamplingFreq", L"0x3E80"}});
  const int clientPort = run.WaitForStart();
  ASSERT_GT(clientPort, 0);
  const std::vector<std::string> payloads{"first", "second", "third", "fourth"};
  for (std::uint16_t i = 0; i < payloads.size(); ++i) run.SendRtp(clientPort, i, i * 160u, payloads[i], 97);
  ASSERT_TRUE(run.m_host.Journal().WaitForCount(Stream::Audio, Call::Binary, 3, 20s));
  EXPECT_TRUE(run.Stop());
  const auto blocks = run.m_host.Journal().Records(Stream::Audio, Call::Binary);
  ASSERT_EQ(blocks.size(), 3u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<std::uint8_t> bytes = KestraTest::BytesOf(*blocks[i].binary);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), payloads[i]);
  }
}

// A picture size of 0 sets up no medium: a failure of the camera's answers, not a clean stop.
TEST(LiveRtpPanasonicSx, OpenWithoutAPictureSizeEndsWithTheCameraFailure) {
  SxRun run(true, L"H264", {}, "size=0,0\n");
  ASSERT_TRUE(run.m_host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 20s));
  const auto motion = run.Records();
  EXPECT_EQ(ErrorPair(motion.back()), "ErrorType:2 ErrorCode:-1") << ErrorText(motion.back());
  EXPECT_EQ(FindRequest(run.m_camera, "GET /cgi-bin/start"), "");
}

TEST(LiveRtpPanasonicSx, SamplingFrequencyWithBaseDetection) {
  const std::pair<const char*, unsigned> cases[] = {{"0x3E80", 16000}, {"16000", 16000}, {"", 8000}, {"0", 8000},
                                                    {"-8000", 8000},   {"abc", 8000},     {"010", 8}};
  for (const auto& [text, rate] : cases)
    EXPECT_EQ(panasonicsx::CRtspMulticastThread::ParseSamplingFrequency(text), rate) << text;
}

}  // namespace
