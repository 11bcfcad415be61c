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
  return file_.WriteAt(0, header, sizeof header);
}

bool CMotionJpegFile::Create(const std::string& path) {
  table_.clear();
  if (!file_.Create(path)) return false;
  if (WriteHeader(0)) return true;
  file_.Remove();
  return false;
}

bool CMotionJpegFile::HasRoomFor(std::uint32_t size) const {
  return file_.Size() + size + 8 * (table_.size() + 1) <= kOffsetLimit;
}

bool CMotionJpegFile::AppendFrame(const std::uint8_t* jpeg, std::uint32_t size) {
  const std::uint64_t offset = file_.Size();
  if (size == 0 || !HasRoomFor(size)) return false;
  if (!file_.Write(jpeg, size)) return false;
  table_.push_back({static_cast<std::uint32_t>(offset), size});
  return true;
}

bool CMotionJpegFile::Finish() {
  std::vector<std::uint8_t> table(table_.size() * 8);
  for (std::size_t i = 0; i < table_.size(); ++i) {
    platform::StoreLe32(table.data() + 8 * i, table_[i].offset);
    platform::StoreLe32(table.data() + 8 * i + 4, table_[i].size);
  }
  const bool ok = (table.empty() || file_.Write(table.data(), table.size())) &&
                  WriteHeader(FrameCount());
  return file_.Close() && ok;
}

}  // namespace Mpeg4ToMjpeg
