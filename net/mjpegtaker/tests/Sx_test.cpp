// LiveHttpMjpegSx: the session login and its Cookie line, and the cut after the end-of-image
// marker, against the fake camera.
#include "VariantRun.h"
#include "fakecamera/FakeCamera.h"

#include <gtest/gtest.h>

namespace {

using namespace fakecamera;
using mjpegtest::CRun;
using mjpegtest::Network;
using namespace std::chrono_literals;

// The declared boundary already contains the two dashes that Part() writes on its delimiter lines.
const std::string kStream = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--b\r\n\r\n";

// Content-Length counts the body alone, not the line break that follows it: Part("noMarker")
// announces 8 bytes and then sends 10.
std::string Part(const std::string& body) {
  return "--b\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// The stream request the camera received.
std::string StreamRequest(const CFakeCamera& camera) {
  // rfind with position 0 tests for a prefix. The first match is returned, and an empty string if
  // the stream request has not arrived.
  for (const std::string& request : camera.Requests())
    if (request.rfind("GET /video", 0) == 0) return request;
  return {};
}

struct LoginCase {
  const char* name;
  std::string setCookie;  // the login answer's Set-Cookie line, empty for none
  std::string cookieLine;  // expected on the stream request, empty for none
};

// The cookie is the text up to the first semicolon with the blanks around it trimmed. A value with
// a carriage return or another control character must give no Cookie line at all, while the stream
// is still requested.
TEST(Sx, SessionCookie) {
  // In the last case the literal is split after \x01, because the hex escape would otherwise take
  // the b as one more digit.
  const LoginCase cases[] = {
      {"plain", "Set-Cookie: SID=abc; path=/", "Cookie: SID=abc\r\n"},
      {"no_attributes", "Set-Cookie:   token=xyz  ", "Cookie: token=xyz\r\n"},
      {"no_header", "", ""},
      {"carriage_return", "Set-Cookie: SID=a\rb; path=/", ""},
      {"control_character", std::string("Set-Cookie: SID=a\x01" "b"), ""},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a Set-Cookie line the answer is just the status line and the empty line.
    const std::string login = "HTTP/1.1 200 OK\r\n" + (c.setCookie.empty() ? "" : c.setCookie + "\r\n") + "\r\n";
    CFakeCamera camera({{"/login", {Send(login), Close()}}, {"/video", {Send(kStream + Part("\xFF\xD8xy\xFF\xD9")), Hold()}}});
    CRun run(L"LiveHttpMjpegSx");
    run.Start({{L"object", L"/video"}, {L"object_getcookie", L"/login"}}, Network(camera.Port()));
    // A picture can come only after the stream request was answered, so the recorded requests can
    // be compared from here on.
    ASSERT_TRUE(run.Host().Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, 1, 20s));
    const std::string request = StreamRequest(camera);
    const std::string head = "GET /video HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
    EXPECT_EQ(request, head + c.cookieLine + "Authorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\n\r\n");
    const auto requests = camera.Requests();
    ASSERT_FALSE(requests.empty());
    // Index 0 also proves the order: the login comes before the stream request.
    EXPECT_EQ(requests[0], "GET /login HTTP/1.1\r\nAccept: */*\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n");
  }
}

TEST(Sx, WithoutLoginNoCookieLine) {
  CFakeCamera camera({{"/video", {Send(kStream + Part("\xFF\xD8z\xFF\xD9")), Hold()}}});
  CRun run(L"LiveHttpMjpegSx");
  run.Start({{L"object", L"/video"}}, Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, 1, 20s));
  EXPECT_EQ(camera.Requests().size(), 1u);
  EXPECT_EQ(StreamRequest(camera),
            "GET /video HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\nHost: 127.0.0.1\r\n\r\n");
}

// A refused login does not prevent the stream from starting. The camera offers two pictures, yet
// just one is delivered before the thread ends with the login's 403. Revision and line are
// compared with fixed values, so they are part of the expected behaviour.
TEST(Sx, RefusedLoginEndsTheStreamAfterTheFirstPart) {
  CFakeCamera camera({{"/login", {Send("HTTP/1.1 403 Forbidden\r\n\r\n"), Close()}},
                      {"/video", {Send(kStream + Part("\xFF\xD8" "1\xFF\xD9") + Part("\xFF\xD8" "2\xFF\xD9")), Hold()}}});
  CRun run(L"LiveHttpMjpegSx");
  run.Start({{L"object", L"/video"}, {L"object_getcookie", L"/login"}}, Network(camera.Port()));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 2);
  EXPECT_EQ(error->GetErrorCode(), 403);
  EXPECT_STREQ(error->GetRevision(), "$Rev: 1244 $");
  EXPECT_EQ(error->GetLine(), 993);
  EXPECT_EQ(run.Frames().size(), 1u);
}

TEST(Sx, PartsEndAfterTheEndOfImageMarker) {
  // 4996 picture bytes, the 2 marker bytes and a line break make 5000. The cut falls right behind
  // the marker, so 4998 remain.
  std::string picture(4996, 'p');
  picture[0] = '\xFF';
  picture[1] = '\xD8';
  const std::string body = picture + "\xFF\xD9\r\n";  // 5000 bytes
  // This body has 28 bytes and two markers; the frame must stop after the first one, at 6 bytes.
  std::string thumbnail = "\xFF\xD8th\xFF\xD9" + std::string(20, 'q') + "\xFF\xD9";
  CFakeCamera camera({{"/video", {Send(kStream + Part(body) + Part(thumbnail) + Part("noMarker")), Hold()}}});
  CRun run(L"LiveHttpMjpegSx");
  run.Start({{L"object", L"/video"}}, Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(KestraTest::Stream::Motion, KestraTest::Call::Binary, 3, 20s));
  const auto frames = run.Frames();
  EXPECT_EQ(frames[0].size(), 4998u);
  EXPECT_TRUE(frames[0] == picture + "\xFF\xD9");
  EXPECT_EQ(frames[1], "\xFF\xD8th\xFF\xD9");  // the first marker wins
  EXPECT_EQ(frames[2], "noMarker");
}

}  // namespace
