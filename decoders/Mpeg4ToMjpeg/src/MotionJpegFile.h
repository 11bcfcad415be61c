// The motion-JPEG output file, a record file of the layout before 2.2:
//   0 "JPEG", 4 uint32 2 (reads as no version), 8 zeros up to 268, 268 uint32 N,
//   272 the N JPEG frames back to back, then N entries of (uint32 offset, uint32 size).
// The header is written with N = 0 first and again with the true N after the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OutputFile.h"

namespace Mpeg4ToMjpeg {

inline constexpr std::size_t kMotionJpegHeaderSize = 272;
inline constexpr std::size_t kMotionJpegCountOffset = 268;

class CMotionJpegFile {
 public:
  bool Create(const std::string& path);
  // Whether one more frame of this size (with the table after it) stays within the reach
  // of 32-bit offsets.
  bool HasRoomFor(std::uint32_t size) const;
  // Appends one JPEG and its table entry; false when there is no room or the write fails.
  bool AppendFrame(const std::uint8_t* jpeg, std::uint32_t size);
  // Appends the table, rewrites the header with the count and closes the file.
  bool Finish();
  void Remove() { m_file.Remove(); }
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(m_table.size()); }

 private:
  bool WriteHeader(std::uint32_t count);

  struct CEntry {
    std::uint32_t offset, size;
  };
  COutputFile m_file;
  std::vector<CEntry> m_table;
};

}  // namespace Mpeg4ToMjpeg
