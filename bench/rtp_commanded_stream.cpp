// rtp-commanded-stream: CPU seconds (user + system) per stream of 8 simultaneous
// LiveRtpPanasonicH264 acquisitions in the test host, each started by the fake camera's HTTP
// commands and fed by its own ffmpeg RTP sender (60 s of 1080p25 H.264 at 8 Mbit/s), against 8
// simultaneous
//   ffmpeg -protocol_whitelist file,udp,rtp -i SAME.sdp -c copy -f null -
// receiving the same senders. The output check (untimed): one acquisition's frame dump decodes
// in ffmpeg without a complaint.
#include "BenchSupport.h"

#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kName[] = "rtp-commanded-stream";
constexpr int kStreams = 8;
constexpr int kSeconds = 60;
constexpr int kPeerBasePort = 42000;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

double CpuSeconds(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// A child program by argv (standard output and error to /dev/null); ended and reaped by End.
class CProgram {
 public:
  explicit CProgram(const std::vector<std::string>& argv) {
    m_pid = fork();
    if (m_pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~CProgram() { End(SIGKILL); }
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  // Sends the signal (0: none, waits for the program's own end) and reaps it: its CPU seconds,
  // negative when it failed by itself.
  double End(int signal) {
    if (m_pid <= 0) return -1;
    if (signal != 0) kill(m_pid, signal);
    int status = 0;
    rusage usage{};
    wait4(m_pid, &status, 0, &usage);
    m_pid = 0;
    if (signal == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return -1;
    return CpuSeconds(usage);
  }

 private:
  pid_t m_pid = 0;
};

std::vector<std::string> Sender(const bench::fs::path& clip, int port) {
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-i", clip.string(), "-c", "copy",
          "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)};
}

// Waits for every sender's own end; false when one failed.
bool WaitForSenders(std::vector<std::unique_ptr<CProgram>>& senders) {
  bool ok = true;
  for (auto& sender : senders) ok = sender->End(0) >= 0 && ok;
  return ok;
}

// `count` acquisitions at once, each fed by a sender to the port its start command names; the
// CPU seconds per stream, negative on failure. The frames of the first go to `dump`.
double Acquire(const fakecamera::CFakeCamera& camera, const bench::fs::path& clip, int count, const std::string& dump) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", camera.Port(), L"bench", L"bench");
  network.SetTimeout(10);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(41000);
  network.SetRtpKeepBufSize(64 * 1024 * 1024);
  const KestraLib::ParameterMap parameters{{L"obj_getwidth", L"/width"}, {L"getwidth_key_start", L"width="},
                                           {L"obj_video", L"/stream"},   {L"start", L"Start"},
                                           {L"stop", L"Stop"},           {L"port", L"Port=[port]"},
                                           {L"obj_keepalive_video", L"/keep"}};
  const std::size_t before = camera.Requests().size();
  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraLib::IThread>> threads(static_cast<std::size_t>(count));
  const double start = SelfCpuSeconds();
  for (int i = 0; i < count; ++i) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpPanasonicH264"));
    takers.back()->Initialize(parameters, {}, {}, nullptr, network, KestraLib::CMotionConfig(L"H264", L"RTP"),
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig());
    takers.back()->StartMotionThread(threads[static_cast<std::size_t>(i)], motions.back().get());
  }
  // The ports of the start commands, one per acquisition.
  std::set<int> ports;
  const auto deadline = bench::Clock::now() + 30s;
  while (static_cast<int>(ports.size()) < count && bench::Clock::now() < deadline) {
    const std::vector<std::string> requests = camera.Requests();
    for (std::size_t r = before; r < requests.size(); ++r) {
      std::smatch port;
      if (requests[r].rfind("GET /stream?Start", 0) == 0 && std::regex_search(requests[r], port, std::regex("Port=([0-9]+)")))
        ports.insert(std::stoi(port[1]));
    }
    std::this_thread::sleep_for(20ms);
  }
  bool ok = static_cast<int>(ports.size()) == count;
  std::vector<std::unique_ptr<CProgram>> senders;
  if (ok)
    for (int port : ports) senders.push_back(std::make_unique<CProgram>(Sender(clip, port)));
  ok = WaitForSenders(senders) && ok;
  for (auto& thread : threads) {
    thread->RequestStop();
    thread->BlockWhileRunning(KestraLib::INFINITE);
  }
  const double seconds = SelfCpuSeconds() - start;
  for (auto& journal : journals)
    ok = ok && journal->Count(Stream::Motion, Call::Binary) >= static_cast<std::size_t>(kSeconds * 25 * 9 / 10);
  if (!dump.empty() && !KestraTest::WriteFrameDump(*journals.front(), Stream::Motion, dump, dump + ".index")) ok = false;
  threads.clear();
  return ok ? seconds / count : -1.0;
}

// `count` ffmpeg receivers of the SDP, each fed by a sender; their CPU seconds per stream.
double Receive(const bench::fs::path& folder, const bench::fs::path& clip, const std::string& sprop, int count) {
  std::vector<std::unique_ptr<CProgram>> receivers, senders;
  for (int i = 0; i < count; ++i) {
    const int port = kPeerBasePort + 2 * i;
    const bench::fs::path sdp = folder / ("peer" + std::to_string(i) + ".sdp");
    std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " << port
                       << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1; sprop-parameter-sets="
                       << sprop << "\r\n";
    receivers.push_back(std::make_unique<CProgram>(std::vector<std::string>{
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp", "-i",
        sdp.string(), "-c", "copy", "-f", "null", "-"}));
  }
  std::this_thread::sleep_for(1s);  // the receivers bind their ports before the senders begin
  for (int i = 0; i < count; ++i) senders.push_back(std::make_unique<CProgram>(Sender(clip, kPeerBasePort + 2 * i)));
  bool ok = WaitForSenders(senders);
  double seconds = 0;
  for (auto& receiver : receivers) {
    const double used = receiver->End(SIGINT);
    ok = ok && used >= 0;
    seconds += used;
  }
  return ok ? seconds / count : -1.0;
}

std::string ReadText(const bench::fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
  bench::TempFolder folder(kName);
  if (!folder) return 1;
  const bench::fs::path clip = folder.Path() / "bench.h264";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t " +
                  std::to_string(kSeconds) +
                  " -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -b:v 8M -maxrate 8M -bufsize 8M "
                  "-pix_fmt yuv420p -f h264 " + bench::Quoted(clip))) {
    std::fprintf(stderr, "%s: ffmpeg could not make the stream\n", kName);
    return 1;
  }
  // The parameter sets of the peer's stream description, as ffmpeg's own RTP muxer gives them.
  const bench::fs::path described = folder.Path() / "described.sdp";
  if (!bench::Run("ffmpeg -hide_banner -loglevel error -i " + bench::Quoted(clip) +
                  " -frames:v 1 -c copy -f rtp rtp://127.0.0.1:9 > " + bench::Quoted(described))) {
    std::fprintf(stderr, "%s: ffmpeg could not describe the stream\n", kName);
    return 1;
  }
  std::smatch found;
  const std::string description = ReadText(described);
  if (!std::regex_search(description, found, std::regex("sprop-parameter-sets=([^;\r\n]+)"))) {
    std::fprintf(stderr, "%s: no parameter sets in the description\n", kName);
    return 1;
  }
  const std::string sprop = found[1].str();

  const auto reply = [](const std::string& body) {
    return fakecamera::HttpHeader("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) + body;
  };
  fakecamera::CFakeCamera camera({{"/width", {fakecamera::Send(reply("width=1920\r\n"))}},
                                  {"/stream", {fakecamera::Send(reply(""))}},
                                  {"/keep", {fakecamera::Send(reply(""))}}});

  // Output check, untimed: one acquisition's frames decode without a complaint.
  const bench::fs::path dump = folder.Path() / "ours.h264", errors = folder.Path() / "errors.txt";
  if (Acquire(camera, clip, 1, dump.string()) <= 0 ||
      !bench::Run("ffmpeg -nostdin -v error -i " + bench::Quoted(dump) + " -f null - 2> " + bench::Quoted(errors)) ||
      !ReadText(errors).empty())
    return bench::OutputDiffers(kName, "our frames do not decode cleanly");

  const bench::PairedTimes times =
      bench::PairedRounds([&] { return Acquire(camera, clip, kStreams, ""); },
                          [&] { return Receive(folder.Path(), clip, sprop, kStreams); });
  if (times.ours <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours, times.peer, times.ratio, "s", 3);
  return 0;
}
