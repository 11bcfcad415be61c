// TEMPORARY stand-in until the shared media utilities land; removed then.
#pragma once
#include <cstddef>
#include <cstdint>
namespace media {
inline bool FindMpegStartCode(const std::uint8_t* bytes, std::size_t count, std::size_t& offset) {
  for (std::size_t q = 0; q + 3 < count; ++q)
    if (bytes[q] == 0 && bytes[q + 1] == 0 && bytes[q + 2] == 1) { offset = q; return true; }
  return false;
}
}  // namespace media
