// toa-rtp-receive: CPU time per packet to receive 100,000 RTP packets of 1400 bytes (three per
// frame, each frame's first payload after the 52-byte TOA header) sent over loopback at a steady
// 20,000 packets a second, ours (a TOA CRtspSession with its receive threads, drained by the
// stream thread's frame loop: GetFrame until none is complete, each frame copied into a block
// as for delivery, 5 ms between passes) against
//   socat -u UDP-RECV:PORT /dev/null
// receiving the same datagrams. The sender is a child process of its own in both runs, so its
// CPU time is not counted. The output check: every frame arrives whole, none is lost.
#include "BenchSupport.h"

#include "KestraLib/BinaryBlock.h"
#include "toa/RtspSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kName[] = "toa-rtp-receive";
constexpr int kPackets = 100000;
constexpr int kPacketBytes = 1400;
constexpr int kPerFrame = 3;
constexpr int kPerSecond = 20000;

// A child that sends the packets to 127.0.0.1:port at the steady rate; its pid.
pid_t StartSender(int port) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::uint8_t> packet(kPacketBytes, 0x5A);
  packet[0] = 0x80;
  packet[1] = 96;
  packet[8] = 0x12;
  std::vector<std::uint8_t> header(52, 0);
  header[10] = 127;
  header[13] = 1;
  header[18] = 1;
  header[19] = 4;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  constexpr int kBurst = kPerSecond / 1000;  // one burst a millisecond
  for (int i = 0; i < kPackets; ++i) {
    const std::uint32_t frame = static_cast<std::uint32_t>(i / kPerFrame);
    packet[2] = static_cast<std::uint8_t>(i >> 8);
    packet[3] = static_cast<std::uint8_t>(i);
    const std::uint32_t stamp = frame * 3000;
    for (int k = 0; k < 4; ++k) packet[4 + k] = static_cast<std::uint8_t>(stamp >> (24 - 8 * k));
    if (i % kPerFrame == 0)
      std::memcpy(packet.data() + 12, header.data(), header.size());
    else
      std::memset(packet.data() + 12, 0x5A, header.size());
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % kBurst == kBurst - 1) {
      next.tv_nsec += 1000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  }
  ::_exit(0);
}

// A UDP port of 127.0.0.1 that the system hands out, closed again.
int FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Exited(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  const pid_t done = usage ? ::wait4(pid, &status, 0, usage) : ::waitpid(pid, &status, WNOHANG);
  return done == pid;
}

struct CReceived {
  long frames = 0;
  long long bytes = 0;
  double cpu = -1;
};

CReceived Ours() {
  CReceived result;
  toa::CRtspSession session;
  if (!session.Open("127.0.0.1", 40000, 60000)) return result;
  in_addr camera{};
  inet_pton(AF_INET, "127.0.0.1", &camera);
  session.SetCameraAddress(camera.s_addr);
  session.SetMotionConfig(KestraLib::CMotionConfig(L"Mpeg4", L"Rtp"));
  session.SetKeepBufferLimit(256 * 1024 * 1024);
  const double start = bench::CpuSeconds(RUSAGE_SELF);
  const pid_t sender = StartSender(session.GetMotionPort());
  const auto drain = [&] {
    while (auto frame = session.GetFrame(toa::CRtspSession::kMotion)) {
      auto block = KestraLib::CBinaryBlockAlloc::CreateCopyNow(frame->data.data(),
                                                               static_cast<std::uint32_t>(frame->data.size()));
      ++result.frames;
      result.bytes += block->GetSize();
    }
  };
  bool ended = false;
  bench::Clock::time_point quiet{};
  for (;;) {
    drain();
    if (!ended && Exited(sender)) {
      ended = true;
      quiet = bench::Clock::now();
    }
    if (ended && bench::Seconds(quiet) > 0.2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drain();
  result.cpu = session.IsOverflowed() ? -1 : bench::CpuSeconds(RUSAGE_SELF) - start;
  return result;
}

double Peer() {
  const int port = FreeUdpPort();
  const pid_t socat = ::fork();
  if (socat == 0) {
    ::execlp("socat", "socat", "-u", ("UDP-RECV:" + std::to_string(port)).c_str(), "/dev/null", nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // socat binds its port
  const pid_t sender = StartSender(port);
  rusage ignored{};
  Exited(sender, &ignored);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(socat, SIGTERM);
  rusage usage{};
  if (!Exited(socat, &usage)) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  // Output check, untimed: every frame whole (the last packet of the stream opens a frame that
  // nothing completes).
  const CReceived checked = Ours();
  const long frames = (kPackets + kPerFrame - 1) / kPerFrame - 1;
  const long long bytes = static_cast<long long>(frames) * (kPerFrame * (kPacketBytes - 12) - 52);
  if (checked.cpu < 0 || checked.frames != frames || checked.bytes != bytes)
    return bench::OutputDiffers(kName, std::to_string(checked.frames) + " frames of " + std::to_string(frames) + ", " +
                                           std::to_string(checked.bytes) + " bytes of " + std::to_string(bytes));
  const bench::PairedTimes times = bench::PairedRounds(
      [&] {
        const CReceived run = Ours();
        return run.frames == frames ? run.cpu : -1.0;
      },
      [&] { return Peer(); });
  if (times.ours <= 0 || times.peer <= 0) {
    std::fprintf(stderr, "%s: a run failed\n", kName);
    return 1;
  }
  bench::PrintLine(kName, times.ours / kPackets * 1e6, times.peer / kPackets * 1e6, times.ratio, "us/packet", 2);
  return 0;
}
