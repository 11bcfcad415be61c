// CMotionJpegThread::CMJpegSocket: the boundary taken from the answer and the part reader, on
// ffmpeg's multipart muxer output and on the fake camera's hand-made streams.
#include "SocketTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "net/MJpegSocket.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace fakecamera;
using nettest::CTimeoutScope;
using nettest::Now;
using CMJpegSocket = CMotionJpegThread::CMJpegSocket;

std::string Header(const std::string& contentType) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
}

// Create, connect, request and wait for the answer header, as the takers do.
bool Open(CMJpegSocket& socket, int port) {
  if (!socket.CreateWithReceiveBuffer(262144, 1, 6, 0)) return false;
  if (!socket.Connect("127.0.0.1", port)) return false;
  socket.SetResponseReady(0);
  socket.Send("GET /video HTTP/1.1\r\n\r\n");
  return socket.WaitForResponse() == 0;
}

std::string Part(CMJpegSocket& socket) {
  int length = -1;
  const auto body = socket.ReadPart(length);
  if (!body) return "<null>";
  return std::string(reinterpret_cast<const char*>(body.get()), static_cast<std::size_t>(length));
}

std::string Picture(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) ^ (i >> 9));
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  return bytes;
}

TEST(MJpegSocket, FfmpegStreamSplitsLikeFfmpeg) {
  media_test::TempDir dir;
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 100);
  ASSERT_EQ(stream.frames.size(), 100u);
  CTimeoutScope timeout(1000);
  CFakeCamera camera({Send(kFfmpegStreamHeader), SendFile(stream.file), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  EXPECT_EQ(socket.m_strBoundary, "ffmpeg");
  for (std::size_t i = 0; i < stream.frames.size(); ++i) {
    const std::string part = Part(socket);
    ASSERT_TRUE(part == stream.frames[i]) << "part " << i << " of " << part.size() << " bytes";
  }
  const auto start = Now();
  EXPECT_EQ(Part(socket), "<null>");
  EXPECT_GE(Now() - start, 900u);
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 258);
}

TEST(MJpegSocket, BoundaryFromTheContentType) {
  CTimeoutScope timeout(1000);
  struct Case {
    std::string contentType, boundary;
  };
  const Case cases[] = {{"multipart/x-mixed-replace; boundary=--myboundary", "--myboundary"},
                        {"multipart/x-mixed-replace;boundary = x", "x"},
                        {"multipart/x-mixed-replace; BOUNDARY=MixedCase", "MixedCase"},
                        {"multipart/x-mixed-replace; boundary=\"q b\"", "\"q b\""},
                        {"multipart/x-mixed-replace; boundary=b; charset=x", "b; charset=x"},
                        {"multipart/x-mixed-replace", ""},
                        {"multipart/x-mixed-replace; boundaryname=x", ""},
                        {"image/jpeg", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    CFakeCamera camera({Send(Header(c.contentType)), Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    EXPECT_EQ(socket.m_strBoundary, c.boundary);
  }
}

TEST(MJpegSocket, QuotedBoundaryIsLookedForWithItsQuotes) {
  CTimeoutScope timeout(1000);
  const std::string a = Picture(3000, 1), b = Picture(2000, 2);
  const std::string body = "--\"q\"\r\nContent-Length: 3000\r\n\r\n" + a + "\r\n--\"q\"\r\nContent-Length: 2000\r\n\r\n" + b;
  CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=\"q\"") + body), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  EXPECT_EQ(Part(socket), a);
  EXPECT_EQ(Part(socket), b);
}

TEST(MJpegSocket, PartLengths) {
  CTimeoutScope timeout(1000);
  const std::string picture = Picture(5000, 3);
  // A declared length holds however far away the next boundary is.
  {
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b") + "--b\r\nContent-Length: 5000\r\n\r\n" +
                             picture + std::string(3000, 'j') + "\r\n--b\r\nContent-Length: 1\r\n\r\nz"),
                        Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    EXPECT_EQ(Part(socket), picture);
    EXPECT_EQ(Part(socket), "z");
  }
  // Without a length the part ends one byte before the next boundary: the CR stays.
  {
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=--b") + "--b\r\nContent-Type: image/jpeg\r\n\r\n" +
                             picture + "\r\n--b\r\n\r\n"),
                        Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    EXPECT_EQ(Part(socket), picture + "\r");
  }
  // Split into single-byte writes, lone-LF part headers.
  {
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b")),
                        Trickle("--b\nContent-Length: 10\n\n0123456789\n--b\ncontent-length:3\n\nabc"), Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    EXPECT_EQ(Part(socket), "0123456789");
    EXPECT_EQ(Part(socket), "abc");
  }
}

TEST(MJpegSocket, PartLargerThanTheBufferGrowsItExactly) {
  CTimeoutScope timeout(2000);
  const std::string big = Picture(3000000, 4);
  const std::string lines = "--b\r\nContent-Length: 3000000\r\n\r\n";
  CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b") + lines + big + "\r\n--b\r\nContent-Length: 2\r\n\r\nok"),
                      Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  EXPECT_TRUE(Part(socket) == big);
  EXPECT_EQ(socket.m_nBufferSize, static_cast<int>(lines.size() + big.size()));
  EXPECT_EQ(Part(socket), "ok");
}

TEST(MJpegSocket, HostilePartLengthsAreRefused) {
  CTimeoutScope timeout(1000);
  for (const nettest::AnnouncedLength& c : nettest::AnnouncedLengths()) {
    SCOPED_TRACE(c.length);
    const std::string lines = std::string("--b\r\nContent-Length: ") + c.length + "\r\n\r\n";
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b") + lines +
                             (c.accepted ? std::string(16777216, 'p') : std::string("abc"))),
                        Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    int length = -1;
    const auto part = socket.ReadPart(length);
    if (c.accepted) {
      ASSERT_TRUE(part);
      EXPECT_EQ(length, 16777216);
      EXPECT_EQ(socket.m_nBufferSize, static_cast<int>(lines.size()) + 16777216);
    } else {
      EXPECT_FALSE(part);
      EXPECT_EQ(socket.m_nErrorType, 3);
      EXPECT_EQ(socket.m_nErrorCode, -2);
      EXPECT_EQ(socket.m_nBufferSize, 1048576);
    }
  }
}

TEST(MJpegSocket, BrokenStreamsEndWithTheirPairs) {
  CTimeoutScope timeout(1000);
  const std::string header = Header("multipart/x-mixed-replace; boundary=--b");
  struct Case {
    const char* name;
    CScript script;
    int type, code;
  };
  const Case cases[] = {
      {"part_never_ends", {Send(header + "--b\r\n\r\nxyzxyz"), Hold()}, 1, 258},
      {"silent_after_header", {Send(header), Hold()}, 1, 258},
      {"close_mid_body", {Send(header + "--b\r\nContent-Length: 1000\r\n\r\n0123456789"), Close()}, 1, 258},
      {"header_lines_never_end", {Send(header + "--b\r\nContent-Length: 10\r\n"), Hold()}, 1, 258},
      {"empty_body_before_boundary", {Send(header + "--b\r\n\r\n--b\r\n\r\nx"), Hold()}, 3, -2},
      {"junk_fills_the_buffer", {Send(header + std::string(1048576 + 10, 'j')), Hold()}, 3, -2},
      {"part_fills_the_buffer", {Send(header + "--b\r\n\r\n" + std::string(1048576, 'j')), Hold()}, 3, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({}, c.script);
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    const auto start = Now();
    EXPECT_EQ(Part(socket), "<null>");
    EXPECT_LT(Now() - start, 1500u);
    EXPECT_EQ(socket.m_nErrorType, c.type);
    EXPECT_EQ(socket.m_nErrorCode, c.code);
    EXPECT_EQ(Part(socket), "<null>");  // an error ends the stream
  }
}

TEST(MJpegSocket, StopKeepsTheWaitToItsTimeOut) {
  CTimeoutScope timeout(600);
  CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b")), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.SetStopRequested(1);
  });
  const auto start = Now();
  EXPECT_EQ(Part(socket), "<null>");
  stopper.join();
  EXPECT_GE(Now() - start, 550u);
  EXPECT_EQ(socket.m_nErrorCode, 258);
}

}  // namespace
