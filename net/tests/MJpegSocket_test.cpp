// CMotionJpegThread::CMJpegSocket: the boundary taken from the answer and the part reader, on
// ffmpeg's multipart muxer output and on the fake camera's hand-made streams.
#include "SocketTestSupport.h"
#include "fakecamera/FakeCamera.h"
#include "net/MJpegSocket.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace fakecamera;
using nettest::CTimeoutScope;
using nettest::Now;
using CMJpegSocket = CMotionJpegThread::CMJpegSocket;

// The answer states neither a length nor a transfer coding, so the body goes on for as long as the
// connection does.
std::string Header(const std::string& contentType) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
}

// Create, connect, request and wait for the answer header, as the takers do.
bool Open(CMJpegSocket& socket, int port) {
  if (!socket.CreateWithReceiveBuffer(262144, 1, 6, 0)) return false;
  if (!socket.Connect("127.0.0.1", port)) return false;
  // Reset before the request goes out. Done after it, the reset could wipe out the mark of an
  // answer that had already arrived.
  socket.SetResponseReady(0);
  socket.Send("GET /video HTTP/1.1\r\n\r\n");
  return socket.WaitForResponse() == 0;
}

// Gives the part as a string, or "<null>" when the reader returns none. The length is used only
// with a body, as it has no meaning without one.
std::string Part(CMJpegSocket& socket) {
  int length = -1;
  const auto body = socket.ReadPart(length);
  if (!body) return "<null>";
  return std::string(reinterpret_cast<const char*>(body.get()), static_cast<std::size_t>(length));
}

// Repeatable bytes behind the two that open a JPEG. The product alone repeats every 256 bytes, so
// the shifted index is mixed in to make later blocks differ, and a part that is cut or joined at
// the wrong place is noticed. The size must be at least 2.
std::string Picture(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) ^ (i >> 9));
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  return bytes;
}

TEST(MJpegSocket, FfmpegStreamSplitsLikeFfmpeg) {
  media_test::TempDir dir;
  // The stream's file lies in the temporary directory, which must live until the camera has sent
  // it.
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 100);
  ASSERT_EQ(stream.frames.size(), 100u);
  CTimeoutScope timeout(1000);
  CFakeCamera camera({Send(kFfmpegStreamHeader), SendFile(stream.file), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  EXPECT_EQ(socket.m_strBoundary, "ffmpeg");
  for (std::size_t i = 0; i < stream.frames.size(); ++i) {
    const std::string part = Part(socket);
    // Compared inside ASSERT_TRUE so that a failure prints the part's number and size and not the
    // picture's bytes.
    ASSERT_TRUE(part == stream.frames[i]) << "part " << i << " of " << part.size() << " bytes";
  }
  // After the last frame the camera stays connected but silent, so this read has to run into the
  // time-out of 1000 ms. The lower bound of 900 allows for coarse clocks.
  const auto start = Now();
  EXPECT_EQ(Part(socket), "<null>");
  EXPECT_GE(Now() - start, 900u);
  // Type 1 with code 258 is the pair of a time-out.
  EXPECT_EQ(socket.m_nErrorType, 1);
  EXPECT_EQ(socket.m_nErrorCode, 258);
}

TEST(MJpegSocket, BoundaryFromTheContentType) {
  CTimeoutScope timeout(1000);
  struct Case {
    std::string contentType, boundary;
  };
  // The name is matched in either case but only as a whole, so boundaryname does not count. The
  // value is all that follows the =, without the blanks around it: quotes and later parameters
  // stay in it, and its own case is kept.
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
  // The delimiter in the body carries the quotes too, since the reader looks for the boundary
  // exactly as the header gave it.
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
    // The 3000 filler bytes behind the first picture are skipped on the way to the next boundary
    // and do not turn up in this part.
    EXPECT_EQ(Part(socket), "z");
  }
  // Without a length the part ends one byte before the next boundary: the CR stays.
  {
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=--b") + "--b\r\nContent-Type: image/jpeg\r\n\r\n" +
                             picture + "\r\n--b\r\n\r\n"),
                        Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    // The line break before the boundary is CR LF, and only its LF is dropped.
    EXPECT_EQ(Part(socket), picture + "\r");
  }
  // Split into single-byte writes, lone-LF part headers.
  {
    CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b")),
                        Trickle("--b\nContent-Length: 10\n\n0123456789\n--b\ncontent-length:3\n\nabc"), Hold()});
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    EXPECT_EQ(Part(socket), "0123456789");
    // This part's header is in lower case with no blank after the colon, and its length of 3 must
    // still be understood.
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
  // The buffer grows to the part's header lines and body together, with no reserve: 32 + 3000000 =
  // 3000032 bytes.
  EXPECT_EQ(socket.m_nBufferSize, static_cast<int>(lines.size() + big.size()));
  // The small part behind the large one must survive the change of buffer.
  EXPECT_EQ(Part(socket), "ok");
}

TEST(MJpegSocket, HostilePartLengthsAreRefused) {
  CTimeoutScope timeout(1000);
  for (const nettest::AnnouncedLength& c : nettest::AnnouncedLengths()) {
    SCOPED_TRACE(c.length);
    const std::string lines = std::string("--b\r\nContent-Length: ") + c.length + "\r\n\r\n";
    // For an accepted length the whole 16777216 bytes are sent. For the others three bytes are
    // enough, because the refusal must come from the announced number alone.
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
      // Type 3 with code -2 stands for a stream whose framing cannot be used, in contrast to the
      // time-out's 1 and 258.
      EXPECT_EQ(socket.m_nErrorType, 3);
      EXPECT_EQ(socket.m_nErrorCode, -2);
      // The buffer still has its starting size, so a refused length has not caused any memory to
      // be taken for it.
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
  // A connection closed inside a body gives the same pair as silence. In
  // empty_body_before_boundary the next boundary follows at once, and as a part without a length
  // ends one byte before it, the length would be 0 - 1 = -1, which is refused. The last two
  // scripts send 1048576 bytes or more without a closing boundary, more than the buffer can take.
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
    // Taken after Open, so only the part's read is measured.
    const auto start = Now();
    EXPECT_EQ(Part(socket), "<null>");
    EXPECT_LT(Now() - start, 5000u);  // by the 1 s time-out at the latest, with room for a loaded machine
    EXPECT_EQ(socket.m_nErrorType, c.type);
    EXPECT_EQ(socket.m_nErrorCode, c.code);
    EXPECT_EQ(Part(socket), "<null>");  // an error ends the stream
  }
}

// A stop ends the part read within moments whatever the camera does: silent, or trickling a
// part one byte a second (each byte used to restart the wait), with a 30 s time-out.
TEST(MJpegSocket, StopEndsThePartReadAtOnce) {
  CTimeoutScope timeout(30000);
  const std::string header = Header("multipart/x-mixed-replace; boundary=b");
  struct Case {
    const char* name;
    CScript script;
  };
  // The scripts stop the reader in different states: before a boundary, inside a body, and inside
  // the part's header lines, both with and without bytes still arriving.
  const Case cases[] = {
      {"silent", {Send(header), Hold()}},
      {"silent_inside_a_part", {Send(header + "--b\r\nContent-Length: 100\r\n\r\nabc"), Hold()}},
      {"trickles_a_part", {Send(header + "--b\r\nContent-Length: 100\r\n\r\n"), Trickle(std::string(100, 'x'), 1000), Hold()}},
      {"trickles_part_lines", {Send(header), Trickle("--b\r\nContent-Type: image/jpeg\r\n\r\n", 1000), Hold()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({}, c.script);
    CMJpegSocket socket;
    ASSERT_TRUE(Open(socket, camera.Port()));
    std::uint64_t stopped = 0;
    std::thread stopper([&] {
      // Gives the main thread time to get into the read, so that the stop has to interrupt a wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stopped = Now();
      socket.SetStopRequested(1);
    });
    EXPECT_EQ(Part(socket), "<null>");
    // Taken before the join, so the wait for the other thread is not counted. The stop time is
    // read only after the join, which is what allows a plain variable to be shared.
    const std::uint64_t ended = Now();
    stopper.join();
    EXPECT_LT(ended - stopped, 5000u);  // at once; the bound leaves room for a loaded machine
    // A stop leaves the same pair as a time-out. Only the time taken tells them apart: under 5 s
    // here, against a limit of 30 s.
    EXPECT_EQ(socket.m_nErrorType, 1);
    EXPECT_EQ(socket.m_nErrorCode, 258);
  }
}

// The time-out counts from the start of the part's read: a part that trickles in ends with it
// although bytes keep coming (the whole part would take 10 s).
TEST(MJpegSocket, TricklingPartEndsAtItsTimeOut) {
  CTimeoutScope timeout(600);
  CFakeCamera camera({Send(Header("multipart/x-mixed-replace; boundary=b") + "--b\r\nContent-Length: 100\r\n\r\n"),
                      Trickle(std::string(100, 'x'), 100), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  const auto start = Now();
  EXPECT_EQ(Part(socket), "<null>");
  // The lower bound shows that the read used its 600 ms, less a small allowance, and did not give
  // up at the first pause between bytes.
  EXPECT_GE(Now() - start, 550u);
  EXPECT_LT(Now() - start, 5000u);
  EXPECT_EQ(socket.m_nErrorCode, 258);
}

// Binary mode and stream buffer iterators keep each byte as it is, including line ends and blanks.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A chunked stream in chunks of 1, 7 and 4096 bytes gives ffmpeg's pictures byte for byte.
TEST(MJpegSocket, ChunkedStreamGivesThePictures) {
  media_test::TempDir dir;
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 20);
  ASSERT_EQ(stream.frames.size(), 20u);
  CTimeoutScope timeout(2000);
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
  const std::string bytes = FileBytes(stream.file);
  // The false leaves out the closing zero chunk, so the second run of chunks continues the same
  // body. Chunks this small also cut through boundaries and part headers, which the part reader
  // must not notice.
  CFakeCamera camera({Send(header), Chunked(bytes.substr(0, 5000), {1, 7, 4096}, false),
                      Chunked(bytes.substr(5000), {4096, 1, 7}, false), Hold()});
  CMJpegSocket socket;
  ASSERT_TRUE(Open(socket, camera.Port()));
  for (std::size_t i = 0; i < stream.frames.size(); ++i) {
    const std::string part = Part(socket);
    ASSERT_TRUE(part == stream.frames[i]) << "part " << i << " of " << part.size() << " bytes";
  }
}

// Answers the readers cannot undo end the read with a pair of their own instead of bytes.
TEST(MJpegSocket, UnreadableStreamCodingsAreRefused) {
  // Far above the 5 s allowed below, so a case that merely timed out would fail.
  CTimeoutScope timeout(20000);
  const std::string type = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n";
  const std::string part = "--b\r\nContent-Length: 3\r\n\r\nabc\r\n";
  struct Case {
    const char* name;
    CScript script;
    int code;
  };
  // A list of transfer codings is refused as soon as it holds one besides chunked. The size zz is
  // not hexadecimal and gives 1460, while 7fffffff is a valid number, 2147483647, but over the cap
  // and gives -4.
  const Case cases[] = {
      {"gzip_content", {Send(type + "Content-Encoding: gzip\r\n\r\n" + part), Hold()}, kUnreadableCodingError},
      {"gzip_transfer", {Send(type + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n"), Hold()},
       kUnreadableCodingError},
      {"malformed_size", {Send(type + "Transfer-Encoding: chunked\r\n\r\n"), Send("zz\r\n" + part), Hold()}, 1460},
      {"size_over_the_cap", {Send(type + "Transfer-Encoding: chunked\r\n\r\n"), Send("7fffffff\r\n" + part), Hold()},
       -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({}, c.script);
    CMJpegSocket socket;
    const auto start = Now();
    // Broken chunks that came with the header already fail the answer's wait.
    if (Open(socket, camera.Port())) {
      EXPECT_EQ(Part(socket), "<null>");
    }
    EXPECT_LT(Now() - start, 5000u);  // refused, not timed out
    // Checked whether Open or the part's read failed, as both leave their pair on the socket.
    EXPECT_EQ(socket.m_nErrorType, 1);
    EXPECT_EQ(socket.m_nErrorCode, c.code);
  }
}

}  // namespace
