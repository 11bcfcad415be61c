// The demo maker's folder reads back through the recorded-data index and the record store, and
// the maker leaves nothing that looks complete when it cannot finish.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "TestFolder.h"
#include "demo/DemoRecordings.h"
#include "index/CCameraRecordInfo.h"
#include "index/IndexKinds.h"
#include "platform/clock.h"
#include "platform/com/bstr.h"
#include "platform/com/runtime.h"
#include "platform/text.h"
#include "recordstore/KesReadRecordFile.h"

namespace fs = std::filesystem;

namespace {

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void Register() {
  for (const char* module : {KESTRA_RECORDSTORE_MODULE, KESTRA_RECSERVERCLIENT_MODULE})
    ASSERT_EQ(RunCommand(Quoted(KESTRA_REGSVR) + " " + Quoted(module) + " >/dev/null 2>&1"), 0);
}

std::string Stamp(std::int64_t time, const char* format) {
  std::tm t{};
  platform::LocalTime64(time, &t);
  char text[32];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

std::int64_t MinuteOf(std::time_t now) {
  std::tm t{};
  platform::LocalTime64(now, &t);
  t.tm_sec = 0;
  t.tm_isdst = -1;
  return platform::MakeTime64(&t);
}

}  // namespace

TEST(DemoRecordings, ReadsBackThroughTheIndexAndTheRecordStore) {
  Register();
  KestraTest::CTestFolder base("demo-readback");
  const fs::path folder = base / "recordings";
  const std::int64_t before = MinuteOf(std::time(nullptr));
  ASSERT_EQ(RunCommand(Quoted(KESTRA_DEMO_MAKER) + " " + Quoted(folder.string()) + " --minutes 1 >/dev/null"), 0);
  const std::int64_t after = MinuteOf(std::time(nullptr));
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
  EXPECT_FALSE(fs::exists(folder.string() + ".work"));

  // The one file of each camera is the minute before the one the demo was made in.
  std::int64_t begin = before - 60;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file() && item.path().filename().string().substr(0, 14) == Stamp(after - 60, "%Y%m%d%H%M%S"))
      begin = after - 60;
  const std::string date = Stamp(begin, "%Y%m%d");
  std::tm b{};
  platform::LocalTime64(begin, &b);

  CCameraRecordInfo info;
  const std::vector<CameraRecordEntry> cameras = info.GetCameraList(platform::Utf8ToWide(folder.string()), false);
  ASSERT_EQ(cameras.size(), 2u);
  std::set<std::wstring> names;
  for (const CameraRecordEntry& camera : cameras) {
    names.insert(camera.name);
    EXPECT_EQ(camera.recordKind, IndexRecordKind::kBasic);
    const std::vector<std::wstring> dates = info.GetDateList(camera, false);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(platform::WideToUtf8(dates[0]), date);
    info.SelectCamera(camera);
    info.SetSelectedTime(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, -1, -1, -1, -1);
    std::vector<TimeListEntry> times;
    info.GetTimeList(times, false);
    // A leaf's times are its first file's begin and its last file's end.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(platform::WideToUtf8(times[0].second), Stamp(begin, "%Y%m%d%H%M%S"));
    EXPECT_EQ(platform::WideToUtf8(times[1].second), Stamp(begin + 60, "%Y%m%d%H%M%S"));
  }
  EXPECT_EQ(names, (std::set<std::wstring>{L"Demo H264", L"Demo MJPEG"}));

  // Every file is named <begin>_<end>.dat (33 characters) and opens in the record store with
  // its minute of pictures.
  int files = 0;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string name = item.path().filename().string();
    EXPECT_EQ(name.size(), 33u) << name;
    EXPECT_EQ(name.substr(0, 14), Stamp(begin, "%Y%m%d%H%M%S")) << name;
    const std::string leaf = item.path().parent_path().filename().string();
    EXPECT_EQ(leaf, Stamp(begin, "%H") + (b.tm_min < 30 ? "00" : "30")) << item.path();
    EXPECT_EQ(item.path().parent_path().parent_path().filename().string(), date) << item.path();
    platform::CComPtr<IKesReadRecordFile> reader;
    ASSERT_TRUE(SUCCEEDED(platform::CreateInstance(CLSID_KesReadRecordFile, reader)));
    platform::CBstr path(platform::Utf8ToWide(item.path().string()));
    ASSERT_EQ(reader->openRecordFile(path), S_OK) << item.path();
    ULONG frames = 0;
    ASSERT_EQ(reader->getFrameNum(&frames, KES_RECORD_FILE_FRAME_TYPE(0)), S_OK);
    const bool h264 = item.path().string().find("Demo H264") != std::string::npos;
    EXPECT_EQ(frames, h264 ? 600u : 300u) << item.path();
    reader->closeRecordFile();
  }
  EXPECT_EQ(files, 2);
}

// The top line of testsrc2's burned-in clock ("hh:mm:ss.mmm"), grey, of a picture ffmpeg reads
// from input with the given options; empty when ffmpeg fails.
std::string ClockLine(const std::string& input, const std::string& select, const fs::path& out, int pictures = 1) {
  fs::remove(out);
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + input + " -vf \"" + select +
                              "crop=104:18:0:0,format=gray\" -fps_mode passthrough -frames:v " +
                              std::to_string(pictures) + " -f rawvideo " + Quoted(out.string());
  if (RunCommand(command) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The burned-in clock of each demo camera's pictures runs with the play time: the picture stored
// 5 s into a file shows 5 s (within half a second), read against testsrc2's own clock at tenths.
TEST(DemoRecordings, TheBurnedInClockRunsWithThePlayTime) {
  KestraTest::CTestFolder folder("demo-clock");
  const fs::path& work = folder.path();
  constexpr std::size_t kLine = 104 * 18;
  constexpr int kTenths = 80;
  const std::string tenths = ClockLine("-f lavfi -i testsrc2=size=640x360:rate=10", "", work / "tenths.gray", kTenths);
  ASSERT_EQ(tenths.size(), kLine * kTenths);
  const auto shownSeconds = [&](const std::string& line) {
    int best = -1;
    long bestDistance = 0;
    for (int k = 0; k < kTenths; ++k) {
      long distance = 0;
      for (std::size_t i = 0; i < kLine; ++i)
        distance += std::labs(long(std::uint8_t(line[i])) - long(std::uint8_t(tenths[std::size_t(k) * kLine + i])));
      if (best < 0 || distance < bestDistance) best = k, bestDistance = distance;
    }
    return best / 10.0;
  };
  for (const demo::DemoCamera& camera : demo::DemoCameras()) {
    SCOPED_TRACE(camera.folder);
    const recordings::CVideoClip clip = demo::MakeCameraClip(work, camera);
    for (int second : {0, 5}) {
      const int index = second * camera.fps;
      ASSERT_LT(std::size_t(index), clip.frames.size());
      std::string line;
      if (camera.h264) {
        recordings::WriteFile(work / "clip.h264", clip.stream);
        line = ClockLine("-f h264 -i " + Quoted((work / "clip.h264").string()),
                         "select=eq(n\\," + std::to_string(index) + "),", work / "shown.gray");
      } else {
        recordings::WriteFile(work / "picture.jpg", clip.frames[std::size_t(index)]);
        line = ClockLine("-i " + Quoted((work / "picture.jpg").string()), "", work / "shown.gray");
      }
      ASSERT_EQ(line.size(), kLine) << "ffmpeg read no picture " << index;
      EXPECT_NEAR(shownSeconds(line), double(second), 0.5) << "picture stored at " << second << " s";
    }
  }
}

// Without the record store or without ffmpeg the maker fails with a message, and neither the
// folder nor its partial form is left.
TEST(DemoRecordings, FailsWithoutTheRecordStoreOrFfmpeg) {
  struct Case {
    const char* what;
    std::string environment;
  } cases[] = {
      {"no record store", "KESTRA_COM_REGISTRY=/nonexistent/classes.ini"},
      {"no ffmpeg", "PATH=/nonexistent"},
  };
  Register();
  for (const Case& c : cases) {
    KestraTest::CTestFolder base("demo-fails");
    const fs::path folder = base / "recordings";
    const std::string errors = (base / "errors.txt").string();
    EXPECT_NE(RunCommand("env " + c.environment + " " + Quoted(KESTRA_DEMO_MAKER) + " " + Quoted(folder.string()) +
                  " --minutes 1 >/dev/null 2>" + Quoted(errors)),
              0)
        << c.what;
    EXPECT_FALSE(fs::exists(folder)) << c.what;
    EXPECT_FALSE(fs::exists(folder.string() + ".tmp")) << c.what;
    EXPECT_GT(fs::file_size(errors), 0u) << c.what;
  }
}
