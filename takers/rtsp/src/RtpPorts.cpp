// The choice of client ports and the machine-wide lock around it.
#include "platform/random.h"
#include "platform/socket.h"
#include "rtsp/RtspSession.h"

using namespace platform;

namespace {

bool CanBind(int type, int port) {
  const SOCKET s = platform::socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool bound = platform::bind(s, local) == 0;
  platform::closesocket(s);
  return bound;
}

}  // namespace

bool IsLocalPortFree(int port) {
  if (port < 1 || port > 65535) return false;
  return CanBind(SOCK_STREAM, port) && CanBind(SOCK_DGRAM, port);
}

int FindFreeRtpPortPair(int start, int end) {
  // Even ports p with p + 1 <= end, from the first even port at or above start.
  const long first = start + (start & 1);
  if (first + 1 > end) return -1;
  const long pairs = (static_cast<long>(end) - 1 - first) / 2 + 1;
  long index = static_cast<long>(Random32() % static_cast<std::uint32_t>(pairs));
  for (long tried = 0; tried < pairs; ++tried) {
    const int p = static_cast<int>(first + 2 * index);
    if (IsLocalPortFree(p) && IsLocalPortFree(p + 1)) return p;
    index = (index + 1) % pairs;
  }
  return -1;
}

std::unique_ptr<CFileLockHold> AcquireRtpBindLock() {
  return std::make_unique<CFileLockHold>("KestraLib_RTPsocketbindMutex");
}
