// LiveRtspTunnelSx2 against the fake camera: a bare H.264 stream that ffmpeg made, each frame with
// its camera time as text in an SEI, served as the body of one GET answer.
#include "H264Clip.h"
#include "HttpH264Run.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace fakecamera;
using httph264test::CRun;
using httph264test::Network;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

const char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: video/h264\r\n\r\n";

std::vector<std::string> TimedFrames(const h264_test::Clip& clip) {
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < clip.accessUnits.size(); ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "20261228101112%03d", static_cast<int>(i * 40 % 1000));
    frames.push_back(TimedH264Frame(std::string(clip.accessUnits[i].begin(), clip.accessUnits[i].end()), time));
  }
  return frames;
}

TEST(Sx2, BodiesAreTheSourceFramesAndAFrameWithoutTimeTextIsDropped) {
  const h264_test::Clip clip = h264_test::MakeClip({.width = 320, .height = 240, .frames = 9, .gop = 4});
  ASSERT_EQ(clip.accessUnits.size(), 9u);
  const std::vector<std::string> frames = TimedFrames(clip);
  std::string stream = kHeader;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i == 2) {
      // A frame whose SEI holds no time text: dropped, and the stream goes on.
      stream += std::string("\0\0\0\1\x66\x05\x10KestraTimeText16\x80", 23) + frames[i].substr(frames[i].find('\x80') + 1);
      continue;
    }
    stream += frames[i];
  }
  CFakeCamera camera({{"/bare", {Send(stream), Hold()}}});
  CRun run(L"LiveRtspTunnelSx2");
  run.Start({{L"videoUrl", L"/bare"}}, Network(camera.Port()));
  // The last frame ends only with the next one, which never comes.
  ASSERT_TRUE(run.WaitForFrames(7));
  const auto got = run.Frames();
  ASSERT_EQ(got.size(), 7u);
  std::vector<std::string> expected(frames.begin(), frames.end() - 1);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(got, expected);
  const auto changes = run.Host().Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 20s));
  EXPECT_EQ(run.WaitForEnd(), nullptr);
}

TEST(Sx2, NoFrameWithinTheTimeOutEndsTheRunWithTheLinesRevision) {
  CFakeCamera camera({{"/bare", {Send(std::string(kHeader) + std::string(5000, '\x11')), Hold()}}});
  CRun run(L"LiveRtspTunnelSx2");
  run.Start({{L"videoUrl", L"/bare"}}, Network(camera.Port(), 1));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), 258);
  EXPECT_STREQ(error->GetRevision(), "$Rev: 2641 $");
  EXPECT_EQ(error->GetLine(), 527);
}

}  // namespace
