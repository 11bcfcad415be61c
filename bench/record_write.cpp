// record-write: appendFrame of 100 kB video frames into a version-340 record file of at least
// 1 GB (open to close), against `dd if=/dev/zero of=FILE bs=100k` of the same number of
// blocks. Both write into the page cache of the same folder. Prints the bytes per second of
// each and their ratio; the last file is read back through the reader and its frames checked
// by a checksum outside the timed part.
//   bench_record_write [megabytes]     (default 1000)
#include "platform/com.h"
#include "platform/text.h"
#include "recordstore/KesReadRecordFile.h"
#include "recordstore/KesWriteRecordFile.h"

#include "BenchRecordFrames.h"
#include "BenchRecordStore.h"
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

constexpr std::uint32_t kFrameSize = 100 * 1024;  // dd's "100k"
using bench::Run;
using bench::Quoted;

// One recording of count frames; false on any failure.
bool Record(IKesWriteRecordFileEx* writer, const fs::path& file, std::vector<std::uint8_t>& frame,
            std::uint64_t count) {
  platform::CBstr path(platform::Utf8ToWide(file.string()));
  if (writer->setFileVer340() != S_OK ||
      writer->openRecordFile(path, KES_RECORD_FILE_CODEC_TYPE_MJPEG) != S_OK)
    return false;
  for (std::uint64_t k = 0; k < count; ++k) {
    frame[0] = static_cast<std::uint8_t>(k);
    if (writer->appendFrame(frame.data(), kFrameSize, KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK) return false;
  }
  return writer->closeRecordFile() == S_OK;
}

// The checksum of every video frame of the file as the reader hands it out; 0 on failure.
std::uint64_t ReadBack(const fs::path& file, std::uint64_t expectedFrames) {
  platform::CComPtr<IKesReadRecordFile> reader;
  platform::CComPtr<IStream> stream;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK ||
      CreateStreamOnHGlobal(nullptr, 1, stream.Receive()) != S_OK)
    return 0;
  platform::CBstr path(platform::Utf8ToWide(file.string()));
  ULONG count = 0;
  if (reader->openRecordFile(path) != S_OK || reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK ||
      count != expectedFrames)
    return 0;
  std::uint64_t hash = bench::kChecksumStart;
  if (bench::ReadVideoFrames(reader, stream, &hash) == 0) return 0;
  reader->closeRecordFile();
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const std::uint64_t count = (megabytes * 1'000'000 + kFrameSize - 1) / kFrameSize;
  const bench::TempFolder temp("record-write");
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  // The writer through the registered server, as a recording program creates it.
  if (!bench::RegisterRecordStore(dir)) {
    std::fprintf(stderr, "record-write: cannot register the record store\n");
    return 1;
  }
  platform::CComPtr<IKesWriteRecordFileEx> writer;
  if (platform::CreateInstance(CLSID_KesWriteRecordFile, writer) != S_OK) {
    std::fprintf(stderr, "record-write: cannot create the writer\n");
    return 1;
  }

  std::vector<std::uint8_t> frame(kFrameSize);
  for (std::uint32_t i = 0; i < kFrameSize; ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
  const fs::path ours = dir / "ours.rec", peer = dir / "peer.bin";
  const std::uint64_t frameBytes = count * kFrameSize;
  // Codec tag, version, H = 0; the frames; the index, O and the counts.
  const std::uint64_t expectedSize = 12 + frameBytes + 8 * count + 36;
  const std::string dd = "dd if=/dev/zero of=" + Quoted(peer) + " bs=100k count=" + std::to_string(count) +
                         " status=none";

  // The best of three runs of each; every run starts without the previous run's file.
  double peerTime = 1e30, oursTime = 1e30;
  for (int round = 0; round < 3; ++round) {
    fs::remove(peer);
    auto start = Clock::now();
    if (!Run(dd)) return 1;
    peerTime = std::min(peerTime, Seconds(start));
    fs::remove(peer);

    fs::remove(ours);
    start = Clock::now();
    if (!Record(writer, ours, frame, count)) {
      std::fprintf(stderr, "record-write: the recording failed\n");
      return 1;
    }
    oursTime = std::min(oursTime, Seconds(start));
    if (fs::file_size(ours) != expectedSize) {
      std::fprintf(stderr, "record-write: the file has %llu bytes, expected %llu\n",
                   static_cast<unsigned long long>(fs::file_size(ours)),
                   static_cast<unsigned long long>(expectedSize));
      return 1;
    }
    if (round < 2) fs::remove(ours);
  }
  std::uint64_t expected = bench::kChecksumStart;
  for (std::uint64_t k = 0; k < count; ++k) {
    frame[0] = static_cast<std::uint8_t>(k);
    expected = bench::Checksum(frame.data(), kFrameSize, expected);
  }
  if (ReadBack(ours, count) != expected) return bench::OutputDiffers("record-write", "frames read back");
  const double oursRate = double(frameBytes) / oursTime / 1e6;
  const double peerRate = double(frameBytes) / peerTime / 1e6;
  bench::PrintResult("record-write", oursRate, peerRate, "MB/s");
  return 0;
}
