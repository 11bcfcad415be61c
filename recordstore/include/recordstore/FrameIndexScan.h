// The check a record file's frame index gets on open: every entry (uint32 offset, uint32
// size, little-endian) must describe bytes inside the file, and the largest frame is noted.
// Index files hold up to a million entries or more, so the scan uses AVX2 where the CPU has
// it; the scalar loop is the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameIndexScan {
  bool inside = true;             // every offset + size <= the file size
  std::uint32_t largestFrame = 0;
};

FrameIndexScan ScanFrameIndex(const std::uint8_t* entries, std::size_t count, std::uint64_t fileSize);
FrameIndexScan ScanFrameIndexScalar(const std::uint8_t* entries, std::size_t count, std::uint64_t fileSize);
