// first-picture: the time from openRecordFile to the first decoded JPEG of a 1080p H.264
// recording (the player's start of playback: open, decodeRecordFile, getFrameData of frame
// 0), against ffmpeg making its first JPEG from the same stream
// (`ffmpeg -i SAME -frames:v 1 -f mjpeg`), its start-up (the same command with the input
// left unread by -t 0) taken off. Prints pictures per second of each (best of three) and
// their ratio; the JPEG is checked against ffmpeg's bgr24 decode of the frame within the
// tests' PSNR rule.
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
  const double startup = bench::BestRun(head + "-t 0 -f null -", 3);
  if (startup < 0 || !bench::Run("cat " + bench::Quoted(record) + " > /dev/null")) return 1;

  double ours = 1e30, peer = 1e30;
  recordings::Bytes jpeg;
  for (int round = 0; round < 3; ++round) {
    const double run = bench::BestRun(head + "-frames:v 1 -q:v 2 -f mjpeg " + bench::Quoted(out), 1);
    if (run < 0) return 1;
    peer = std::min(peer, std::max(run - startup, 1e-6));

    const auto start = bench::Clock::now();
    auto reader = bench::OpenReader(record);
    if (!reader || bench::DecodeAll(reader) != S_OK) return 1;
    platform::CComPtr<IStream> target;
    if (CreateStreamOnHGlobal(nullptr, 1, target.Receive()) != S_OK) return 1;
    IStream* into = target;
    BSTR time = nullptr;
    ULONG result = 0;
    if (reader->getFrameData(0, KES_RECORD_FILE_FRAME_TYPE_VIDEO, &into, &time, &result) != S_OK) return 1;
    ours = std::min(ours, bench::Seconds(start));
    SysFreeString(time);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER size{};
    target->Seek(zero, STREAM_SEEK_CUR, &size);
    HGLOBAL block = nullptr;
    if (GetHGlobalFromStream(target, &block) != S_OK) return 1;
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    jpeg.assign(bytes, bytes + size.QuadPart);
    GlobalUnlock(block);
  }
  recordings::CBgrPicture picture;
  const double psnr = recordings::DecodeJpeg(jpeg, picture) && picture.width == 1920 && picture.height == 1080
                          ? recordings::Psnr(picture.bgr.data(), clip.Picture(0), picture.bgr.size())
                          : -1;
  if (psnr < 35.0) return bench::OutputDiffers("first-picture", "first picture " + std::to_string(psnr) + " dB");
  bench::PrintResult("first-picture", 1 / ours, 1 / peer, "pictures/s", 2);
  return 0;
}
