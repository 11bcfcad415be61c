// The multipart camera lines: a stream in chunked transfer coding gives the camera's pictures
// byte for byte, and a gzip-coded stream ends the thread with its own mapped error. Built into
// the tests of each multipart line (KESTRA_MJPEG_VARIANT picks the module).
#include "VariantRun.h"
#include "fakecamera/FakeCamera.h"
#include "net/SocketCore.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace fakecamera;
using KestraTest::Call;
using KestraTest::Stream;
using mjpegtest::CRun;
using namespace std::chrono_literals;

using mjpegtest::kVariantModule;

const std::string kType = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n";

TEST(ChunkedStream, PicturesAreTheCameras) {
  media_test::TempDir dir;
  const CMultipartStream stream = MakeFfmpegMultipartStream(dir.File(""), 10);
  ASSERT_EQ(stream.frames.size(), 10u);
  std::ifstream in(stream.file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CFakeCamera camera({{"/video", {Send(kType + "Transfer-Encoding: chunked\r\n\r\n"), Chunked(bytes, {1, 7, 4096}, false),
                                  Hold()}}});
  CRun run(kVariantModule);
  run.Start({{L"object", L"/video"}}, mjpegtest::Network(camera.Port()));
  ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Motion, Call::Binary, 10, 10s));
  const auto frames = run.Frames();
  for (std::size_t i = 0; i < stream.frames.size(); ++i) EXPECT_TRUE(frames[i] == stream.frames[i]) << "picture " << i;
}

TEST(ChunkedStream, GzipCodedStreamIsRefused) {
  CFakeCamera camera({{"/video", {Send(kType + "Content-Encoding: gzip\r\n\r\n--ffmpeg\r\nContent-Length: 3\r\n\r\nabc\r\n"),
                                  Hold()}}});
  CRun run(kVariantModule);
  run.Start({{L"object", L"/video"}}, mjpegtest::Network(camera.Port()));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), kUnreadableCodingError);
  EXPECT_NE(std::wstring(error->GetWideMessage()).find(L"transfer coding or content coding that cannot be read"), std::wstring::npos);
  EXPECT_TRUE(run.Frames().empty());
}

}  // namespace
