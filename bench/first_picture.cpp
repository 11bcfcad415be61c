// first-picture: the time from openRecordFile to the first decoded JPEG of a 1080p H.264
// recording (the player's start of playback: open, decodeRecordFile, getFrameData of frame
// 0), against ffmpeg making its first JPEG from the same stream
// (`ffmpeg -i SAME -frames:v 1 -f mjpeg`), its start-up (the same command with the input
// left unread by -t 0, run in the same round) taken off. Prints pictures per second of each
// and their ratio, medians of five rounds run in pairs (BenchSupport.h); the JPEG is checked
// against ffmpeg's bgr24 decode of the frame within the tests' PSNR rule.
//   bench_first_picture [frames]     (default 250)
#include "BenchDecodeRecording.h"

#include <algorithm>
#include <cstdlib>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 250;
  bench::CDecodeSetting setting("first-picture");
  if (!setting.Prepare()) return 1;
  recordings::CVideoClip clip;
  const bench::fs::path record = setting.Recording(frames, &clip);
  if (record.empty()) return 1;
  const bench::fs::path stream = setting.Folder() / "SAME.h264", out = setting.Folder() / "first.jpg";
  recordings::WriteFile(stream, clip.stream);
  const std::string head = "ffmpeg -nostdin -v error -y -i " + bench::Quoted(stream) + " ";
  if (!bench::Run("cat " + bench::Quoted(record) + " > /dev/null")) return 1;

  recordings::Bytes jpeg;
  const bench::PairedTimes times = bench::PairedRounds(
      [&] {
        const auto start = bench::Clock::now();
        auto reader = bench::OpenReader(record);
        if (!reader || bench::DecodeAll(reader) != S_OK || !bench::FrameBytes(reader, 0, jpeg)) return -1.0;
        return bench::Seconds(start);
      },
      [&] {
        // The start-up run of the same round is taken off; a difference within the noise of
        // a process start counts as one millisecond.
        const double startup = bench::BestRun(head + "-t 0 -f null -", 1);
        const double run = bench::BestRun(head + "-frames:v 1 -q:v 2 -f mjpeg " + bench::Quoted(out), 1);
        if (startup < 0 || run < 0) return -1.0;
        return std::max(run - startup, 1e-3);
      });
  if (times.ours < 0) return 1;
  recordings::CBgrPicture picture;
  const double psnr = recordings::DecodeJpeg(jpeg, picture) && picture.width == 1920 && picture.height == 1080
                          ? recordings::Psnr(picture.bgr.data(), clip.Picture(0), picture.bgr.size())
                          : -1;
  if (psnr < 35.0) return bench::OutputDiffers("first-picture", "first picture " + std::to_string(psnr) + " dB");
  bench::PrintPairedResult("first-picture", 1, times, "pictures/s", 2);
  return 0;
}
