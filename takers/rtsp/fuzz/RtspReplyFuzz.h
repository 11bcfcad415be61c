// Fuzz entry of the RTSP reply reading: ParseRtspReply of an OPTIONS request on a loopback
// connection made per input, whose peer end reads the request, answers with the input's bytes
// and closes; then a second exchange on the ended connection. The first input byte chooses
// multicast (bit 0) and the second generation (bit 1: a 401 fills the challenge map, the
// second exchange is a GET_PARAMETER, and a Digest line is built from the challenge). The body
// stays within the peer-length cap and the reply map holds only its six keys. A crash, a read
// or write outside a buffer, or a hang is a failure.
#pragma once

#include "rtsp/RtspMulticastThread.h"

#include "net/SocketHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace rtspfuzz {

inline constexpr unsigned kReplyTimeoutMs = 10;

// One listening socket of 127.0.0.1 for the whole process.
inline int ReplyListener(int& port) {
  static int fd = -1, bound = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
  }
  port = bound;
  return fd;
}

// The peer end: reads up to the request's empty line (bounded in time), writes the reply, ends.
inline void AnswerOnce(int listener, const std::string& reply) {
  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 2000) <= 0) return;
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  std::string request;
  char chunk[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{peer, POLLIN, 0};
    if (::poll(&readable, 1, 2000) <= 0) break;
    const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    request.append(chunk, static_cast<std::size_t>(n));
  }
  std::size_t done = 0;
  while (done < reply.size()) {
    const ssize_t n = ::send(peer, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);
  // Kept open until the client has read what it wanted, then closed.
  pollfd closing{peer, POLLIN, 0};
  while (::poll(&closing, 1, 2000) > 0 && ::recv(peer, chunk, sizeof chunk, 0) > 0) {
  }
  ::close(peer);
}

inline void FuzzRtspReply(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const bool multicast = (data[0] & 1) != 0;
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  int port = 0;
  const int listener = ReplyListener(port);
  CRtspMulticastThread thread(KestraLib::CNetworkConfig(L"127.0.0.1", 554, L"u", L"p"), KestraLib::CMotionConfig(),
                              nullptr, KestraLib::CAudioConfig(), nullptr);
  thread.m_bMulticast = multicast;
  thread.m_bSecondGeneration = (data[0] & 2) != 0;
  thread.m_strObjectPath = "/fuzz";
  auto control = std::make_unique<CRtpMulticastSocket>();
  control->m_nTimeout = kReplyTimeoutMs * 100;  // the connect itself is not what is fuzzed
  if (!control->Create(1, 6, 0)) return;
  std::thread peer(AnswerOnce, listener, reply);
  if (!control->Connect("127.0.0.1", port)) {
    peer.join();
    return;
  }
  control->m_nTimeout = kReplyTimeoutMs;
  thread.m_pControl = std::move(control);
  for (int round = 0; round < 2; ++round) {
    const std::string request = thread.m_bSecondGeneration && round == 1 ? thread.BuildGetParameterRequest("S1")
                                                                           : thread.BuildOptionsRequest("");
    const std::string body = thread.ParseRtspReply(request);
    if (static_cast<std::int64_t>(body.size()) > kMaxPeerLength) std::abort();
    static const std::set<std::string> kKeys = {"Session", "timeout", "destination", "ttl", "port1", "port2"};
    for (const auto& entry : thread.m_replyMap)
      if (kKeys.count(entry.first) == 0) std::abort();
  }
  if (thread.m_bSecondGeneration) {
    const std::string line = thread.MakeDigestAuthorization("DESCRIBE");
    if (line.rfind("Authorization: ", 0) != 0 || line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
      std::abort();
  }
  thread.m_pControl.reset();  // closes the connection: the peer's last wait ends
  peer.join();
}

}  // namespace rtspfuzz
