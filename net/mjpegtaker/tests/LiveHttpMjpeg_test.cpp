// LiveHttpMjpeg.so through the test host against the fake camera: the stream of ffmpeg's
// multipart muxer, the stop command, the error pairs and their mapping, the UID and pacing.
#include "KestraLib/Exception.h"
#include "fakecamera/FakeCamera.h"
#include "platform/tick.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace KestraLib;
using namespace fakecamera;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

// The short timeout lets the silent_camera and no_answer cases end well within the 10 s that
// WaitForEnd allows. recvInterval is the least distance between deliveries in milliseconds, and
// tests that don't measure or need pacing leave it at 0.
CNetworkConfig Network(int port, int recvInterval = 0) {
  CNetworkConfig network(L"127.0.0.1", port, L"user", L"pass");
  network.SetTimeout(1);
  network.SetRecvIntervalTime(recvInterval);
  return network;
}

// One plug-in object and its stream thread in a test host.
class CRun {
 public:
  CRun() : m_taker(m_host.Create<IBinaryTakerLive>(L"LiveHttpMjpeg")) {}
  // Stops the stream thread before the members go, for tests that end while it still runs. The
  // thread pointer is null if Start was not reached. Tests declare the camera before the run, so
  // the thread has ended by the time the camera is destroyed.
  ~CRun() {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 10s);
  }
  void Start(const ParameterMap& options, const CNetworkConfig& network,
             const CMotionConfig& motion = CMotionConfig(L"JPEG", L"Http")) {
    // Initialize has to come first, since it hands over the options and configs that the stream
    // works with; StartMotionThread then fills m_thread.
    m_taker->Initialize(options, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, network, motion, CImageConfig(),
                        CAudioConfig());
    m_taker->StartMotionThread(m_thread, m_host.MotionCallback());
  }
  // Waits for OnBeforeThreadStop and answers its error (null for a clean end).
  const CException* WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    // A timeout marks the test failed but does not leave the function; the null returned below
    // then looks like a clean end, so the failed expectation is what tells them apart.
    EXPECT_TRUE(m_host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, timeout));
    const auto stops = m_host.Journal().Records(Stream::Motion, Call::ThreadStop);
    if (stops.empty()) return nullptr;
    // Kept in a member because the returned error pointer must outlive the local list of records.
    // It stays usable as long as this run, or until the next WaitForEnd.
    m_stop = stops.front();
    return m_stop.ErrorAs<CException>();
  }
  std::vector<Call> Calls() { return m_host.Journal().Calls(Stream::Motion); }
  std::vector<KestraTest::CCallRecord> Frames() { return m_host.Journal().Records(Stream::Motion, Call::Binary); }
  KestraTest::CTestHost& Host() { return m_host; }
  // Valid only after Start, as it dereferences m_thread.
  IThread& Thread() { return *m_thread; }

 private:
  // Declared first so that the host is built before the plug-in object and destroyed after both it
  // and the thread.
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<IBinaryTakerLive> m_taker;
  std::unique_ptr<IThread> m_thread;
  KestraTest::CCallRecord m_stop{};
};

std::string Bytes(const KestraTest::CCallRecord& frame) {
  const auto bytes = KestraTest::BytesOf(*frame.binary);
  return std::string(bytes.begin(), bytes.end());
}

// Narrows the message one character at a time, which keeps ASCII text intact; a null error gives
// empty text.
std::string Ends(const CException* e) {
  const std::wstring message = e ? e->GetWideMessage() : L"";
  return std::string(message.begin(), message.end());
}

const ParameterMap kVideo{{L"object", L"/video"}, {L"obj_stop", L"/stop"}};

TEST(LiveHttpMjpeg, FfmpegStreamFrameByFrame) {
  media_test::TempDir dir;
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 100);
  ASSERT_EQ(stream.frames.size(), 100u);
  // Closing after the last picture makes the stream end by itself, and the thread must report that
  // as an error, with the same pair as a camera that falls silent.
  CFakeCamera camera({{"/video", {Send(kFfmpegStreamHeader), SendFile(stream.file), Close()}}});
  CRun run;
  run.Start({{L"object", L"/video"}}, Network(camera.Port()));
  const CException* error = run.WaitForEnd();
  const std::vector<Call> calls = run.Calls();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 4),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork}));
  EXPECT_EQ(calls.back(), Call::ThreadStop);
  const auto frames = run.Frames();
  ASSERT_EQ(frames.size(), 100u);
  // Compared inside ASSERT_TRUE so that a mismatch prints the index and not the binary picture.
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(Bytes(frames[i]) == stream.frames[i]) << i;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), 10035);
  EXPECT_TRUE(dynamic_cast<const CException_NetworkError*>(error));
  // Every callback on the stream thread.
  EXPECT_EQ(run.Host().Journal().Threads(Stream::Motion).size(), 1u);
}

TEST(LiveHttpMjpeg, StopRequestSendsTheStopCommand) {
  media_test::TempDir dir;
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 100);
  ASSERT_EQ(stream.frames.size(), 100u);
  // Hold keeps the connection open after the file, so only the stop request can end this stream
  // without an error.
  CFakeCamera camera({{"/video", {Send(kFfmpegStreamHeader), SendFile(stream.file), Hold()}},
                      {"/stop", {Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}}});
  CRun run;
  // At 20 ms apart, 100 pictures take about 2 s; stopping after 50 leaves about a second in which
  // the stop has to take effect, which the check for fewer than 100 frames relies on.
  run.Start(kVideo, Network(camera.Port(), 20));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::Binary, 50, 10s));
  run.Thread().RequestStop();
  EXPECT_EQ(run.WaitForEnd(), nullptr);
  const std::vector<Call> calls = run.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], Call::EnterCleanup);
  EXPECT_LT(run.Frames().size(), 100u);
  // The camera must have seen both requests before index 1 is read; index 0 is the stream request.
  ASSERT_TRUE(camera.WaitForRequests(2, 20s));
  const auto requests = camera.Requests();
  EXPECT_EQ(requests[1].rfind("GET /stop HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[1].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("Host: 127.0.0.1\r\n"), std::string::npos);
}

TEST(LiveHttpMjpeg, ErrorsEndTheStreamWithTheirPairs) {
  const std::string multipart = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--b\r\n\r\n";
  struct Case {
    const char* name;
    CScript script;
    int type, code;
    // Whether EnterWork is expected: false where the failure comes before the stream is accepted.
    bool work;
  };
  // full_buffer sends 1 MiB of picture data with no length and no closing boundary. overlong_part
  // announces 16777217 bytes, one more than 16 MiB, but sends three, so the error has to come from
  // the announced length.
  const Case cases[] = {
      {"unauthorized", {Send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"), Hold()}, 2, 401, false},
      {"no_boundary", {Send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n"), Hold()}, 2, -1, false},
      {"silent_camera", {Send(multipart), Hold()}, 1, 10035, true},
      {"full_buffer", {Send(multipart + "--b\r\n\r\n" + std::string(1048576, 'j')), Hold()}, 3, -2, true},
      {"overlong_part", {Send(multipart + "--b\r\nContent-Length: 16777217\r\n\r\nabc"), Hold()}, 3, -2, true},
      {"no_answer", {NoRead()}, 1, 258, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({}, c.script);
    CRun run;
    run.Start({{L"object", L"/video"}}, Network(camera.Port()));
    const CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
    const std::vector<Call> calls = run.Calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), Call::EnterWork) != calls.end(), c.work);
    // Cleanup is entered after a requested stop, not after these failures.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), Call::EnterCleanup), calls.end());
    if (c.code == 401) {
      EXPECT_TRUE(dynamic_cast<const CException_UserDataError*>(error));
      const std::string message = Ends(error);
      EXPECT_NE(message.find("Unauthorized\r\n----\r\n"), std::string::npos) << message;
      // 28 is the length of the expected ending: 13 characters for the type line and 15 for the
      // code line, line ends included.
      EXPECT_EQ(message.substr(message.size() - 28), "ErrorType:2\r\nErrorCode:401\r\n");
    }
  }
}

TEST(LiveHttpMjpeg, FailuresBeforeTheStreamReachTheHost) {
  // No "Server": the key-value list's logic error, naming the key.
  {
    // Everything but the server is set, so the missing entry is the one the error has to name.
    CNetworkConfig network;
    network.SetBufSize(262144);
    network.SetTimeout(1);
    network.SetRecvIntervalTime(0);
    CRun run;
    run.Start({{L"object", L"/video"}}, network);
    const CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(dynamic_cast<const CException_LogicError*>(error));
    EXPECT_NE(Ends(error).find("Server"), std::string::npos) << Ends(error);
  }
  // A UID expression that does not compile.
  {
    CFakeCamera camera({{"/uid", {Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nuid=abcd"), Close()}}});
    CRun run;
    // The group in the expression is never closed, so compiling it fails although the camera
    // answers properly.
    run.Start({{L"object", L"/video"}, {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", L"uid=(\\w+"}},
              Network(camera.Port()));
    const CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(dynamic_cast<const CException_InstallDataError*>(error));
  }
}

// The UID as the stream request carries it in "OtherParam".
std::string UidSent(const std::string& body, const std::wstring& expression) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // The 404 ends the stream right after its request, so the wait below is short and the request is
  // already recorded.
  CFakeCamera camera({{"/uid", {Send(answer), Close()}},
                      {"/video", {Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()}}});
  CRun run;
  run.Start({{L"object", L"/video"}, {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", expression},
             {L"OtherParam", L"id=[UID]"}},
            Network(camera.Port()));
  run.WaitForEnd();
  // "GET /video?id=" is 14 characters long, so the UID runs from there to the next blank. The
  // fallback text is not all digits and therefore cannot pass as a tick count.
  for (const std::string& request : camera.Requests())
    if (request.rfind("GET /video?id=", 0) == 0) return request.substr(14, request.find(' ', 14) - 14);
  return "<none>";
}

bool IsTickCount(const std::string& uid) {
  return !uid.empty() && uid.find_first_not_of("0123456789") == std::string::npos;
}

TEST(LiveHttpMjpeg, UidFromTheCamera) {
  // Neither \w nor \S matches a carriage return, so these two match only if the \r before \n is
  // dropped from the body first.
  EXPECT_EQ(UidSent("\xEF\xBB\xBFuid=ABC123\r\n", L"uid=(\\w+)\\n"), "ABC123");
  EXPECT_EQ(UidSent("session: Zq-9~\r\nend", L"session: (\\S+)\\nend"), "Zq-9~");
  // Refused UIDs keep the tick count: a blank, a line feed, a byte above 0x7E, no match.
  EXPECT_TRUE(IsTickCount(UidSent("uid=a b\n", L"uid=(.+)\\n")));
  // This expression does match, across the line feed; it is the captured text that gets refused.
  EXPECT_TRUE(IsTickCount(UidSent("uid=a\nb\n", L"uid=([\\s\\S]+)\\n")));
  EXPECT_TRUE(IsTickCount(UidSent("uid=caf\xC3\xA9\n", L"uid=(.+)\\n")));
  EXPECT_TRUE(IsTickCount(UidSent("nothing here", L"uid=(\\w+)")));
}

TEST(LiveHttpMjpeg, UidWithoutRequestIsTheTickCountOfConstruction) {
  CFakeCamera camera({{"/video", {Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()}}});
  CRun run;
  // The plug-in object already exists here, so the two readings require the UID to be taken during
  // Start. Both are cut to 32 bits to compare with the number sent.
  const auto before = static_cast<std::uint32_t>(platform::GetTickCount64());
  run.Start({{L"object", L"/video"}, {L"OtherParam", L"id=[UID]"}}, Network(camera.Port()));
  const auto after = static_cast<std::uint32_t>(platform::GetTickCount64());
  run.WaitForEnd();
  ASSERT_EQ(camera.Requests().size(), 1u);
  const std::string request = camera.Requests()[0];
  ASSERT_EQ(request.rfind("GET /video?id=", 0), 0u);
  const unsigned long uid = std::stoul(request.substr(14, request.find(' ', 14) - 14));
  EXPECT_GE(uid, before);
  EXPECT_LE(uid, after);
}

TEST(LiveHttpMjpeg, PacingKeepsDeliveriesApart) {
  std::string body;
  // Bodies run from f10x to f29x, so each is exactly the 4 bytes its header announces.
  for (int i = 0; i < 20; ++i) body += "--b\r\nContent-Length: 4\r\n\r\nf" + std::to_string(10 + i) + "x\r\n";
  CFakeCamera camera({{"/video", {Send("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--b\r\n\r\n" + body),
                                  Hold()}}});
  CRun run;
  run.Start({{L"object", L"/video"}}, Network(camera.Port(), 200));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::Binary, 20, 10s));
  const auto frames = run.Frames();
  // Starts at 1 because the first picture has no predecessor. 199 instead of 200 allows for a
  // millisecond lost to rounding in the time stamps.
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_GE(frames[i - 1].binary->GetTimeStamp().DiffMilliseconds(frames[i].binary->GetTimeStamp()), 199) << i;
}

}  // namespace
