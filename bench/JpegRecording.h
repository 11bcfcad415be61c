// The record file of the play benchmarks: the JPEG frames of JpegFrames.h written by the record
// store's writer into a version-340 motion-JPEG record file, one second a frame, and the frame
// drawer that reads it back through the record store's reader.
#pragma once

#include "model/CPlayFileItemDrawBasic.h"
#include "recordings/Recordings.h"

#include "BenchRecordStore.h"
#include "JpegFrames.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

// Play time of the first frame: the span's second t shows frame t.
inline constexpr std::int64_t kJpegRecordBegin = 1704848400;

// The drawer over the record file of frames in dir (the record store prepared there first);
// null, with a message naming the benchmark, when anything fails.
inline std::unique_ptr<CPlayFileItemDrawBasic> JpegRecordDrawer(const char* name, const fs::path& dir,
                                                                 const std::vector<Bytes>& frames) {
  if (!PrepareRecordStore(name, dir)) return nullptr;
  recordings::CVideoClip clip;
  clip.width = kJpegWidth;
  clip.height = kJpegHeight;
  clip.frames = frames;
  const fs::path record = dir / "20240110100000_20240110100820.rec";
  if (recordings::WriteRecording(record, recordings::CRecording::Of(clip, u"JPEG", 0, 340)) != S_OK) {
    std::fprintf(stderr, "%s: cannot write the record file\n", name);
    return nullptr;
  }
  const int count = int(frames.size());
  auto drawer = std::make_unique<CPlayFileItemDrawBasic>(record.wstring(), kJpegRecordBegin, kJpegRecordBegin + count);
  if (!drawer->IsValid() || drawer->GetFrameCount() != count) {
    std::fprintf(stderr, "%s: the drawer finds the record file invalid\n", name);
    return nullptr;
  }
  return drawer;
}

}  // namespace bench
