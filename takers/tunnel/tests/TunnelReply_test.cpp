// SendCommand against a scripted tunnel endpoint on 127.0.0.1: a reply whose content-length
// passes the socket layer's cap is refused with (1, -4) before anything is read, and a plain
// reply body is returned.
#include "tunnel/RtspOverHttpThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using tunnel::CRtspOverHttpThread;

// Reads until the blank line or the time-out (2 s); false on either end without one.
bool ReadHeader(int fd) {
  std::string text;
  char buffer[4096];
  while (text.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

int AcceptWithin(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return -1;
  return accept(listener, nullptr, nullptr);
}

// One GET connection answered with 200 and, after the first POST arrived, the given reply on it.
class CScriptedTunnel {
 public:
  explicit CScriptedTunnel(std::string reply) : m_reply(std::move(reply)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_listener, 4);
    socklen_t length = sizeof(address);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CScriptedTunnel() {
    m_thread.join();
    close(m_listener);
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    const int get = AcceptWithin(m_listener);
    if (get < 0) return;
    if (ReadHeader(get)) {
      const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
      send(get, ok.data(), ok.size(), MSG_NOSIGNAL);
      const int post = AcceptWithin(m_listener);
      if (post >= 0) {
        ReadHeader(post);
        send(get, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        // Held open until the client is done, so that the reply is read, not the close.
        char byte;
        pollfd p{post, POLLIN, 0};
        if (poll(&p, 1, 3000) > 0) recv(post, &byte, 1, 0);
        close(post);
      }
    }
    close(get);
  }

  std::string m_reply;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

std::unique_ptr<CRtspOverHttpThread> MakeSession(int port) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"", L"");
  network.SetTimeout(5);
  auto session = std::make_unique<CRtspOverHttpThread>(network, KestraLib::CMotionConfig(L"H264", L"RtpOverHttp"),
                                                       nullptr, KestraLib::CAudioConfig(), nullptr);
  session->SetKeyValues({{L"overhttp", L"true"}, {L"object", L"/av"}}, 1);
  session->ReadOptions();
  EXPECT_TRUE(session->MakeSessionCookie());
  return session;
}

TEST(TunnelReply, ContentLengthAboveTheCapIsRefused) {
  struct Case {
    const char* length;
    int kind, code;
  } cases[] = {{"16777217", 1, -4}, {"-1", 1, -4}};
  for (const Case& c : cases) {
    CScriptedTunnel tunnel(std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: ") + c.length + "\r\n\r\n");
    auto session = MakeSession(tunnel.Port());
    ASSERT_TRUE(session->OpenMediaConnection());
    const std::string body = session->RunRequest([&] { return session->BuildDescribe(); });
    EXPECT_EQ(body, "");
    EXPECT_EQ(session->m_nErrorKind, c.kind) << c.length;
    EXPECT_EQ(session->m_nErrorCode, c.code) << c.length;
    session->m_pMedia.reset();
  }
}

TEST(TunnelReply, BodyIsReturned) {
  CScriptedTunnel tunnel("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nv=0\r\n");
  auto session = MakeSession(tunnel.Port());
  ASSERT_TRUE(session->OpenMediaConnection());
  EXPECT_EQ(session->RunRequest([&] { return session->BuildDescribe(); }), "v=0\r\n");
  EXPECT_EQ(session->m_nErrorCode, 0);
  session->m_pMedia.reset();
}

}  // namespace

#include "TunnelReplyFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

namespace {

using fuzzreplay::Bytes;

std::filesystem::path ReplyCorpus() {
  return std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/tunnel/fuzz/corpus/tunnel_reply";
}

// The corpus holds the OPTIONS, DESCRIBE and SETUP replies of testing/rtsp-peer (h264+aac, plain
// RTSP over TCP, interleaved=0-1), recorded once with a Python client, cut at "\n#next\n".
TEST(TunnelReplyFuzz, RecordedRepliesGiveTheSessionAndTheDescription) {
  const Bytes seed = fuzzreplay::ReadFile(ReplyCorpus() / "recorded_session");
  const tunnelfuzz::ReplyOutcome outcome = tunnelfuzz::RunReplies(seed.data(), seed.size(), 5000);
  EXPECT_EQ(outcome.errorCode, 0);
  EXPECT_EQ(outcome.describeBody.size(), 838u);
  EXPECT_EQ(outcome.describeBody.rfind("v=0\r\n", 0), 0u);
  EXPECT_EQ(outcome.sessionId, "POit9vHVqiv8bLdV");
  EXPECT_EQ(outcome.rtpChannel, 0);
  EXPECT_EQ(outcome.rtcpChannel, 1);

  const Bytes timed = fuzzreplay::ReadFile(ReplyCorpus() / "session_timeout");
  const tunnelfuzz::ReplyOutcome second = tunnelfuzz::RunReplies(timed.data(), timed.size(), 5000);
  EXPECT_EQ(second.sessionId, "12345678");
  EXPECT_EQ(second.timeout, 60);
  EXPECT_EQ(second.rtpChannel, 2);
  EXPECT_EQ(second.rtcpChannel, 2);

  const Bytes hostile = fuzzreplay::ReadFile(ReplyCorpus() / "hostile_length");
  const tunnelfuzz::ReplyOutcome refused = tunnelfuzz::RunReplies(hostile.data(), hostile.size(), 5000);
  EXPECT_EQ(refused.errorKind, 1);
  EXPECT_EQ(refused.errorCode, -4);
}

// Prefixes of the recorded replies are read inside their bytes (AddressSanitizer), and a cut
// reply is always a recorded error, never a success. Every prefix that ends in a header or in
// the separator; inside the DESCRIBE body, whose bytes are read as one count, every 16th.
TEST(TunnelReplyFuzz, PrefixesOfTheRecordedRepliesAreErrors) {
  const Bytes seed = fuzzreplay::ReadFile(ReplyCorpus() / "recorded_session");
  const std::string text(seed.begin(), seed.end());
  const std::size_t bodyStart = text.find("\r\n\r\nv=0") + 4;
  const std::size_t bodyEnd = text.find(tunnelfuzz::kNextReply, bodyStart);
  ASSERT_NE(bodyEnd, std::string::npos);
  for (std::size_t n = 0; n < seed.size(); ++n) {
    if (n > bodyStart && n < bodyEnd && (n - bodyStart) % 16 != 0) continue;
    const Bytes prefix(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
    // A cut reply ends by the reply time-out: a short one.
    const tunnelfuzz::ReplyOutcome outcome = tunnelfuzz::RunReplies(prefix.data(), prefix.size(), 5);
    ASSERT_NE(outcome.errorCode, 0) << n;
  }
}

TEST(TunnelReplyFuzz, SeedsReplay) {
  const auto seeds = fuzzreplay::ReadCorpus(ReplyCorpus());
  ASSERT_GE(seeds.size(), 6u);
  fuzzreplay::ReplayWithMutations(seeds, 59, 25, FuzzTunnelReply);
}

}  // namespace
