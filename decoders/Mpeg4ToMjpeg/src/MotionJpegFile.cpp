/*
 * Collects JPEG frames behind a placeholder header and keeps their offsets and sizes in memory
 * until the end. Create must succeed before frames are appended, and Finish makes the file
 * readable by writing the table and then the true count.
 */
#include "MotionJpegFile.h"
#include "platform/bytes.h"

#include <cstring>

namespace Mpeg4ToMjpeg {
namespace {

constexpr std::uint32_t kVersionNone = 2;  // bytes 02 00 00 00
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

}  // namespace

bool CMotionJpegFile::WriteHeader(std::uint32_t count) {
  std::uint8_t header[kMotionJpegHeaderSize] = {};
  std::memcpy(header, "JPEG", 4);
  platform::StoreLe32(header + 4, kVersionNone);
  platform::StoreLe32(header + kMotionJpegCountOffset, count);
  return m_file.WriteAt(0, header, sizeof header);
}

bool CMotionJpegFile::Create(const std::string& path) {
  m_table.clear();
  if (!m_file.Create(path)) return false;
  if (WriteHeader(0)) return true;
  m_file.Remove();
  return false;
}

bool CMotionJpegFile::HasRoomFor(std::uint32_t size) const {
  // Reserves table space for the frames so far and the new one: a first frame of 1000 bytes needs
  // 272 + 1000 + 8 = 1280.
  return m_file.Size() + size + 8 * (m_table.size() + 1) <= kOffsetLimit;
}

bool CMotionJpegFile::AppendFrame(const std::uint8_t* jpeg, std::uint32_t size) {
  // Taken before the write, which moves the end of the file.
  const std::uint64_t offset = m_file.Size();
  if (size == 0 || !HasRoomFor(size)) return false;
  if (!m_file.Write(jpeg, size)) return false;
  m_table.push_back({static_cast<std::uint32_t>(offset), size});
  return true;
}

bool CMotionJpegFile::Finish() {
  std::vector<std::uint8_t> table(m_table.size() * 8);
  for (std::size_t i = 0; i < m_table.size(); ++i) {
    platform::StoreLe32(table.data() + 8 * i, m_table[i].offset);
    platform::StoreLe32(table.data() + 8 * i + 4, m_table[i].size);
  }
  // The count goes in last, so a failed table write leaves it at 0.
  const bool ok = (table.empty() || m_file.Write(table.data(), table.size())) &&
                  WriteHeader(FrameCount());
  return m_file.Close() && ok;
}

}  // namespace Mpeg4ToMjpeg
