// record-decode-h264: decodeRecordFile of a version-340 record file holding 60 s of 1080p
// 25 fps H.264 (testsrc2, libx264) into its motion-JPEG file, against the same work done
// straight with the libraries in process (DecodePeer.h: libavcodec and libswscale on one
// thread, libjpeg-turbo 4:4:4 quality 90 on three) on the same access units. Prints the
// frames per second of each and their ratio, medians of five rounds run in pairs
// (BenchSupport.h); a decoded JPEG is checked against the peer's within the tests' PSNR rule.
//   bench_record_decode_h264 [seconds]     (default 60)
#include "BenchDecodeRecording.h"
#include "BenchRecordStore.h"
#include "BenchSupport.h"
#include "DecodePeer.h"
#include "platform/com.h"
#include "platform/text.h"
#include "recordings/Recordings.h"
#include "recordstore/KesReadRecordFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using bench::Clock;
using bench::Quoted;
using bench::Run;
using bench::Seconds;
namespace fs = std::filesystem;

// One decode by a new reader, as the player does it; the seconds it took, or a negative value.
// With check, the decoded JPEG of frame check->first is handed back in check->second.
double DecodeOnce(const fs::path& record, ULONG expectedFrames, std::pair<ULONG, recordings::Bytes>* check = nullptr) {
  platform::CComPtr<IKesReadRecordFileEx> reader;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK) return -1;
  platform::CBstr path(platform::Utf8ToWide(record.string()));
  const auto start = Clock::now();
  if (reader->openRecordFile(path) != S_OK) return -1;
  const HRESULT hr = bench::DecodeAll(reader);
  const double seconds = Seconds(start);
  ULONG frames = 0;
  if (hr != S_OK || reader->getFrameNum(&frames, KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK ||
      frames != expectedFrames) {
    std::fprintf(stderr, "record-decode-h264: decode gave 0x%08X and %u of %u pictures\n", unsigned(hr),
                 unsigned(frames), unsigned(expectedFrames));
    return -1;
  }
  if (check && !bench::FrameBytes(reader, check->first, check->second)) return -1;
  return seconds;  // the reader's release deletes its decoded file
}

// PSNR of two JPEGs of the same size, both decoded to BGR by libjpeg-turbo; -1 when either fails.
double JpegPsnr(const recordings::Bytes& a, const recordings::Bytes& b) {
  recordings::CBgrPicture pa, pb;
  if (!recordings::DecodeJpeg(a, pa) || !recordings::DecodeJpeg(b, pb) || pa.width != pb.width ||
      pa.height != pb.height)
    return -1;
  return recordings::Psnr(pa.bgr.data(), pb.bgr.data(), pa.bgr.size());
}

int Main(int seconds) {
  bench::TempFolder temp("record-decode-h264");
  if (!temp) return 1;
  const fs::path dir = temp.Path();
  if (!bench::PrepareRecordStore("record-decode-h264", dir)) return 1;
  const recordings::CCoreLibraryFolder library(dir / "KestraLib", {"DecodeH264", "SoundG711"},
                                               recordings::models::All());

  // The input: the stream ffmpeg made, and the record file of its access units.
  const int frames = 25 * seconds;
  const recordings::CVideoClip clip = recordings::MakeH264Clip(dir, frames, 50, 1920, 1080, false);
  const fs::path stream = dir / "SAME.h264";
  recordings::WriteFile(stream, clip.stream);
  const fs::path record = dir / "20240101120000_20240101120100.rec";
  if (recordings::WriteRecording(record, recordings::CRecording::Of(clip, u"H264",
                                                                    recordings::models::kH264G711, 340)) != S_OK) {
    std::fprintf(stderr, "record-decode-h264: cannot write the record file\n");
    return 1;
  }

  if (!Run("cat " + Quoted(stream) + " " + Quoted(record) + " > /dev/null")) return 1;
  // The peer's access units: the first with the parameter sets in front, as the stream has
  // them (ours gets them from the recording's configuration).
  std::vector<recordings::Bytes> units = clip.frames;
  const auto first = std::search(clip.stream.begin(), clip.stream.end(), units[0].begin(), units[0].end());
  units[0].insert(units[0].begin(), clip.stream.begin(), first);
  std::vector<recordings::Bytes> peerJpegs;
  const bench::PairedTimes times = bench::PairedRounds(
      [&] { return DecodeOnce(record, ULONG(frames)); },
      [&] {
        const auto start = Clock::now();
        if (!bench::CDecodePeer::Run(units, peerJpegs)) {
          std::fprintf(stderr, "record-decode-h264: the peer failed\n");
          return -1.0;
        }
        return Seconds(start);
      });
  if (times.ours < 0) return 1;
  // A picture of the middle of the clip against the peer's, outside the timed part.
  std::pair<ULONG, recordings::Bytes> check{ULONG(frames / 2), {}};
  if (DecodeOnce(record, ULONG(frames), &check) < 0) return 1;
  const double psnr = JpegPsnr(check.second, peerJpegs[check.first]);
  if (psnr < 35.0) return bench::OutputDiffers("record-decode-h264", "picture " + std::to_string(psnr) + " dB");
  bench::PrintPairedResult("record-decode-h264", frames, times, "fps", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  try {
    return Main(seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record-decode-h264: %s\n", e.what());
    return 1;
  }
}
