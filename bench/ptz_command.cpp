// ptz-command: camera commands to a loopback camera. A server thread of this program answers
// every connection with "HTTP/1.1 200 OK" and closes. Ours: 2000 Pan(0) calls of PtzAxis, each
// a move and a stop request on a connection of its own (4000 requests). Peer: one curl process
// fetching the same 4000 URLs by URL globbing with "Connection: close". Requests per second,
// paired rounds.
#include "LoopbackServer.h"
#include "BenchSupport.h"
#include "KestraLib/CameraController.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "platform/text.h"

#include <string>

namespace {

constexpr int kPans = 2000;
constexpr int kRequests = 2 * kPans;

}  // namespace

int main() {
  bench::CAnswerServer server("HTTP/1.1 200 OK\r\n\r\n");
  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto controller = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::ICameraController>(paths, L"PtzAxis");
  KestraLib::CNetworkConfig network(L"127.0.0.1", server.Port(), L"admin", L"admin");
  controller->Initialize({{L"object", L"/axis-cgi/com/ptz.cgi"}, {L"pan_left", L"move=left"}, {L"pan_stop", L"move=stop"}},
                         network, nullptr);
  bool failed = false;
  const auto ours = [&]() -> double {
    const long before = server.Served();
    const auto start = bench::Clock::now();
    try {
      for (int i = 0; i < kPans; ++i) controller->Pan(0);
    } catch (const std::exception&) {
      failed = true;
      return -1;
    }
    const double seconds = bench::Seconds(start);
    return server.Served() - before == kRequests ? seconds : -1;
  };
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/axis-cgi/com/ptz.cgi?move=[1-" +
                          std::to_string(kRequests) + "]";
  const auto peer = [&]() -> double {
    const long before = server.Served();
    const double seconds = bench::BestRun("curl -s -H 'Connection: close' '" + url + "' > /dev/null", 1);
    return server.Served() - before == kRequests ? seconds : -1;
  };
  const bench::PairedTimes times = bench::PairedRounds(ours, peer);
  if (times.ours <= 0 || times.peer <= 0)
    return bench::OutputDiffers("ptz-command", failed ? "a command failed" : "a side did not make every request");
  bench::PrintPairedResult("ptz-command", kRequests, times, "requests/s");
  return 0;
}
