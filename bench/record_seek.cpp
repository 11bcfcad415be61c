// record-seek: getFrameData of 2,000 frames spread at random over a recording of 324,000
// small motion-JPEG frames (three hours at 30 fps, written through the writer), page cache
// warm, against pread of the same byte ranges of the same file (the limit). Prints the frames
// per second of each (best of three runs) and their ratio; the frames' bytes are checked
// against the file's by a checksum outside the timed part.
//   bench_record_seek [frames in the recording]     (default 324000)
#include "BenchRecordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;
constexpr int kSeeks = 2000;

// getFrameData of each index into the stream; with hash, the checksum of the frames' bytes.
bool Seek(IKesReadRecordFile* reader, IStream* stream, const std::vector<ULONG>& indices, std::uint64_t* hash) {
  for (const ULONG index : indices) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    IStream* target = stream;
    BSTR time = nullptr;
    ULONG result = 0;
    if (reader->getFrameData(index, KES_RECORD_FILE_FRAME_TYPE_VIDEO, &target, &time, &result) != S_OK) return false;
    SysFreeString(time);
    if (hash) {
      ULARGE_INTEGER position{};
      stream->Seek(zero, STREAM_SEEK_CUR, &position);
      HGLOBAL block = nullptr;
      if (GetHGlobalFromStream(stream, &block) != S_OK) return false;
      const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
      *hash = bench::Checksum(bytes, std::size_t(position.QuadPart), *hash);
      GlobalUnlock(block);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t frames = argc > 1 ? std::uint32_t(std::strtoul(argv[1], nullptr, 10)) : 324'000;
  const bench::TempFolder temp("record-seek");
  if (!temp || !bench::RegisterRecordStore(temp.Path())) return 1;
  const fs::path file = temp.Path() / "20240101000000_20240101030000.rec";
  if (!bench::WriteLongRecording(file, frames)) {
    std::fprintf(stderr, "record-seek: cannot write the recording\n");
    return 1;
  }
  const std::vector<FrameEntry> entries = bench::VideoEntries(file);
  if (entries.size() != frames) return 1;
  std::mt19937 random(324);
  std::vector<ULONG> indices(kSeeks);
  for (ULONG& index : indices) index = ULONG(random() % frames);

  platform::CComPtr<IKesReadRecordFile> reader;
  platform::CComPtr<IStream> stream;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK ||
      CreateStreamOnHGlobal(nullptr, 1, stream.Receive()) != S_OK)
    return 1;
  platform::CBstr path(platform::Utf8ToWide(file.string()));
  if (reader->openRecordFile(path) != S_OK) return 1;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> buffer(1 << 16);
  const auto preadAll = [&](std::uint64_t* hash) {
    for (const ULONG index : indices) {
      const FrameEntry& e = entries[index];
      if (::pread(fd, buffer.data(), e.size, off_t(e.offset)) != ssize_t(e.size)) return false;
      if (hash) *hash = bench::Checksum(buffer.data(), e.size, *hash);
    }
    return true;
  };
  // Warm: the page cache, the reader's views.
  if (!bench::Run("cat " + bench::Quoted(file) + " > /dev/null") || !preadAll(nullptr) ||
      !Seek(reader, stream, indices, nullptr))
    return 1;

  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    if (!preadAll(nullptr)) return 1;
    peer = std::min(peer, Seconds(start));
    start = Clock::now();
    if (!Seek(reader, stream, indices, nullptr)) return 1;
    ours = std::min(ours, Seconds(start));
  }
  std::uint64_t oursHash = bench::kChecksumStart, peerHash = oursHash;
  const bool checked = Seek(reader, stream, indices, &oursHash) && preadAll(&peerHash);
  ::close(fd);
  reader->closeRecordFile();
  if (!checked || oursHash != peerHash) return bench::OutputDiffers("record-seek", "frame checksums");
  bench::PrintResult("record-seek", kSeeks / ours, kSeeks / peer, "frames/s");
  return 0;
}
