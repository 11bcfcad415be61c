// LiveHttpStill through the test host against the fake camera (HTTP and HTTPS): the answers a
// camera may give and what TakeImage makes of them, the cookie request, TLS by transport, a
// rejected quality expression, and the exports' trace.
#include "KestraLib/Exception.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"
#include "testports/FreePort.h"
#include "platform/text.h"
#include "tlstest/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace fakecamera;
using KestraLib::CException;

// Not a real JPEG, just a reproducible pattern: byte i is (i * 131 + 7) modulo 256, so it starts
// 7, 138, 13. A byte depends on its index alone, which makes a short result a prefix of a longer
// one, so cut bodies can be compared. The pattern repeats only every 256 bytes, so most shifts or
// gaps show up as a mismatch.
std::string Jpeg(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  return bytes;
}

// Gives each test its own host and a helper that returns an initialized taker. Takers are locals
// of the test bodies, so they are gone before the host member is destroyed.
class LiveHttpStillTest : public testing::Test {
 protected:
  // Creates the plug-in and initializes it against a camera on the loopback address. The defaults
  // suit the plain still taker; the later parameters select another library, a password, an agent
  // or disabled quality. Connecting is left to TakeImage, which is why the tests expect network
  // errors there and not here.
  KestraTest::PluginPtr<KestraLib::IBinaryTakerLive> Taker(int port, const KestraLib::ParameterMap& options,
                                                           const std::wstring& transport = L"Http",
                                                           const KestraLib::CImageConfig& image = {},
                                                           const wchar_t* library = L"LiveHttpStill",
                                                           const std::wstring& password = L"secret",
                                                           int agentPort = 0, bool disableQuality = false) {
    auto taker = m_host.Create<KestraLib::IBinaryTakerLive>(library);
    KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"admin", password);
    network.SetTimeout(2);
    // Port 0 stands for no agent. The last argument is the camera id that appears in the agent's
    // query.
    if (agentPort > 0) network.SetCameraAgent(L"127.0.0.1", agentPort, L"key", 12);
    if (disableQuality) network.SetDisable(false, false, true);
    // The network settings have to be complete by this call, since it hands them to the plug-in.
    taker->Initialize(options, {}, {}, nullptr, network, KestraLib::CMotionConfig(L"JPEG", transport), image,
                      KestraLib::CAudioConfig());
    return taker;
  }
  // The message of the mapped exception TakeImage throws; fails when nothing is thrown.
  static std::wstring Thrown(KestraLib::IBinaryTakerLive& taker, const std::type_info** type = nullptr) {
    try {
      taker.TakeImage();
    } catch (const CException& e) {
      // typeid on the reference gives the thrown class, not CException. The type_info object
      // outlives the exception, so its address can be handed out.
      if (type) *type = &typeid(e);
      return e.GetWideMessage();
    }
    // FAIL would return without a value, which this function's return type does not allow, so the
    // failure is recorded and an empty message returned.
    ADD_FAILURE() << "nothing thrown";
    return L"";
  }

  // The fixture is built anew for each test, so no host state carries over between them.
  KestraTest::CTestHost m_host;
  const KestraLib::ParameterMap m_options{{L"object", L"/still.jpg"}};
};

TEST_F(LiveHttpStillTest, Answers) {
  const std::string picture = Jpeg(10000);
  // The first answer leaves the connection open, so the taker has to stop at the announced 10000
  // bytes. The second gives no length, so only the close marks its end.
  CFakeCamera camera({
      {"/params", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg; charset=binary",
                                                        "Content-Length: 10000"}) + picture), Hold()}},
      {"/nolength", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"}) + Jpeg(600000)), Close()}},
      {"/empty", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 0"})), Close()}},
  });
  struct Case {
    const char* what;
    KestraLib::ParameterMap options;
    std::size_t size;  // 0: an empty result
  };
  // extern_image_data is cut from the end of the body: 10000 - 16 = 9984. A count larger than the
  // body leaves nothing, which comes back as an empty result and not as an error.
  const Case cases[] = {
      {"image/jpeg with parameters", {{L"object", L"/params"}}, 10000},
      {"16 trailing bytes cut", {{L"object", L"/params"}, {L"extern_image_data", L"16"}}, 9984},
      {"more trailing bytes than the body", {{L"object", L"/params"}, {L"extern_image_data", L"20000"}}, 0},
      {"negative trailing count taken as 0", {{L"object", L"/params"}, {L"extern_image_data", L"-5"}}, 10000},
      {"no Content-Length: read to the close, cut at 512,000", {{L"object", L"/nolength"}}, 512000},
      {"200 without bytes", {{L"object", L"/empty"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new taker for each case, since the options are fixed at initialization.
    auto taker = Taker(camera.Port(), c.options);
    const auto block = taker->TakeImage();
    // An empty result is a null pointer, not a block of size 0.
    if (c.size == 0) {
      EXPECT_EQ(block, nullptr);
      continue;
    }
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->GetSize(), c.size);
    // Sizes up to 10000 are checked against the short picture and the 512000-byte result against
    // the start of the long one.
    const std::string expected = c.size <= picture.size() ? picture.substr(0, c.size) : Jpeg(600000).substr(0, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->GetData()), block->GetSize()), expected);
  }
}

// Each refusal must carry its own pair of type and code. Type 2 covers answers the taker turns
// down: -1 for a wrong content type, otherwise the HTTP status, here 403. The /upper case shows
// that the content type is compared with regard to case.
TEST_F(LiveHttpStillTest, RefusedAnswersThrowMappedErrors) {
  CFakeCamera camera({
      {"/upper", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: Image/JPEG", "Content-Length: 4"}) + "abcd"), Hold()}},
      {"/html", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: text/html", "Content-Length: 4"}) + "abcd"), Hold()}},
      {"/forbidden", {Send(HttpHeader("HTTP/1.1 403 Forbidden", {"Content-Length: 0"})), Hold()}},
      {"/huge", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 16777217"})), Hold()}},
  });
  struct Case {
    const char* path;
    const wchar_t* pair;
  };
  // The length in /huge is 16,777,217, one more than 2^24. No body follows it, so the refusal
  // rests on the header alone; waiting for the body would end in a time-out with another code.
  for (const Case& c : {Case{"/upper", L"ErrorType:2\r\nErrorCode:-1\r\n"}, Case{"/html", L"ErrorType:2\r\nErrorCode:-1\r\n"},
                        Case{"/forbidden", L"ErrorType:2\r\nErrorCode:403\r\n"},
                        Case{"/huge", L"ErrorType:1\r\nErrorCode:-4\r\n"}}) {
    SCOPED_TRACE(c.path);
    auto taker = Taker(camera.Port(), {{L"object", platform::Utf8ToWide(c.path)}});
    const std::type_info* type = nullptr;
    const std::wstring message = Thrown(*taker, &type);
    EXPECT_NE(message.find(c.pair), std::wstring::npos) << platform::WideToUtf8(message);
    // Only for the 403 is the exact class checked too; the other cases are told apart by their
    // pair alone.
    if (std::string(c.path) == "/forbidden") {
      ASSERT_NE(type, nullptr);
      EXPECT_TRUE(*type == typeid(KestraLib::CException_UserDataError)) << type->name();
    }
  }
}

// The cookie request runs once per taker and its cookie is replayed in every picture request.
TEST_F(LiveHttpStillTest, CookieRequestOncePerTaker) {
  const std::string ok = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 3"}) + "jpg";
  // The blanks around the cookie and its Path attribute are deliberate: only sid=abc may be sent
  // back.
  CFakeCamera camera({{"/login", {Send(HttpHeader("HTTP/1.1 200 OK", {"Set-Cookie:  sid=abc ; Path=/", "Content-Length: 0"})),
                                  Hold()}},
                      {"/still.jpg", {Send(ok), Hold()}}});
  auto taker = Taker(camera.Port(), {{L"object", L"/still.jpg"}, {L"object_getcookie", L"/login"}});
  ASSERT_NE(taker->TakeImage(), nullptr);
  ASSERT_NE(taker->TakeImage(), nullptr);
  // Two pictures and one login make three requests; a login repeated for the second picture would
  // make four.
  ASSERT_TRUE(camera.WaitForRequests(3, std::chrono::seconds(2)));
  const auto requests = camera.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Compared in full, so the order of the header lines counts as well. The login differs from the
  // picture requests in its Accept value, in having no Cookie line and in putting Host before
  // Authorization.
  EXPECT_EQ(requests[0],
            "GET /login HTTP/1.1\r\nAccept: *\r\nHost: 127.0.0.1\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
  const std::string picture =
      "GET /still.jpg HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
      "Cookie: sid=abc\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(requests[1], picture);
  EXPECT_EQ(requests[2], picture);
}

// A connect that fails throws a mapped network error, never an empty success.
TEST_F(LiveHttpStillTest, FailedConnectThrows) {
  auto taker = Taker(testports::FreeLoopbackPort(), m_options);
  const std::wstring message = Thrown(*taker);
  // The exact code depends on how the connection fails, so only the type is fixed, and the next
  // check excludes code 0.
  EXPECT_NE(message.find(L"ErrorType:1\r\nErrorCode:"), std::wstring::npos) << platform::WideToUtf8(message);
  EXPECT_EQ(message.find(L"ErrorCode:0\r\n"), std::wstring::npos);
}

// A quality template the evaluator rejects: an install-data error of the core tree, caught by
// its base class, and no request is sent.
TEST_F(LiveHttpStillTest, RejectedQualityExpressionIsInstallData) {
  // The template divides by zero whatever quality is put in, so evaluation fails before a request
  // can be written.
  CFakeCamera camera({{"/still.jpg", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Length: 0"})), Hold()}}});
  auto taker = Taker(camera.Port(), {{L"object", L"/still.jpg"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]/0"}},
                     L"Http", KestraLib::CImageConfig(L"JPEG", L"Http", 50, 640, 480));
  try {
    taker->TakeImage();
    ADD_FAILURE() << "nothing thrown";
  } catch (const KestraLib::CException_DataError& e) {
    // The handler accepts the whole family of data errors, so the exact class is checked
    // separately.
    EXPECT_TRUE(typeid(e) == typeid(KestraLib::CException_InstallDataError));
    EXPECT_NE(std::wstring(e.GetWideMessage()).find(L"Division by 0 (code 2001"), std::wstring::npos);
  }
  // The connection was made, but nothing was sent on it.
  camera.WaitForRequests(1, std::chrono::seconds(2));
  // A connection without data may be recorded as an empty request or not at all; both pass.
  for (const std::string& request : camera.Requests()) EXPECT_EQ(request, "");
}

// "Https" and "RtpOverHttps" speak TLS to a trusted camera; "https" in lower case speaks plain
// HTTP; a refused handshake throws a mapped error.
TEST_F(LiveHttpStillTest, TransportChoosesTls) {
  const std::filesystem::path home = std::getenv("HOME");
  tlstest::CTestCertificates certs(home / "certs");
  const auto trusted = certs.Issue("trusted", "IP:127.0.0.1");
  // Issued for the same address as the trusted one, so a wrong address cannot be the reason for
  // the refusal.
  const auto untrusted = certs.Issue("untrusted", "IP:127.0.0.1", true);
  // Set before a taker connects, so that the trusted camera's certificate can be verified, and
  // removed at the end so that later tests in the same process do not see it.
  setenv("KESTRA_CERT_DIR", certs.CaFolder().c_str(), 1);
  const std::string ok = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 5"}) + "tls!!";
  CFakeCamera https({{"/still.jpg", {Send(ok), Hold()}}}, {}, trusted.cert, trusted.key);
  CFakeCamera refused({{"/still.jpg", {Send(ok), Hold()}}}, {}, untrusted.cert, untrusted.key);
  CFakeCamera plain({{"/still.jpg", {Send(ok), Hold()}}});
  for (const wchar_t* transport : {L"Https", L"RtpOverHttps"}) {
    auto taker = Taker(https.Port(), m_options, transport);
    const auto block = taker->TakeImage();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->GetData()), block->GetSize()), "tls!!");
  }
  // This camera has no certificate and speaks plain HTTP, so a TLS handshake would fail against
  // it. Getting a picture therefore proves that the transport name is matched with regard to case.
  auto lower = Taker(plain.Port(), m_options, L"https");
  EXPECT_NE(lower->TakeImage(), nullptr);
  auto bad = Taker(refused.Port(), m_options, L"Https");
  // Only the network type is checked, not the code of the failed handshake.
  EXPECT_NE(Thrown(*bad).find(L"ErrorType:1\r\n"), std::wstring::npos);
  unsetenv("KESTRA_CERT_DIR");
}

// The exports trace their names to standard error only with KESTRA_TRACE set.
TEST_F(LiveHttpStillTest, ExportsTraceWithKestraTrace) {
  // Runs with tracing on first, so the silent second round also shows that the setting is not
  // remembered from the first.
  for (const bool on : {true, false}) {
    if (on)
      setenv("KESTRA_TRACE", "1", 1);
    else
      unsetenv("KESTRA_TRACE");
    // Capturing starts before the taker is created and is read after the inner block has destroyed
    // it, so both the create and the delete line are caught.
    testing::internal::CaptureStderr();
    { auto taker = m_host.Create<KestraLib::IBinaryTakerLive>(L"LiveHttpStill"); }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, on ? "CreateBinaryTakerLive\nDeleteBinaryTakerLive\n" : "");
  }
  unsetenv("KESTRA_TRACE");
}

// A camera that stalls after the header: the mapped (1, 258) once the socket's time-out (30 s
// for the TLS-capable socket, whatever the camera's Timeout) has passed.
TEST_F(LiveHttpStillTest, StallAfterTheHeaderTimesOut) {
  // The header promises 9 bytes and none follow, so the taker is left waiting in the middle of an
  // answer.
  CFakeCamera camera({{"/still.jpg", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 9"})),
                                      Hold()}}});
  auto taker = Taker(camera.Port(), m_options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Thrown(*taker).find(L"ErrorType:1\r\nErrorCode:258\r\n"), std::wstring::npos);
  // Leaves ten seconds of slack above the 30-second time-out. The 2 set by Taker does not bound
  // this wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
}

// Sx: a resolution request answered 204 comes before each picture; one answered 403 throws and
// no picture is asked for. OtherParam carries the credentials URL-escaped.
TEST_F(LiveHttpStillTest, SxResolutionRequestAndCredentials) {
  const std::string ok = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 2"}) + "sx";
  CFakeCamera camera({{"/size", {Send(HttpHeader("HTTP/1.1 204 No Content", {"Content-Length: 0"})), Hold()}},
                      {"/denied", {Send(HttpHeader("HTTP/1.1 403 Forbidden", {"Content-Length: 0"})), Hold()}},
                      {"/s", {Send(ok), Hold()}}});
  // The password a&b has to arrive as a%26b; a bare & would split it into two query parameters.
  // OtherParam is added to the resolution request and the picture request alike.
  auto taker = Taker(camera.Port(),
                     {{L"object", L"/s"}, {L"resolution_object", L"/size"}, {L"OtherParam", L"u=[user]&p=[password]"}},
                     L"Http", {}, L"LiveHttpStillSx", L"a&b");
  const auto block = taker->TakeImage();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->GetData()), block->GetSize()), "sx");
  ASSERT_TRUE(camera.WaitForRequests(2, std::chrono::seconds(2)));
  auto requests = camera.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind with position 0 tests for a prefix, so the headers after the request line are left open.
  EXPECT_EQ(requests[0].rfind("GET /size?u=admin&p=a%26b HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /s?u=admin&p=a%26b HTTP/1.1\r\n", 0), 0u) << requests[1];

  // A second taker on the same camera, whose earlier two requests stay in the record.
  auto denied = Taker(camera.Port(), {{L"object", L"/s"}, {L"resolution_object", L"/denied"}}, L"Http", {},
                      L"LiveHttpStillSx");
  const std::type_info* type = nullptr;
  EXPECT_NE(Thrown(*denied, &type).find(L"ErrorType:2\r\nErrorCode:403\r\n"), std::wstring::npos);
  // A picture request that must not come cannot be waited for, so it is given time to arrive
  // before the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  requests = camera.Requests();
  // Two from the first taker plus the refused resolution request; a picture request sent in spite
  // of the 403 would make four.
  ASSERT_EQ(requests.size(), 3u);  // the resolution request only
  EXPECT_EQ(requests[2].rfind("GET /denied", 0), 0u);
}

// The camera-agent taker through the agent: the agent's Host line, the camera id and the key in
// the query, no Authorization; DisableQuality leaves out a template the evaluator would reject.
TEST_F(LiveHttpStillTest, TorvikThroughTheAgent) {
  const std::string ok = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 2"}) + "tv";
  CFakeCamera agent({{"/s", {Send(ok), Hold()}}});
  // Port 1 is the camera's own port and has no fake camera behind it, so a picture can only have
  // come through the agent. The quality template is the one that throws in the test above; the
  // final true disables quality so that it is never evaluated.
  auto taker = Taker(1, {{L"object", L"/s"}, {L"am_camera_id", L"amid"}, {L"quality", L"q"},
                         {L"Quality_Format", L"[quality]/0"}},
                     L"Http", KestraLib::CImageConfig(L"JPEG", L"Http", 50, 640, 480), L"LiveHttpStillTorvik", L"secret",
                     agent.Port(), true);
  const auto block = taker->TakeImage();
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(agent.WaitForRequests(1, std::chrono::seconds(2)));
  // The id 12 follows the name given by am_camera_id, and no quality parameter appears. The Host
  // line includes the agent's port, unlike the direct requests above.
  EXPECT_EQ(agent.Requests()[0], "GET /s?amid=12&ca_registration_key=key HTTP/1.1\r\nConnection: keep-alive\r\nHost: "
                                 "127.0.0.1:" + std::to_string(agent.Port()) + "\r\n\r\n");
}

}  // namespace
