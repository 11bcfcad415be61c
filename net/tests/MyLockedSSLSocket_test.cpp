// The TLS socket against openssl s_server and tinyproxy on 127.0.0.1: verified handshakes
// (chain and host name), the proxy tunnel, bodies cut short, hostile headers, time-outs, the
// error pause and the waits.
#include "net/MyLockedSSLSocket.h"

#include "SocketLogFolder.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "fakecamera/FakeCamera.h"
#include "testproxy/Tinyproxy.h"
#include "tlstest/OpensslServer.h"
#include "tlstest/TestCertificates.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::GetTickCount64;

// Reads the header and `wanted` body bytes on the TLS receive thread, as a taker's socket does.
class CTlsClient : public CMyLockedSSLSocket {
 public:
  using CMyLockedSSLSocket::CMyLockedSSLSocket;
  ~CTlsClient() override { Close(); }

  void OnReceive(int) override {
    if (m_bResponseReady) return;
    headerRead = ReadHttpResponseHeader();
    if (headerRead && wanted > 0) bodyRead = Receive(wanted);
    SetResponseReady(1);
  }

  // CreateForTls, Connect, a GET of the path, and the wait until OnReceive is done with the
  // answer (WaitForResponse may return at the first error the read records).
  bool Get(const std::string& host, int port, const std::string& path) {
    if (!CreateForTls(1, 6, 0) || !Connect(host, port)) return false;
    SetResponseReady(0);
    ClearBuffer();
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    if (Send(request.c_str(), 0, 0) != static_cast<int>(request.size())) return false;
    WaitForResponse();
    for (int i = 0; i < 500 && !m_bResponseReady; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_bResponseReady != 0;
  }
  std::string Body() const { return std::string(m_pBuffer, static_cast<std::size_t>(m_nDataLength)); }

  std::int64_t wanted = 0;
  std::atomic<bool> headerRead{false};
  std::atomic<bool> bodyRead{false};
};

// A listening socket that never accepts: connects complete, nothing is ever said.
class CSilentListener {
 public:
  CSilentListener() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_socket, 4);
    socklen_t size = sizeof a;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &size);
    m_port = ntohs(a.sin_port);
  }
  ~CSilentListener() { ::close(m_socket); }
  int Port() const { return m_port; }

 private:
  int m_socket;
  int m_port;
};

class TlsSocketTest : public testing::Test {
 protected:
  TlsSocketTest()
      : m_log("tls-module"),
        m_certs(Home() / "certs"),
        m_trusted(m_certs.Issue("trusted", "IP:127.0.0.1,DNS:localhost")),
        m_selfSigned(m_certs.Issue("selfsigned", "IP:127.0.0.1,DNS:localhost", true)),
        m_otherHost(m_certs.Issue("camera.example", "DNS:camera.example")) {
    setenv("KESTRA_CERT_DIR", m_certs.CaFolder().c_str(), 1);
    m_root = Home() / "www";
    fs::create_directories(m_root);
    std::mt19937 random(36);
    m_body.resize(50000);
    for (char& c : m_body) c = static_cast<char>(random());
    std::ofstream(m_root / "body.bin", std::ios::binary) << m_body;
  }
  ~TlsSocketTest() override { unsetenv("KESTRA_CERT_DIR"); }

  static fs::path Home() { return fs::path(std::getenv("HOME")); }
  std::unique_ptr<CTlsClient> Client() { return std::make_unique<CTlsClient>(m_log.Module()); }
  // A socket whose receive thread reads nothing: the test calls the reads itself.
  std::unique_ptr<CMyLockedSSLSocket> Plain() { return std::make_unique<CMyLockedSSLSocket>(m_log.Module()); }
  std::string Log() const { return m_log.ReadLog(); }
  static bool HasReason(const std::string& log, int reason, int step) {
    return log.find("reasonCode=" + std::to_string(reason) + ", threadId=") != std::string::npos &&
           log.find(", step=" + std::to_string(step) + "\r\n") != std::string::npos;
  }

  CSocketLogFolder m_log;
  tlstest::CTestCertificates m_certs;
  tlstest::CCertificate m_trusted, m_selfSigned, m_otherHost;
  fs::path m_root;
  std::string m_body;
};

// A trusted chain connects directly and through the proxy tunnel, and the GET brings the body.
TEST_F(TlsSocketTest, TrustedChainGetReturnsTheBody) {
  tlstest::COpensslServer server(m_trusted, m_root);
  testproxy::CTinyproxy proxy({server.Port()});
  ASSERT_TRUE(proxy.Running());
  struct Case {
    const char* host;
    bool viaProxy;
  };
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"localhost", false}, Case{"127.0.0.1", true}}) {
    SCOPED_TRACE(std::string(c.host) + (c.viaProxy ? " through the proxy" : ""));
    auto client = Client();
    if (c.viaProxy) client->SetProxyServerList(proxy.ListEntry());
    client->wanted = static_cast<std::int64_t>(m_body.size());
    ASSERT_TRUE(client->Get(c.host, server.Port(), "/body.bin")) << client->m_nErrorType << "," << client->m_nErrorCode;
    EXPECT_TRUE(client->headerRead);
    EXPECT_TRUE(client->bodyRead);
    EXPECT_EQ(client->m_nStatusCode, 200);
    EXPECT_EQ(client->m_strReason, "ok");
    EXPECT_EQ(client->GetHeader("content-type"), "text/plain");
    EXPECT_EQ(client->Body(), m_body);
    EXPECT_EQ(client->m_nErrorCode, 0);
  }
}

// The fake camera over HTTPS: the request arrives byte for byte, a Content-Length body is
// received, and a body without a length is read with Read until the TLS end gives 0.
TEST_F(TlsSocketTest, FakeCameraOverHttps) {
  using namespace fakecamera;
  CFakeCamera camera({{"/still", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 5"}) +
                                       "hello"),
                                  Hold()}},
                      {"/open", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"}) + "to the end"),
                                 Close()}}},
                     {}, m_trusted.cert, m_trusted.key);
  auto client = Client();
  client->wanted = 5;
  ASSERT_TRUE(client->Get("127.0.0.1", camera.Port(), "/still"));
  EXPECT_EQ(client->m_nStatusCode, 200);
  EXPECT_EQ(client->Body(), "hello");
  ASSERT_TRUE(camera.WaitForRequests(1, std::chrono::seconds(2)));
  EXPECT_EQ(camera.Requests()[0], "GET /still HTTP/1.0\r\n\r\n");

  auto open = Plain();
  ASSERT_TRUE(open->CreateForTls(1, 6, 0));
  ASSERT_TRUE(open->Connect("127.0.0.1", camera.Port()));
  const std::string request = "GET /open HTTP/1.0\r\n\r\n";
  ASSERT_EQ(open->Send(request.c_str(), 0, 0), static_cast<int>(request.size()));
  ASSERT_TRUE(open->ReadHttpResponseHeader());
  std::string body(open->m_pBuffer, static_cast<std::size_t>(open->m_nDataLength));
  char chunk[64];
  const std::uint64_t deadline = GetTickCount64() + 3000;
  for (int n; GetTickCount64() < deadline;) {
    n = open->Read(chunk, sizeof chunk, 0);
    if (n == 0) break;
    if (n > 0) body.append(chunk, static_cast<std::size_t>(n));
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(body, "to the end");
}

// Chains that do not verify and certificates that name another host fail the handshake with
// a reason line of code 1: step 5 directly, step 6 through the proxy.
TEST_F(TlsSocketTest, UnverifiedPeersFailTheHandshake) {
  m_log.WriteIni("SSL_read=1\n");
  struct Case {
    const char* what;
    const tlstest::CCertificate* cert;
    const char* host;
    bool viaProxy;
  };
  const Case cases[] = {
      {"self-signed", &m_selfSigned, "127.0.0.1", false},
      {"self-signed through the proxy", &m_selfSigned, "127.0.0.1", true},
      {"trusted, for another host name", &m_otherHost, "127.0.0.1", false},
      {"trusted, for an address, asked by name", &m_otherHost, "localhost", false},
      {"trusted, for another host name, through the proxy", &m_otherHost, "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(m_log.LogFile());
    tlstest::COpensslServer server(*c.cert, m_root);
    testproxy::CTinyproxy proxy({server.Port()});
    ASSERT_TRUE(proxy.Running());
    auto client = Client();
    if (c.viaProxy) client->SetProxyServerList(proxy.ListEntry());
    ASSERT_TRUE(client->CreateForTls(1, 6, 0));
    EXPECT_FALSE(client->Connect(c.host, server.Port()));
    EXPECT_EQ(client->m_nErrorType, 1);
    EXPECT_FALSE(client->m_bConnected);
    const std::string log = Log();
    EXPECT_TRUE(HasReason(log, 1, c.viaProxy ? 6 : 5)) << log;
  }
}

// A proxy that refuses CONNECT fails the connect with (2, status) and no handshake is tried.
TEST_F(TlsSocketTest, ProxyRefusalFailsTheConnect) {
  m_log.WriteIni("SSL_read=1\n");
  tlstest::COpensslServer server(m_trusted, m_root);
  testproxy::CTinyproxy proxy({server.Port() == 1 ? 2 : 1});  // another port only
  ASSERT_TRUE(proxy.Running());
  auto client = Client();
  client->SetProxyServerList(proxy.ListEntry());
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  EXPECT_FALSE(client->Connect("127.0.0.1", server.Port()));
  EXPECT_EQ(client->m_nErrorType, 2);
  EXPECT_EQ(client->m_nErrorCode, 403);
  EXPECT_EQ(Log().find("reasonCode"), std::string::npos);
}

// The server ends TLS before the body is complete: Receive fails with (1, 258) and reason 6,
// step 4, never a complete answer.
TEST_F(TlsSocketTest, BodyCutShortFailsReceive) {
  m_log.WriteIni("SSL_read=1\n");
  tlstest::COpensslServer server(m_trusted, m_root);
  auto client = Client();
  client->wanted = static_cast<std::int64_t>(m_body.size()) + 1;
  ASSERT_TRUE(client->Get("127.0.0.1", server.Port(), "/body.bin"));
  EXPECT_TRUE(client->headerRead);
  EXPECT_FALSE(client->bodyRead);
  EXPECT_EQ(client->m_nErrorType, 1);
  EXPECT_EQ(client->m_nErrorCode, 258);
  EXPECT_EQ(client->Body(), m_body);  // what came is kept
  EXPECT_TRUE(HasReason(Log(), 6, 4)) << Log();
}

// Hostile and broken peers: a header without an end, refused lengths, a stalled handshake,
// a refused port.
TEST_F(TlsSocketTest, HeaderWithoutAnEndGives1460) {
  m_log.WriteIni("SSL_read=1\n");
  std::ofstream(m_root / "endless.txt") << std::string(11000, 'a');
  tlstest::COpensslServer server(m_trusted, m_root, m_root / "endless.txt");
  auto client = Plain();
  client->SetTimeoutSeconds(3);
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
  EXPECT_TRUE(client->ReadHttpResponseHeader() == false);
  EXPECT_EQ(client->m_nErrorType, 1);
  EXPECT_EQ(client->m_nErrorCode, 1460);
  EXPECT_EQ(client->m_strRawHeader.size(), 10240u);
  EXPECT_TRUE(HasReason(Log(), 101, 0)) << Log();
}

TEST_F(TlsSocketTest, RefusedLengthsAllocateNothing) {
  tlstest::COpensslServer server(m_trusted, m_root);
  auto client = Plain();
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
  const int capacity = client->m_nBufferSize;
  for (std::int64_t count : {std::int64_t{-1}, kMaxPeerLength + 1, std::int64_t{1} << 40}) {
    client->m_nErrorType = 0;
    client->m_nErrorCode = 0;
    EXPECT_FALSE(client->Receive(count)) << count;
    EXPECT_EQ(client->m_nErrorType, 1);
    EXPECT_EQ(client->m_nErrorCode, -4);
    EXPECT_EQ(client->m_nBufferSize, capacity);
  }
}

TEST_F(TlsSocketTest, StalledHandshakeEndsAtTheTimeout) {
  CSilentListener silent;
  auto client = Plain();
  client->SetTimeoutSeconds(2);
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  const std::uint64_t start = GetTickCount64();
  EXPECT_FALSE(client->Connect("127.0.0.1", silent.Port()));
  const std::uint64_t took = GetTickCount64() - start;
  EXPECT_EQ(client->m_nErrorType, 1);
  EXPECT_EQ(client->m_nErrorCode, 258);
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 3900u);  // one wait of 2 s, not two, with room for a loaded machine
}

TEST_F(TlsSocketTest, RefusedPortFailsWithItsCode) {
  int port = 0;
  {
    CSilentListener closed;
    port = closed.Port();
  }
  auto client = Plain();
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  const std::uint64_t start = GetTickCount64();
  EXPECT_FALSE(client->Connect("127.0.0.1", port));
  EXPECT_LT(GetTickCount64() - start, 10000u);  // refused, not at the 30 s time-out
  EXPECT_EQ(client->m_nErrorType, 1);
  EXPECT_EQ(client->m_nErrorCode, 10061);
}

// 30 s unless SetTimeoutSeconds says otherwise, whatever the module's socket time-out.
TEST_F(TlsSocketTest, TimeoutIsThirtySecondsUnlessSet) {
  const int old = ModuleSocketTimeout;
  ModuleSocketTimeout = 5000;
  CMyLockedSSLSocket socket(m_log.Module());
  ModuleSocketTimeout = old;
  EXPECT_EQ(socket.m_nTimeout, 30000u);
  socket.SetTimeoutSeconds(2);
  EXPECT_EQ(socket.m_nTimeout, 2000u);
  EXPECT_EQ(socket.m_bCheckStatusLine, 0);
}

// The error pause: ERROR_sleep in all, ended early by a stop, the time-out or the closing flag.
TEST_F(TlsSocketTest, ErrorPause) {
  m_log.WriteIni("ERROR_sleep=3000\n");
  struct Case {
    const char* what;
    int endAfterMs;  // the ending event after this long; -1 none
    int kind;        // 0 stop, 1 closing
    unsigned timeoutMs;
    int expectMs;
    int expectCode;
  };
  const Case cases[] = {
      {"whole pause", -1, 0, 30000, 3000, 0},
      {"stop request", 100, 0, 30000, 100, 258},
      {"closing", 100, 1, 30000, 100, 0},
      {"operation time-out", -1, 0, 120, 120, 258},
  };
  // The pause is long enough that each upper bound leaves a loaded sanitizer run 1.5 s of
  // room and still tells an early end from the whole pause (or a doubled one); a case passes
  // when one of three runs keeps them (a wake-up delayed by the scheduler is no fault of it).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int took = 0;
    const int upper = c.expectMs + 1500;
    for (int attempt = 0; attempt < 3; ++attempt) {
      CMyLockedSSLSocket socket(m_log.Module());
      socket.m_nTimeout = c.timeoutMs;
      std::thread ender;
      if (c.endAfterMs >= 0)
        ender = std::thread([&socket, &c] {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.endAfterMs));
          if (c.kind == 0) {
            socket.SetStopRequested(1);
          } else {
            socket.Close();
          }
        });
      const std::uint64_t start = GetTickCount64();
      socket.SleepOnError(start);
      took = static_cast<int>(GetTickCount64() - start);
      if (ender.joinable()) ender.join();
      EXPECT_EQ(socket.m_nErrorCode, c.expectCode);
      if (took >= c.expectMs - 15 && took <= upper) break;
    }
    EXPECT_GE(took, c.expectMs - 15);
    EXPECT_LE(took, upper);
  }
  m_log.WriteIni("ERROR_sleep=0\n");
  CMyLockedSSLSocket none(m_log.Module());
  const std::uint64_t start = GetTickCount64();
  none.SleepOnError(start);
  EXPECT_LT(GetTickCount64() - start, 1000u);  // no pause at all
}

// The thread ids of the process.
std::set<std::string> Tasks() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(task.path().filename().string());
  return ids;
}

// The voluntary context switches of the given threads.
long VoluntarySwitches(const std::set<std::string>& ids) {
  long total = 0;
  for (const std::string& id : ids) {
    std::ifstream in("/proc/self/task/" + id + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

// A Receive waiting 2 s on a silent server blocks instead of polling: the owner's thread and
// the socket's receive thread together switch only a few times. ThreadSanitizer starts a
// thread of its own beside the receive thread, which wakes on its own; there only the
// owner's thread is counted.
TEST_F(TlsSocketTest, ReceiveOnASilentServerWaitsWithoutPolling) {
  tlstest::COpensslServer server(m_trusted, m_root);
  auto client = Plain();
  client->SetTimeoutSeconds(2);
  std::set<std::string> before = Tasks();
  before.erase(std::to_string(gettid()));
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
  std::set<std::string> measured;
  for (const std::string& id : Tasks())
    if (!before.count(id)) measured.insert(id);
#if defined(__SANITIZE_THREAD__)
  measured = {std::to_string(gettid())};
#else
  ASSERT_EQ(measured.size(), 2u);  // this thread and the receive thread
#endif
  const long start = VoluntarySwitches(measured);
  const std::uint64_t startTick = GetTickCount64();
  EXPECT_FALSE(client->Receive(100));
  const std::uint64_t took = GetTickCount64() - startTick;
  const long switches = VoluntarySwitches(measured) - start;
  EXPECT_EQ(client->m_nErrorCode, 258);
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 3900u);  // one wait of 2 s, not two
  EXPECT_LT(switches, 20);
}

// Close and destruction while the receive thread reads end at once, also with the log on.
TEST_F(TlsSocketTest, StopEndsAWaitingReadAtOnce) {
  tlstest::COpensslServer server(m_trusted, m_root);
  auto client = Plain();
  ASSERT_TRUE(client->CreateForTls(1, 6, 0));
  ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
  std::thread stopper([&client] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->SetStopRequested(1);
  });
  const std::uint64_t start = GetTickCount64();
  EXPECT_FALSE(client->Receive(100));
  EXPECT_FALSE(client->ReadHttpResponseHeader());
  stopper.join();
  EXPECT_LT(GetTickCount64() - start, 5000u);  // at once, not at the 30 s time-out
  EXPECT_EQ(client->m_nErrorCode, 258);
  const std::uint64_t closeStart = GetTickCount64();
  client.reset();
  EXPECT_LT(GetTickCount64() - closeStart, 5000u);
}

}  // namespace
