// record-open: openRecordFile (and closeRecordFile) of a recording of 324,000 and one of
// 1,000,000 small motion-JPEG frames, written through the writer, page cache warm, against
// one pread of the same index bytes (8 bytes a frame). Prints the opens per second of each
// (best of five) and their ratio per recording, and the reader's peak memory for the open
// ("record-open-memory"), which must stay below the index size plus 16 MB.
//   bench_record_open
#include "BenchRecordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

}  // namespace

int main() {
  const bench::TempFolder temp("record-open");
  if (!temp || !bench::RegisterRecordStore(temp.Path())) return 1;
  int status = 0;
  for (const std::uint32_t frames : {324'000u, 1'000'000u}) {
    const fs::path file = temp.Path() / ("20240101000000_20240101030000_" + std::to_string(frames) + ".rec");
    if (!bench::WriteLongRecording(file, frames)) {
      std::fprintf(stderr, "record-open: cannot write the recording\n");
      return 1;
    }
    const std::uintmax_t fileSize = fs::file_size(file);
    const std::size_t indexSize = std::size_t(frames) * 8;
    // The index of a 340 file lies before its 36-byte trailer (the offset of the records and
    // the counts); the peer reads as many bytes there.
    std::vector<std::uint8_t> index(indexSize);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !bench::Run("cat " + bench::Quoted(file) + " > /dev/null")) return 1;

    platform::CComPtr<IKesReadRecordFile> reader;
    if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK) return 1;
    platform::CBstr path(platform::Utf8ToWide(file.string()));
    double ours = 1e30, peer = 1e30;
    long peakKb = 0;
    for (int round = 0; round < 5; ++round) {
      auto start = Clock::now();
      if (::pread(fd, index.data(), indexSize, off_t(fileSize - 36 - indexSize)) != ssize_t(indexSize)) return 1;
      peer = std::min(peer, Seconds(start));

      const long before = bench::StatusKb("VmRSS");
      bench::ResetPeakMemory();
      start = Clock::now();
      const HRESULT opened = reader->openRecordFile(path);
      ULONG count = 0;
      reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO);
      reader->closeRecordFile();
      ours = std::min(ours, Seconds(start));
      peakKb = std::max(peakKb, bench::StatusKb("VmHWM") - before);
      if (opened != S_OK || count != frames) {
        ::close(fd);
        return bench::OutputDiffers("record-open", std::to_string(count) + " frames of " + std::to_string(frames));
      }
    }
    ::close(fd);
    const std::string name = "record-open-" + std::to_string(frames);
    bench::PrintResult(name.c_str(), 1 / ours, 1 / peer, "opens/s", 1);
    const double peakMb = double(peakKb) / 1024;
    const double limitMb = double(indexSize) / 1e6 + 16;
    std::printf("record-open-memory: %.1f MB (%u frames, limit %.1f MB)\n", peakMb, frames, limitMb);
    if (peakMb >= limitMb) status = 1;
  }
  return status;
}
