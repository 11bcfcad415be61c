// TEMPORARY stand-in until the shared media utilities land; removed then.
#pragma once
#include <cstdint>
namespace media {
inline std::int16_t MuLawToLinear(std::uint8_t u) {
  u = static_cast<std::uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}
}  // namespace media
