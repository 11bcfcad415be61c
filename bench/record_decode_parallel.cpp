// record-decode-parallel: decodeRecordFile of a one-minute 1920 x 1080 30 fps H.264
// recording with a key frame every 30 frames into its motion-JPEG file, against ffmpeg with
// all its threads transcoding the same stream to motion JPEG
// (`ffmpeg -threads 0 -i SAME -threads 0 -c:v mjpeg -q:v 2 -f mjpeg`). Prints the frames per
// second of each and their ratio, medians of five rounds run in pairs (BenchSupport.h). Not
// timed: ffmpeg's output must hold every picture, and its JPEG and ours of the middle of the
// minute are checked against ffmpeg's bgr24 decode of that frame (ours within the tests'
// PSNR rule, 35 dB; ffmpeg's, made through its full-range colour path, within 30 dB).
//   bench_record_decode_parallel
#include "BenchDecodeRecording.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

namespace fs = std::filesystem;

// One decode by a new reader, as the player does it: the seconds it took, or a negative value.
// With check, the decoded JPEG of frame check->first is handed back in check->second.
double DecodeOnce(const fs::path& record, ULONG expectedFrames, std::pair<ULONG, recordings::Bytes>* check = nullptr) {
  const auto start = bench::Clock::now();
  auto reader = bench::OpenReader(record);
  if (!reader) return -1;
  const HRESULT hr = bench::DecodeAll(reader);
  const double seconds = bench::Seconds(start);
  ULONG frames = 0;
  if (hr != S_OK || reader->getFrameNum(&frames, KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK ||
      frames != expectedFrames) {
    std::fprintf(stderr, "record-decode-parallel: decode gave 0x%08X and %u of %u pictures\n", unsigned(hr),
                 unsigned(frames), unsigned(expectedFrames));
    return -1;
  }
  if (check && !bench::FrameBytes(reader, check->first, check->second)) return -1;
  return seconds;
}

// The JPEGs of a motion-JPEG stream: each begins FF D8 FF (entropy-coded data stuffs every
// FF with 00, so the marker appears only at a picture's start).
std::vector<recordings::Bytes> SplitJpegs(const recordings::Bytes& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k + 2 < stream.size(); ++k)
    if (stream[k] == 0xFF && stream[k + 1] == 0xD8 && stream[k + 2] == 0xFF) starts.push_back(k);
  std::vector<recordings::Bytes> jpegs;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    jpegs.emplace_back(stream.begin() + std::ptrdiff_t(starts[k]), stream.begin() + std::ptrdiff_t(end));
  }
  return jpegs;
}

// PSNR of a 1080p JPEG against a bgr24 picture; -1 when it cannot be decoded or differs in size.
double JpegPsnr(const recordings::Bytes& jpeg, const recordings::Bytes& bgr) {
  recordings::CBgrPicture picture;
  if (!recordings::DecodeJpeg(jpeg, picture) || picture.width != 1920 || picture.height != 1080 ||
      picture.bgr.size() != bgr.size())
    return -1;
  return recordings::Psnr(picture.bgr.data(), bgr.data(), bgr.size());
}

int Main() {
  bench::CDecodeSetting setting("record-decode-parallel");
  if (!setting.Prepare()) return 1;
  recordings::CVideoClip clip;
  const fs::path record = setting.MinuteRecording(&clip);
  if (record.empty()) return 1;
  const int frames = bench::CDecodeSetting::kMinuteFrames;
  const fs::path stream = setting.Folder() / "SAME.h264", out = setting.Folder() / "peer.mjpeg";
  recordings::WriteFile(stream, clip.stream);
  clip = {};
  if (!bench::Run("cat " + bench::Quoted(stream) + " " + bench::Quoted(record) + " > /dev/null")) return 1;
  const std::string peer = "ffmpeg -nostdin -v error -y -threads 0 -i " + bench::Quoted(stream) +
                           " -threads 0 -c:v mjpeg -q:v 2 -f mjpeg " + bench::Quoted(out);
  const bench::PairedTimes times =
      bench::PairedRounds([&] { return DecodeOnce(record, ULONG(frames)); }, [&] { return bench::BestRun(peer, 1); });
  if (times.ours < 0 || times.peer < 0) return 1;
  const std::vector<recordings::Bytes> peerJpegs = SplitJpegs(recordings::ReadFile(out));
  if (peerJpegs.size() != std::size_t(frames))
    return bench::OutputDiffers("record-decode-parallel", "ffmpeg gave " + std::to_string(peerJpegs.size()) + " pictures");
  std::pair<ULONG, recordings::Bytes> check{ULONG(frames / 2), {}};
  if (DecodeOnce(record, ULONG(frames), &check) < 0) return 1;
  const fs::path middle = setting.Folder() / "middle.bgr";
  if (!bench::Run("ffmpeg -nostdin -v error -y -i " + bench::Quoted(stream) + " -vf 'select=eq(n\\," +
                  std::to_string(check.first) + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 " + bench::Quoted(middle)))
    return 1;
  const recordings::Bytes reference = recordings::ReadFile(middle);
  const double ours = JpegPsnr(check.second, reference), theirs = JpegPsnr(peerJpegs[check.first], reference);
  // ffmpeg's JPEG comes through its own full-range colour path: within 30 dB.
  if (ours < 35.0 || theirs < 30.0)
    return bench::OutputDiffers("record-decode-parallel", "picture " + std::to_string(ours) + " dB, ffmpeg's " +
                                                              std::to_string(theirs) + " dB");
  bench::PrintPairedResult("record-decode-parallel", frames, times, "fps", 1);
  return 0;
}

}  // namespace

int main() {
  try {
    return Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record-decode-parallel: %s\n", e.what());
    return 1;
  }
}
