// The record-file benchmarks' frame checks: a checksum of frame bytes, and every video frame of
// an open reader handed out into one stream (with the checksum of what it handed out).
#pragma once

#include "platform/com.h"
#include "recordstore/KesReadRecordFile.h"

#include <cstddef>
#include <cstdint>

namespace bench {

inline constexpr std::uint64_t kChecksumStart = 14695981039346656037ull;

// FNV-1a over bytes, carried on from hash.
inline std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t size, std::uint64_t hash = kChecksumStart) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// One pass of getFrameData over every video frame; the bytes delivered, or 0 on failure.
// With hash, the checksum of the frames too.
inline std::uint64_t ReadVideoFrames(IKesReadRecordFile* reader, IStream* stream, std::uint64_t* hash = nullptr) {
  ULONG count = 0;
  if (reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK) return 0;
  std::uint64_t bytes = 0;
  for (ULONG k = 0; k < count; ++k) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    IStream* target = stream;
    BSTR time = nullptr;
    ULONG result = 0;
    if (reader->getFrameData(k, KES_RECORD_FILE_FRAME_TYPE_VIDEO, &target, &time, &result) != S_OK) return 0;
    SysFreeString(time);
    ULARGE_INTEGER position{};
    stream->Seek(zero, STREAM_SEEK_CUR, &position);
    bytes += position.QuadPart;
    if (hash) {
      HGLOBAL block = nullptr;
      if (GetHGlobalFromStream(stream, &block) != S_OK) return 0;
      *hash = Checksum(static_cast<const std::uint8_t*>(GlobalLock(block)), std::size_t(position.QuadPart), *hash);
      GlobalUnlock(block);
    }
  }
  return bytes;
}

}  // namespace bench
