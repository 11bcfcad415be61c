// record-read: getFrameData of every frame of a motion-JPEG record file of more than 1 GB
// into a memory stream, against `cat FILE > /dev/null` of the same file, both from the page
// cache. Prints the bytes per second of each and their ratio (frame bytes delivered by us
// over file bytes read by cat); the frames handed out are checked against the frames written
// by a checksum outside the timed part.
//   bench_record_read [megabytes]     (default 1100)
#include "platform/com.h"
#include "platform/text.h"
#include "recordfixture/RecordFileFixture.h"
#include "recordstore/KesReadRecordFile.h"

#include "BenchRecordFrames.h"
#include "BenchRecordStore.h"
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;
using bench::Run;
using bench::Quoted;

// Frames of 60 to 200 kB, as a camera's motion-JPEG stream gives them.
recordfixture::Bytes Frame(std::uint32_t k) {
  return recordfixture::PseudoJpegFrame(k, 60'000 + (k * 104'729u) % 140'000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1100;
  const bench::TempFolder temp("record-read");
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  // The input: a version-340 motion-JPEG record file with stored frame times.
  recordfixture::RecordFileContent content;
  content.layout = recordfixture::Layout::V340;
  std::uint64_t total = 0;
  std::uint32_t frames = 0;
  while (total < megabytes * 1'000'000) total += Frame(frames++).size();
  content.streams[0].generatedCount = frames;
  content.streams[0].generate = Frame;
  for (std::uint32_t k = 0; k < frames; ++k)
    content.streams[0].times.push_back(recordfixture::MakeFrameTime(2024, 1, 1, 12 + int(k / 36'000),
                                                                 int(k / 600 % 60), int(k / 10 % 60),
                                                                 int(k % 10) * 100));
  const fs::path file = dir / "20240101120000_20240101130000.rec";
  const std::uint64_t fileSize = recordfixture::WriteRecordFile(file, content).size;

  // The reader through the registered server, as the player creates it.
  if (!bench::RegisterRecordStore(dir)) {
    std::fprintf(stderr, "record-read: cannot register the record store\n");
    return 1;
  }
  platform::CComPtr<IKesReadRecordFile> reader;
  platform::CComPtr<IStream> stream;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK ||
      CreateStreamOnHGlobal(nullptr, 1, stream.Receive()) != S_OK) {
    std::fprintf(stderr, "record-read: cannot create the reader or the stream\n");
    return 1;
  }

  // Into the page cache, then the best of three runs of each.
  const std::string cat = "cat " + Quoted(file) + " > /dev/null";
  if (!Run(cat)) return 1;
  double peer = 1e30, ours = 1e30;
  std::uint64_t delivered = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    if (!Run(cat)) return 1;
    peer = std::min(peer, Seconds(start));

    start = Clock::now();
    platform::CBstr path(platform::Utf8ToWide(file.string()));
    if (reader->openRecordFile(path) != S_OK) {
      std::fprintf(stderr, "record-read: cannot open the record file\n");
      return 1;
    }
    delivered = bench::ReadVideoFrames(reader, stream);
    reader->closeRecordFile();
    ours = std::min(ours, Seconds(start));
    if (delivered != total) {
      std::fprintf(stderr, "record-read: delivered %llu of %llu frame bytes\n",
                   static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(total));
      return 1;
    }
  }
  std::uint64_t expected = bench::kChecksumStart, handed = expected;
  for (std::uint32_t k = 0; k < frames; ++k) {
    const recordfixture::Bytes frame = Frame(k);
    expected = bench::Checksum(frame.data(), frame.size(), expected);
  }
  platform::CBstr path(platform::Utf8ToWide(file.string()));
  if (reader->openRecordFile(path) != S_OK || bench::ReadVideoFrames(reader, stream, &handed) != total || handed != expected)
    return bench::OutputDiffers("record-read", "frame checksums");
  reader->closeRecordFile();
  const double oursRate = double(delivered) / ours / 1e6;
  const double peerRate = double(fileSize) / peer / 1e6;
  bench::PrintResult("record-read", oursRate, peerRate, "MB/s");
  return 0;
}
