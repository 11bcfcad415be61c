// play-cpu: the processor time the player spends playing one 1920 x 1080, 30 fps camera at x1.
// KestraPlayer runs under an X server of its own (the window tests' Xvfb helper) and opens
// (KESTRA_PLAYER_OPEN) a recording made at run time; from its first picture on, its user and
// system seconds over 20 s are read from /proc. The peer is `ffmpeg -re` decoding the same
// frames of the same stream for the same 20 s and scaling them to the size the player shows
// them at (`-vf scale=W:H -f null -`), its seconds from the children's resource use. Two lines,
// ratio = peer seconds / ours (R > 1: we use less):
//   play-cpu-mjpeg   a motion-JPEG camera (the player shows the stored JPEGs)
//   play-cpu-h264    an H.264 camera, whose files the record store converts to JPEG for play
// The shared host's load shows in both sides alike; the figures are from one run each.
//   bench_play_cpu [seconds]     (default 20)
#include "BenchSupport.h"

#include "demo/DemoRecordings.h"
#include "platform/clock.h"
#include "testxvfb/Program.h"
#include "testxvfb/Xvfb.h"

#include <QColor>
#include <QImage>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using bench::fs::path;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
// The monitor area on that screen: the player's dialog (800 x 600, centred) holds the player
// window from (290, 46), whose monitors stand above its 64-pixel control panel.
const QRect kMonitorArea(240 + 290, 212 + 46, 800 - 300, 600 - 56 - 64);

// User and system seconds of a process so far; negative when it is gone.
double ProcessSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // Fields after the command (which may hold spaces) start at its closing parenthesis.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool Saturated(QRgb pixel) {
  const QColor c(pixel);
  return c.hsvSaturation() > 120 && c.value() > 60;
}

// The rectangle of the monitor area that the picture covers: the rows and columns of the
// area in which most pixels are strongly coloured (testsrc2 is, the player's frames are grey).
std::optional<QRect> PictureIn(const path& screenshot) {
  const QImage screen(QString::fromStdString(screenshot.string()));
  if (screen.isNull()) return std::nullopt;
  const QImage area = screen.copy(kMonitorArea).convertToFormat(QImage::Format_RGB32);
  int top = -1, bottom = -1, left = -1, right = -1;
  for (int y = 0; y < area.height(); ++y) {
    int coloured = 0;
    for (int x = 0; x < area.width(); ++x) coloured += Saturated(area.pixel(x, y));
    if (coloured * 2 > area.width()) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0) return std::nullopt;
  for (int x = 0; x < area.width(); ++x) {
    int coloured = 0;
    for (int y = top; y <= bottom; ++y) coloured += Saturated(area.pixel(x, y));
    if (coloured * 2 > bottom - top + 1) {
      if (left < 0) left = x;
      right = x;
    }
  }
  if (left < 0) return std::nullopt;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool SameScreen(const path& a, const path& b) {
  const QImage first = QImage(QString::fromStdString(a.string())).copy(kMonitorArea);
  const QImage second = QImage(QString::fromStdString(b.string())).copy(kMonitorArea);
  return first == second;
}

struct Figures {
  double ours = -1, peer = -1;
  std::string failure;
};

Figures Measure(const path& base, const testxvfb::CXvfb& server, const demo::DemoCamera& camera,
                std::int64_t begin, int seconds) {
  Figures figures;
  const path work = base / "work", recordings = base / "recordings";
  bench::fs::create_directories(work);
  const recordings::CVideoClip clip = demo::MakeCameraClip(work, camera);
  std::string error;
  if (!demo::WriteCamera(recordings, work, camera, clip, begin, begin + camera.fileSeconds, error)) {
    figures.failure = error;
    return figures;
  }
  const path stream = base / (camera.h264 ? "SAME.h264" : "SAME.mjpeg");
  recordings::WriteFile(stream, clip.stream);

  // The player, until its first picture is on the screen.
  testxvfb::CProgram player(KESTRA_PLAYER, {}, base / "player-errors.txt",
                            {{"KESTRA_PLAYER_OPEN", recordings.string()}});
  const path first = base / "first.png", last = base / "last.png";
  std::optional<QRect> picture;
  for (int i = 0; i < 240 && !picture; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!player.Running()) break;
    if (server.Screenshot(first.string())) picture = PictureIn(first);
  }
  if (!picture) {
    figures.failure = "no picture in the player's monitor within two minutes";
    return figures;
  }
  const double start = ProcessSeconds(player.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double end = ProcessSeconds(player.Pid());
  if (start < 0 || end < 0 || !player.Running()) {
    figures.failure = "the player ended while playing";
    return figures;
  }
  if (!server.Screenshot(last.string()) || SameScreen(first, last)) {
    figures.failure = "the picture did not move in " + std::to_string(seconds) + " s";
    return figures;
  }
  figures.ours = end - start;

  // The peer: the same frames at their rate, scaled to the size the player showed.
  const double before = bench::CpuSeconds(RUSAGE_CHILDREN);
  const std::string command = "ffmpeg -nostdin -v error -re -f " + std::string(camera.h264 ? "h264" : "mjpeg") +
                              " -framerate " + std::to_string(camera.fps) + " -i " + bench::Quoted(stream) +
                              " -t " + std::to_string(seconds) + " -vf scale=" + std::to_string(picture->width()) +
                              ":" + std::to_string(picture->height()) + " -f null -";
  if (!bench::Run(command)) {
    figures.failure = "ffmpeg failed";
    return figures;
  }
  figures.peer = bench::CpuSeconds(RUSAGE_CHILDREN) - before;
  std::fprintf(stderr, "%s: shown at %dx%d\n", camera.folder.c_str(), picture->width(), picture->height());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  bench::TempFolder folder("play-cpu");
  if (!folder) return 1;
  const path home = folder.Path() / "home", runtime = folder.Path() / "runtime";
  bench::fs::create_directories(home / ".config");
  bench::fs::create_directory(runtime);
  bench::fs::permissions(runtime, bench::fs::perms::owner_all);
  // The player's settings and class registry of the run's own.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("KESTRA_COM_REGISTRY", (folder.Path() / "classes.ini").c_str(), 1);
  if (!bench::Run(bench::Quoted(KESTRA_REGSVR) + " " + bench::Quoted(path(KESTRA_OUT_DIR) / "KestraLib") + " " +
                  bench::Quoted(path(KESTRA_OUT_DIR) / "UiResources.so") + " >/dev/null")) {
    std::fprintf(stderr, "play-cpu: registering the servers failed\n");
    return 1;
  }
  testxvfb::CXvfb server(kScreenWidth, kScreenHeight);
  if (!server.Started()) {
    std::fprintf(stderr, "play-cpu: the X server did not start\n");
    return 1;
  }

  // 2024-01-10 10:00 local: one record file of 30 s per camera.
  std::tm t = platform::LocalFields(2024, 1, 10);
  t.tm_hour = 10;
  const std::int64_t begin = platform::MakeTime64(&t);
  struct Kind {
    const char* line;
    demo::DemoCamera camera;
  } const kinds[] = {
      {"play-cpu-mjpeg", {"Bench MJPEG", u"Bench MJPEG", 9103, 30, false, 1920, 1080, 30, 60, false}},
      {"play-cpu-h264", {"Bench H264", u"Bench H264", 9101, 30, true, 1920, 1080, 30, 60, false}},
  };
  int status = 0;
  for (const Kind& kind : kinds) {
    const path base = folder.Path() / kind.camera.folder;
    bench::fs::create_directories(base);
    const Figures figures = Measure(base, server, kind.camera, begin, seconds);
    if (figures.ours <= 0 || figures.peer <= 0) {
      status = bench::OutputDiffers(kind.line, figures.failure.empty() ? "no processor time measured" : figures.failure);
      continue;
    }
    bench::PrintLine(kind.line, figures.ours, figures.peer, figures.peer / figures.ours, "cpu-s", 2);
  }
  return status;
}
