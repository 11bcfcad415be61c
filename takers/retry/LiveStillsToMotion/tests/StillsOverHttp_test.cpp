// LiveStillsToMotion over LiveHttpStill against the fake camera on 127.0.0.1, serving JPEG
// stills made at test time by ffmpeg, one still per request in turn.
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/TimeStamp.h"
#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Makes eight JPEG stills with ffmpeg, wraps them in canned HTTP responses and lets the fake
// camera serve them to a LiveHttpStill part, whose images the stills-to-motion taker turns into
// frames. The host's journal records the callbacks, and the test reads the frames back only after
// the thread has stopped. Frame bytes are compared with the files in serving order, and time
// stamps are checked against the run's bounds and the frame period. The still part is handed over
// as a plain pointer, so it is declared before the taker and the thread.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StillsOverHttp, EachFrameIsAServedStillAtTheFrameRate) {
  testprograms::RequireProgram("ffmpeg");
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("kestra-stills-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // A failed ASSERT returns from the test early, so removal hangs on a destructor. The error_code
  // overload reports a failed removal without throwing out of it.
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{folder};
  // ffmpeg -f lavfi -i testsrc2=size=640x480 -frames:v 8 -q:v 3 still%d.jpg
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480 -frames:v 8 "
                           "-q:v 3 '" + (folder / "still%d.jpg").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> stills;
  std::vector<std::filesystem::path> answers;
  for (int i = 1; i <= 8; ++i) {
    stills.push_back(ReadFile(folder / ("still" + std::to_string(i) + ".jpg")));
    // ReadFile gives an empty string for a file it cannot open, so a missing still also fails
    // here.
    ASSERT_GT(stills.back().size(), 1000u);
    answers.push_back(folder / ("answer" + std::to_string(i) + ".http"));
    // The temporary stream closes at the end of this statement, so the answer is written out
    // before the camera is built.
    std::ofstream(answers.back(), std::ios::binary)
        << fakecamera::HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg",
                                                      "Content-Length: " + std::to_string(stills.back().size())})
        << stills.back();
  }
  fakecamera::CFakeCamera camera({{"/still.jpg", {fakecamera::SendFiles(answers), fakecamera::Close()}}});

  KestraTest::CTestHost host;
  auto still = host.Create<IBinaryTakerLive>(L"LiveHttpStill");
  CNetworkConfig network(L"127.0.0.1", camera.Port(), L"admin", L"secret");
  network.SetTimeout(5);
  still->Initialize({{L"object", L"/still.jpg"}}, {Code::Image}, {}, nullptr, network, CMotionConfig(L"JPEG", L"Http"),
                    CImageConfig(), CAudioConfig());
  auto taker = host.Create<IBinaryTakerLive>(L"LiveStillsToMotion");
  taker->Initialize({}, {Code::Motion}, {{Code::Image, still.get()}}, nullptr, network,
                    CMotionConfig(L"JPEG", L"Http", L"5"), CImageConfig(), CAudioConfig());
  // Taken before the start, as end is after the stop, so the stamps of all frames must lie between
  // the two.
  const CTimeStamp begin;
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  // Eleven frames go past the eight stills: frame 8 must equal still 0 again and frame 10 still 2.
  // They also give at least ten intervals, so the median below has values.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 11, 30s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const CTimeStamp end;
  thread.reset();

  const auto frames = host.Journal().Records(Stream::Motion, Call::Binary);
  std::vector<int> intervals;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const auto bytes = KestraTest::BytesOf(*frames[i].binary);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), stills[i % stills.size()]);
    const CTimeStamp& stamp = frames[i].binary->GetTimeStamp();
    EXPECT_GE(begin.DiffMilliseconds(stamp), 0);
    EXPECT_GE(stamp.DiffMilliseconds(end), 0);
    if (i) intervals.push_back(frames[i - 1].binary->GetTimeStamp().DiffMilliseconds(stamp));
  }
  std::sort(intervals.begin(), intervals.end());
  // With ten intervals this is the sixth smallest, which a few stretched takes hardly move.
  const int median = intervals[intervals.size() / 2];
  // 5 fps means 200 ms between takes; 20 ms are allowed for jitter.
  EXPECT_GE(median, 180);
  EXPECT_LE(median, 400);  // 5 fps; a loaded machine may stretch a take
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::EnterWork), 1u);
}

}  // namespace
