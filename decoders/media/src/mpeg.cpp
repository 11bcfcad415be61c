#include "media/mpeg.h"

bool FindMpegStartCode(const std::uint8_t* bytes, std::size_t count, std::size_t& offset) {
  if (bytes == nullptr) return false;
  // Look at the third byte of each candidate: above 1 no start code can begin at i, i + 1
  // or i + 2, so three positions are skipped at once.
  std::size_t i = 0;
  while (i + 3 < count) {
    const std::uint8_t third = bytes[i + 2];
    if (third == 0) {
      ++i;
    } else if (third == 1 && bytes[i] == 0 && bytes[i + 1] == 0) {
      offset = i;
      return true;
    } else {
      i += 3;
    }
  }
  return false;
}
