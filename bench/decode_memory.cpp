// decode-memory: the peak resident memory that decodeRecordFile adds to the process for a
// 1080p H.264 recording of 500 and of 1,500 frames (decode-memory: N MB), each measured in a
// process of its own after a short decode that loads the modules. The decode runs its
// key-frame groups on decoders in parallel and streams its frames, so the two must lie
// within 10% of each other and below the decode's memory bound; the decoded file's frame
// count is checked.
//   bench_decode_memory
#include "BenchDecodeRecording.h"
#include "BenchRecordings.h"
#include "recordstore/CParallelFrameDecoder.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

int main() {
  bench::CDecodeSetting setting("decode-memory");
  if (!setting.Prepare()) return 1;
  const bench::fs::path warmup = setting.Recording(25);
  // Key frames every second of 30 fps, as cameras send them: both decodes have groups for
  // every decoder.
  const bench::fs::path records[2] = {setting.Recording(500, nullptr, 30, 30), setting.Recording(1500, nullptr, 30, 30)};
  if (warmup.empty() || records[0].empty() || records[1].empty()) return 1;
  double peaks[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    // Each measure in a process of its own, so that what the allocator kept from an earlier
    // decode does not hide memory; a first short decode loads the modules and their libraries.
    int channel[2];
    if (::pipe(channel) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      ::close(channel[0]);
      // Every large block (pictures, frames, JPEG buffers) its own mapping, made fresh and
      // given back when freed: blocks that an earlier decode left to the allocator would
      // otherwise be reused unseen, as far as the allocator's moving threshold lets them.
      ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
      double peak = -1;
      const int frames = k == 0 ? 500 : 1500;
      auto warm = bench::OpenReader(warmup);
      if (warm && bench::DecodeAll(warm) == S_OK) {
        warm.Reset();
        auto reader = bench::OpenReader(records[k]);
        const long before = bench::StatusKb("VmRSS");
        bench::ResetPeakMemory();
        ULONG count = 0;
        if (reader && bench::DecodeAll(reader) == S_OK &&
            reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO) == S_OK && count == ULONG(frames))
          peak = double(bench::StatusKb("VmHWM") - before) / 1024;
      }
      const ssize_t written = ::write(channel[1], &peak, sizeof peak);
      ::_exit(written == sizeof peak ? 0 : 1);
    }
    ::close(channel[1]);
    const ssize_t got = ::read(channel[0], &peaks[k], sizeof peaks[k]);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != sizeof peaks[k] || peaks[k] < 0)
      return bench::OutputDiffers("decode-memory", "the decode of " + std::to_string(k == 0 ? 500 : 1500) + " frames");
    std::printf("decode-memory: %.0f MB (%d frames, decoders in parallel, bound %.0f MB)\n", peaks[k],
                k == 0 ? 500 : 1500, double(CParallelFrameDecoder::kMemoryBound >> 20));
  }
  const double bound = double(CParallelFrameDecoder::kMemoryBound >> 20);
  return peaks[1] <= peaks[0] * 1.1 && peaks[0] <= peaks[1] * 1.1 && peaks[0] < bound && peaks[1] < bound ? 0 : 1;
}
