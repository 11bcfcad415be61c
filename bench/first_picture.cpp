// first-picture: the time from openRecordFile to the first decoded JPEG of a one-minute
// 1080p30 H.264 recording with a key frame every second (the player's start of playback at a
// jump: open, decodeRecordFile, getFrameData of frame 0), against ffmpeg making its first
// JPEG from the same stream (`ffmpeg -i SAME -frames:v 1 -f mjpeg`), its start-up (the same
// command with the input left unread by -t 0, run in the same round) taken off. Prints
// pictures per second of each and their ratio, medians of five rounds run in pairs
// (BenchSupport.h), then the seconds of the parallel road beside those of the serial road
// (one decoder, one run); the JPEG is checked against ffmpeg's bgr24 decode of the frame
// within the tests' PSNR rule.
//   bench_first_picture [frames]     (default 1800)
#include "BenchDecodeRecording.h"

#include <algorithm>
#include <cstdlib>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::CDecodeSetting::kMinuteFrames;
  bench::CDecodeSetting setting("first-picture");
  if (!setting.Prepare()) return 1;
  recordings::CVideoClip clip;
  const bench::fs::path record = setting.Recording(frames, &clip, 30, 30, false);
  if (record.empty()) return 1;
  const bench::fs::path stream = setting.Folder() / "SAME.h264", out = setting.Folder() / "first.jpg";
  const bench::fs::path reference = setting.Folder() / "first.bgr";
  recordings::WriteFile(stream, clip.stream);
  const std::string head = "ffmpeg -nostdin -v error -y -i " + bench::Quoted(stream) + " ";
  if (!bench::Run(head + "-frames:v 1 -f rawvideo -pix_fmt bgr24 " + bench::Quoted(reference))) return 1;
  if (!bench::Run("cat " + bench::Quoted(record) + " > /dev/null")) return 1;

  recordings::Bytes jpeg;
  const auto firstPicture = [&](platform::CComPtr<IKesReadRecordFileEx> (*open)(const bench::fs::path&)) {
    const auto start = bench::Clock::now();
    auto reader = open(record);
    if (!reader || bench::DecodeAll(reader) != S_OK || !bench::FrameBytes(reader, 0, jpeg)) return -1.0;
    return bench::Seconds(start);
  };
  const bench::PairedTimes times = bench::PairedRounds(
      [&] { return firstPicture(&bench::OpenReader); },
      [&] {
        // The start-up run of the same round is taken off; a difference within the noise of
        // a process start counts as one millisecond.
        const double startup = bench::BestRun(head + "-t 0 -f null -", 1);
        const double run = bench::BestRun(head + "-frames:v 1 -q:v 2 -f mjpeg " + bench::Quoted(out), 1);
        if (startup < 0 || run < 0) return -1.0;
        return std::max(run - startup, 1e-3);
      });
  if (times.ours < 0) return 1;
  const recordings::Bytes expected = recordings::ReadFile(reference);
  recordings::CBgrPicture picture;
  const double psnr = recordings::DecodeJpeg(jpeg, picture) && picture.width == 1920 && picture.height == 1080 &&
                              expected.size() == picture.bgr.size()
                          ? recordings::Psnr(picture.bgr.data(), expected.data(), picture.bgr.size())
                          : -1;
  if (psnr < 35.0) return bench::OutputDiffers("first-picture", "first picture " + std::to_string(psnr) + " dB");
  // The serial road on the same recording: this process's own class, kept to one decoder.
  const double serialCpuStart = bench::CpuSeconds(RUSAGE_SELF);
  const double serial = firstPicture(
      [](const bench::fs::path& path) { return bench::OpenReaderWithDecoders(path, 1); });
  const double serialCpu = bench::CpuSeconds(RUSAGE_SELF) - serialCpuStart;
  if (serial < 0) return 1;
  // One more parallel run with its processor time: what the machine gave the decode, so that
  // a missed goal shows whether the cores or the road held it.
  const double parallelCpuStart = bench::CpuSeconds(RUSAGE_SELF);
  const double parallel = firstPicture(&bench::OpenReader);
  const double parallelCpu = bench::CpuSeconds(RUSAGE_SELF) - parallelCpuStart;
  if (parallel < 0) return 1;
  bench::PrintPairedResult("first-picture", 1, times, "pictures/s", 2);
  std::printf("first-picture: parallel %.2f s, serial %.2f s for %d frames\n", times.ours, serial, frames);
  std::printf("first-picture: processor time parallel %.1f s in %.2f s (%.1f cores busy), serial %.1f s in %.2f s "
              "(%.1f ms a frame)\n",
              parallelCpu, parallel, parallelCpu / parallel, serialCpu, serial, 1000.0 * serialCpu / frames);
  return 0;
}
