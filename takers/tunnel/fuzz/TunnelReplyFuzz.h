// Fuzz entry of the tunnel session's reply reading: RTSP replies read on the media connection
// through SendCommand (header, the content-length cap, the body) and ParseReply (session id,
// time-out, interleaved channels). The session speaks plain RTSP on a loopback connection whose
// peer answers each request with the next piece of the input (pieces are cut at "\n#next\n"),
// and ends its sending side after the last. OPTIONS, DESCRIBE and SETUP are sent in turn (each
// with the Digest retries a challenge asks for) while no error is recorded; a crash, a read or
// write outside a buffer, or a hang is a failure.
#pragma once

#include "tunnel/RtspOverHttpThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tunnelfuzz {

inline constexpr char kNextReply[] = "\n#next\n";

// One listening socket of 127.0.0.1 for the whole process.
inline int ReplyListener(int* port) {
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
  *port = bound;
  return fd;
}

// Reads one request (to its blank line); false at the end of the connection or after waitMs
// without a byte.
inline bool ReadRequest(int fd, int waitMs) {
  std::string text;
  char buffer[2048];
  while (text.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

inline std::vector<std::string> SplitReplies(const std::uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = all.find(kNextReply, from);
    pieces.push_back(all.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos || pieces.size() == 8) break;
    from = at + sizeof kNextReply - 1;
  }
  return pieces;
}

// What the session made of the replies.
struct ReplyOutcome {
  std::string describeBody;
  std::string sessionId;
  int rtpChannel = -1, rtcpChannel = -1, timeout = -1;
  int errorKind = 0, errorCode = 0;
};

// timeoutMs bounds each wait for a reply (a cut reply waits that long: the socket layer's rule).
// A piece that is not the last is followed by a wait of at most max(50, timeoutMs) ms for the
// next request: short for the fuzz target, seconds for a replay on a loaded machine. The wait
// never holds a run up, since dropping the media connection at the end ends it.
inline ReplyOutcome RunReplies(const std::uint8_t* data, std::size_t size, unsigned timeoutMs) {
  ReplyOutcome outcome;
  const std::vector<std::string> replies = SplitReplies(data, size);
  int port = 0;
  const int listener = ReplyListener(&port);

  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"user", L"secret");
  tunnel::CRtspOverHttpThread session(network, KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"), nullptr,
                                      KestraLib::CAudioConfig(), nullptr);
  session.SetKeyValues({{L"overhttp", L"false"}, {L"object", L"/stream"}}, 3);
  session.ReadOptions();
  session.m_pMedia = std::make_unique<tunnel::CRtpOverHttpSocket>(&session, 1 << 20, true, false);
  tunnel::CRtpOverHttpSocket& media = *session.m_pMedia;
  if (!media.CreateStream()) return outcome;
  media.m_nTimeout = 2000;  // the connect itself is not what is read here
  if (!media.ConnectTo("127.0.0.1", port)) return outcome;
  media.m_nTimeout = timeoutMs;
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return outcome;
  const int nextRequestWaitMs = static_cast<int>(std::max(50u, timeoutMs));

  std::thread answer([&] {
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (!ReadRequest(peer, i == 0 ? std::max(2000, nextRequestWaitMs) : nextRequestWaitMs)) break;
      const std::string& reply = replies[i];
      std::size_t done = 0;
      while (done < reply.size()) {
        const ssize_t n = ::send(peer, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::shutdown(peer, SHUT_WR);
  });

  session.RunRequest([&] { return session.BuildOptions(); });
  if (session.m_nErrorKind == 0) outcome.describeBody = session.RunRequest([&] { return session.BuildDescribe(); });
  if (session.m_nErrorKind == 0) {
    session.RunRequest([&] { return session.BuildSetup(std::string(), "trackID=0"); });
    tunnel::CRtspSession record(&media, "trackID=0", 96, 90000);
    session.ParseReply(record, &media);
    outcome.sessionId = record.m_strSessionId;
    outcome.rtpChannel = record.m_nRtpChannel;
    outcome.rtcpChannel = record.m_nRtcpChannel;
    outcome.timeout = record.m_nTimeout;
  }
  outcome.errorKind = session.m_nErrorKind;
  outcome.errorCode = session.m_nErrorCode;
  session.m_pMedia.reset();  // ends the peer's wait for a request
  answer.join();
  ::close(peer);
  return outcome;
}

}  // namespace tunnelfuzz

inline void FuzzTunnelReply(const std::uint8_t* data, std::size_t size) { tunnelfuzz::RunReplies(data, size, 5); }
